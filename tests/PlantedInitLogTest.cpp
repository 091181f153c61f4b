// PortAudio's start-up messages go to a file of a fixed name in /tmp, where
// any local user may have planted something under that name first: a link
// to a file of ours, a file of their own, a pipe. None of it is followed,
// truncated or written, and the SDK works all the same. These tests plant at
// the real name, so they run alone (no other test starts PortAudio then).
#include <gtest/gtest.h>

#include <KorvaneSDKExperimental.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "stream/PortaudioSession.h"
#include "stream/StderrRedirect.h"
#include "support/LogCapture.h"

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

// A file owned by another user, or false when this process may not give one
// away (not root).
bool writeOthersFile(const std::string& path, const std::string& text)
{
    writeText(path, text);
    return ::chown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

// Puts plant in place of whatever is at path; other programs may create the
// file between the removal and the plant, so it is tried again.
bool replaceWith(const std::string& path, const std::function<bool()>& plant)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        ::unlink(path.c_str());
        if (plant())
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

struct Plant {
    const char* what;
    std::function<bool(const std::string& at)> make;
    std::string watched;  // the file that must keep its content
    std::string content;
    bool needsRoot = false;
};

class PlantedInitLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture::install();
        writeText(victim, "victim\n");
    }
    void TearDown() override
    {
        std::remove(victim.c_str());
        std::remove(others.c_str());
    }

    const std::string victim = ::testing::TempDir() + "korvane-victim-" + std::to_string(::getpid());
    const std::string others = ::testing::TempDir() + "korvane-others-" + std::to_string(::getpid());
};

} // namespace

// The SDK's own file: a link to another file and another user's file under
// its name are left as they are, the audio queries answer, and the log says
// once why standard error is not redirected.
TEST_F(PlantedInitLog, TheSdkLeavesItAloneAndWorks)
{
    const std::string path = PortaudioSession::kInitLogPath;
    const Plant plants[] = {
        {"symbolic link", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
         victim, "victim\n"},
        {"another user's file", [&](const std::string& at) { return writeOthersFile(at, "theirs\n"); }, path,
         "theirs\n", true},
    };
    int planted = 0;
    for (const Plant& plant : plants) {
        if (plant.needsRoot && ::geteuid() != 0)
            continue;
        ASSERT_TRUE(replaceWith(path, [&] { return plant.make(path); })) << plant.what << ": " << std::strerror(errno);
        ++planted;
        const char** names = nullptr;
        int count = 0;
        EXPECT_EQ(kvn_exp_getOutputDevicesNames(&names, &count), eNoError) << plant.what;
        EXPECT_GT(count, 0) << plant.what;
        EXPECT_EQ(readText(plant.watched), plant.content) << plant.what;
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << plant.what;
        EXPECT_EQ(S_ISLNK(status.st_mode), plant.watched == victim) << plant.what;
        ::unlink(path.c_str());
    }
    const std::string said = path + " is not a plain file of this user: standard error is not redirected to it.";
    int times = 0;
    for (const LogRecord& record : LogCapture::records())
        times += record.tag == "StreamAudio" && record.message == said;
    EXPECT_EQ(times, 1);
    EXPECT_GT(planted, 0);

    // A file of this user's again: truncated and written.
    writeText(path, "stale\n");
    {
        StderrRedirect redirect(path);
        EXPECT_TRUE(redirect.active());
    }
    EXPECT_EQ(readText(path), "");
    ::unlink(path.c_str());
}

// Every kind of plant, at a name of the test's own: nothing followed, nothing
// truncated, and standard error left where it is.
TEST_F(PlantedInitLog, NothingPlantedIsFollowedOrTruncated)
{
    const std::string path = ::testing::TempDir() + "korvane-planted-" + std::to_string(::getpid());
    const Plant plants[] = {
        {"symbolic link", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
         victim, "victim\n"},
        {"hard link to a file of ours", [&](const std::string& at) { return ::link(victim.c_str(), at.c_str()) == 0; },
         victim, "victim\n"},
        {"another user's file", [&](const std::string& at) { return writeOthersFile(at, "theirs\n"); }, path,
         "theirs\n", true},
        {"named pipe", [&](const std::string& at) { return ::mkfifo(at.c_str(), 0666) == 0; }, victim, "victim\n"},
        {"directory", [&](const std::string& at) { return ::mkdir(at.c_str(), 0755) == 0; }, victim, "victim\n"},
    };
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    for (const Plant& plant : plants) {
        if (plant.needsRoot && ::geteuid() != 0)
            continue;
        ::rmdir(path.c_str());
        ASSERT_TRUE(replaceWith(path, [&] { return plant.make(path); })) << plant.what;
        {
            StderrRedirect redirect(path);
            EXPECT_FALSE(redirect.active()) << plant.what;
            struct stat during {};
            ASSERT_EQ(::fstat(STDERR_FILENO, &during), 0);
            EXPECT_TRUE(during.st_dev == before.st_dev && during.st_ino == before.st_ino) << plant.what;
        }
        EXPECT_EQ(readText(plant.watched), plant.content) << plant.what;
    }
    ::rmdir(path.c_str());
    ::unlink(path.c_str());
}

int main(int argc, char** argv)
{
    // Before PortAudio first reads ALSA's configuration.
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
