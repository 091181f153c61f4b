// The processes a test starts end with it, however it ends: a test killed
// outright (a time-out, a crash) runs no destructor, and a helper left
// behind (a PulseAudio server that never exits idle, an emulated vest) would
// hold its resources for ever.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace {

// Whether the process exists and has not ended (a zombie waiting for a
// reaper has ended).
bool running(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

} // namespace

TEST(HelperProcesses, EndWithATestProcessKilledOutright)
{
    ChildProcess owner({KORVANE_HELPER_OWNER, KORVANE_EMULATOR});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (owner.outputSoFar().find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string out = owner.outputSoFar();
    ASSERT_NE(out.find("ready\n"), std::string::npos) << out;

    std::vector<std::pair<int, std::string>> helpers;
    std::istringstream lines(out);
    std::string word;
    while (lines >> word)
        if (word == "pid") {
            int pid = 0;
            std::string name;
            lines >> pid >> name;
            helpers.emplace_back(pid, name);
        }
    if (helpers.empty())
        GTEST_SKIP() << "no helper could be started here:\n" << out;
    for (const auto& [pid, name] : helpers)
        ASSERT_TRUE(running(pid)) << name << " is not running";

    owner.signal(SIGKILL);
    EXPECT_EQ(owner.wait(5.0).exitStatus, 128 + SIGKILL);
    for (const auto& [pid, name] : helpers) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (running(pid) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(running(pid)) << name << " (pid " << pid << ") outlived the test process";
        if (running(pid))
            ::kill(pid, SIGKILL); // not left to the next test
    }
}
