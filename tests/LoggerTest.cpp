/*
 * Checks the Logger front end by reading back what reaches the log callback through LogCapture.
 * Each test writes a few records, then compares their count, level, tag and message. The fixture's
 * order matters: the capture is installed before a KorvaneSDK is built, and cleared after, so the
 * lines the constructor logs are not counted. Building that instance is also what sets the minimum
 * level that the second test relies on.
 */
#include <gtest/gtest.h>

#include "api/KorvaneSDK.h"
#include "core/Logger.h"
#include "support/LogCapture.h"

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture::install();
        // Any instance fixes the minimum level at info.
        KorvaneSDK sdk("");
        LogCapture::clear();
    }
};

} // namespace

TEST_F(LoggerTest, MessagesReachTheCallbackWithTagAndLevel)
{
    // The expected text shows default stream formatting: bool as 1, 0.1f as 0.1, and 1.0 / 3 cut
    // to six significant digits, 0.333333.
    Logger(eLogWarn, "Handler") << "value " << 3 << ' ' << true << ' ' << 0.1f << ' ' << 1.0 / 3;
    auto records = LogCapture::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, eLogWarn);
    EXPECT_EQ(records[0].tag, "Handler");
    EXPECT_EQ(records[0].message, "value 3 1 0.1 0.333333");
}

TEST_F(LoggerTest, TraceAndDebugAreDropped)
{
    Logger(eLogTrace, "T") << "trace";
    Logger(eLogDebug, "T") << "debug";
    Logger(eLogInfo, "T") << "info";
    Logger(eLogCritical, "T") << "critical";
    auto records = LogCapture::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "info");
    EXPECT_EQ(records[1].message, "critical");
}

TEST_F(LoggerTest, EngineMessagesArriveUnderTheirOwnTag)
{
    // The engine callback's second argument, a source position, is not used as the tag: kept
    // records arrive under QuenraCore. The debug call is dropped by the same info minimum as in
    // the test above.
    Logger::zirLogCallback(eLogDebug, "core.cpp:12", "dropped");
    Logger::zirLogCallback(eLogWarn, "core.cpp:40", "Sequence 4 not found");
    auto records = LogCapture::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, "QuenraCore");
    EXPECT_EQ(records[0].level, eLogWarn);
    EXPECT_EQ(records[0].message, "Sequence 4 not found");
}
