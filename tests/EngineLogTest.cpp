/*
 * Tests the engine's logging through a callback that copies each entry into a global list, so a
 * test can check the level, source text and formatted message that arrived. SetUp clears the list
 * before it installs the callback. TearDown removes the callback and restores the info threshold,
 * so no test passes its settings on to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenra-core/src/log.h"

namespace {

struct Entry {
    int level;
    std::string source;
    std::string message;
};
std::vector<Entry> g_entries;

void capture(int level, const char* source, const char* message)
{
    g_entries.push_back({level, source, message});
}

class EngineLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_entries.clear();
        qnc::set_log_callback(&capture);
    }
    void TearDown() override
    {
        qnc::set_log_callback(nullptr);
        qnc::set_log_level(qnc::log::kInfo);
    }
};

} // namespace

TEST_F(EngineLogTest, ThresholdAndSourceText)
{
    qnc::set_log_level(3);
    // Level 2 is below the threshold of 3, so only the second call reaches the callback. Its
    // source is reduced to the file's base name joined to the line number.
    qnc::log::log(2, "/build/src/engine.cpp", 10, "dropped %d", 1);
    qnc::log::log(3, "/build/src/engine.cpp", 42, "kept %d %s", 2, "x");
    ASSERT_EQ(g_entries.size(), 1u);
    EXPECT_EQ(g_entries[0].level, 3);
    EXPECT_EQ(g_entries[0].source, "engine.cpp:42");
    EXPECT_EQ(g_entries[0].message, "kept 2 x");
}

TEST_F(EngineLogTest, NothingWithoutACallback)
{
    qnc::set_log_callback(nullptr);
    qnc::log::log(4, "a.cpp", 1, "lost");
    EXPECT_TRUE(g_entries.empty());
}

TEST_F(EngineLogTest, LongTextsAreCut)
{
    const std::string huge(100000, 'x');
    qnc::log::log(4, "a.cpp", 1, "%s", huge.c_str());
    ASSERT_EQ(g_entries.size(), 1u);
    EXPECT_EQ(g_entries[0].message.size(), 65535u);
}

TEST(EngineLogBasename, AfterTheLastSeparator)
{
    EXPECT_STREQ(qnc::log::basename("C:\\src\\core\\qnc.cpp"), "qnc.cpp");
    EXPECT_STREQ(qnc::log::basename("/a/b\\c/d.cpp"), "d.cpp");
    EXPECT_STREQ(qnc::log::basename("plain.cpp"), "plain.cpp");
    EXPECT_STREQ(qnc::log::basename("dir/"), "");
}
