// The file sink, in a process of its own: the file logger is process-wide
// and created by the first instance.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <KorvaneSDK.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file is flushed once per second by a background flusher.
std::string waitForText(const fs::path& path, const std::string& needle)
{
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text = readFile(path);
        if (text.find(needle) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
}

} // namespace

TEST(LogFile, RotatedAtOpenSharedByInstancesAndSilencedByANullCallback)
{
    const fs::path dir = fs::temp_directory_path() / ("korvane-logfile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path log = dir / "sdk.log";
    {
        std::ofstream old(log);
        old << "line of an earlier run\n";
    }

    const int first = kvn_createSDKInstance(log.c_str());
    ASSERT_GE(first, 0);

    // The earlier log was moved aside, not appended to.
    const fs::path rotated = dir / "sdk.1.log";
    ASSERT_TRUE(fs::exists(rotated));
    EXPECT_EQ(readFile(rotated), "line of an earlier run\n");

    testing::internal::CaptureStdout();
    const int second = kvn_createSDKInstance((dir / "other.log").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(second, 0);
    EXPECT_EQ(out.rfind("Log initialization failed: ", 0), 0u) << out;
    EXPECT_EQ(out.find("Log initialization failed: ", 1), std::string::npos) << "printed more than once";
    EXPECT_FALSE(fs::exists(dir / "other.log"));

    EXPECT_EQ(kvn_scanStatus(first), 0);
    kvn_getKorvaneVersion(first);
    // The failed connection (no USB vest) ends with a trace line, which must not be written.
    EXPECT_EQ(kvn_connectDevice(first, eUsb, 5), 0);
    for (int i = 0; i < 100 && kvn_connectionStatus(first) != eDisconnected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kvn_getKorvaneType(second);
    const std::string text = waitForText(log, "getKorvaneType");
    EXPECT_NE(text.find("[KorvaneSDK] [info] [Korvane] Command: getKorvaneVersion()"), std::string::npos) << text;
    EXPECT_NE(text.find("[Korvane] Command: getKorvaneType()"), std::string::npos) << text;
    EXPECT_NE(text.find("[info] [HIDStandalone] Could not find the requested Korvane device through USB."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Connection routine terminated"), std::string::npos) << "trace lines reached the file";
    EXPECT_EQ(text.find("line of an earlier run"), std::string::npos);

    // A null callback silences the file too.
    kvn_setLogCallback(nullptr);
    kvn_getKorvaneVersion(first);
    kvn_stopAll(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(readFile(log).find("Command: stopAll()"), std::string::npos);

    kvn_freeSDKInstance(first);
    kvn_freeSDKInstance(second);
    fs::remove_all(dir);
}
