/*
 * gtest fixture that gives each test a fresh temporary directory, runs the korvane binary with its
 * command put in front of the test's arguments, and checks how refused command lines fail.
 */
#include "support/KorvaneCommandTest.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

KorvaneCommandTest::KorvaneCommandTest(std::string binary, std::string command)
    : m_binary(std::move(binary)), m_command(std::move(command))
{
}

void KorvaneCommandTest::SetUp()
{
    std::string name = "/tmp/korvane-" + m_command + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place; on failure m_dir stays empty, so TearDown removes
    // nothing.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    m_dir = name;
}

void KorvaneCommandTest::TearDown()
{
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir);
}

ChildProcess::Result KorvaneCommandTest::run(std::vector<std::string> args) const
{
    // run({"a.json"}) on a "render" test executes {binary, "render", "a.json"}.
    args.insert(args.begin(), {m_binary, m_command});
    return ChildProcess::run(args, 120.0);
}

void KorvaneCommandTest::expectRefused(const std::vector<std::string>& args, const std::string& says,
                                       const std::string& notWritten) const
{
    const auto result = run(args);
    const std::string name = ::testing::PrintToString(args);
    EXPECT_EQ(result.exitStatus, 2) << name;
    EXPECT_NE(result.err.find(says), std::string::npos) << name << "\n" << result.err;
    // Exactly one newline on standard error, meaning one line of message.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << name << "\n" << result.err;
    EXPECT_FALSE(std::filesystem::exists(notWritten)) << name;
}
