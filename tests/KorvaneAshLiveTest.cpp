// `korvane ash-live` against emulated vests over WiFi, inside the test's
// private network namespace. ALSA reads tests/alsa/asound.conf, whose capture
// device "Loopback Clip" plays the clip of kick drums written here in real
// time; what the vest felt is read from the emulator.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/VestNetworkTest.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;

namespace {

constexpr int kCaptureRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// Kick drums (60 Hz decaying bursts) in the rhythm of the example drum loop,
// 0, 0.45, 1.2 and 1.65 s into each 2.4 s bar, a quarter second late: two
// bars of raw interleaved stereo float at 48 kHz.
void writeKicks(const std::string& path)
{
    const std::size_t frames = kCaptureRate * 48 / 10;
    std::vector<float> interleaved(2 * frames, 0.0f);
    for (const double bar : {0.0, 2.4}) {
        for (const double beat : {0.0, 0.45, 1.2, 1.65}) {
            const auto first = static_cast<std::size_t>((0.25 + bar + beat) * kCaptureRate);
            for (std::size_t i = 0; i < kCaptureRate * 15 / 100 && first + i < frames; ++i) {
                const double t = static_cast<double>(i) / kCaptureRate;
                const auto v = static_cast<float>(0.8 * std::sin(2 * kPi * 60 * t) * std::exp(-t / 0.04));
                interleaved[2 * (first + i)] = v;
                interleaved[2 * (first + i) + 1] = v;
            }
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(interleaved.data()),
              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
}

// The peak level of each block the vest received, per actuator.
std::vector<std::vector<double>> blockPeaks(const VestCore& vest)
{
    std::vector<std::vector<double>> peaks(20);
    for (const auto& block : vest.blocks())
        for (std::size_t a = 0; a < 20 && a < block.samples.size(); ++a) {
            double peak = 0.0;
            for (double v : block.samples[a])
                peak = std::max(peak, std::abs(v));
            peaks[a].push_back(peak);
        }
    return peaks;
}

// Pulses: runs of blocks above half the loudest, each after a block below a
// tenth of it.
int pulses(const std::vector<double>& peaks)
{
    const double loudest = peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end());
    int count = 0;
    bool quiet = true;
    for (double peak : peaks) {
        if (quiet && peak > loudest / 2) {
            ++count;
            quiet = false;
        } else if (peak < loudest / 10) {
            quiet = true;
        }
    }
    return loudest > 0.0 ? count : 0;
}

class KorvaneAshLive : public VestNetworkTest {
protected:
    static void SetUpTestSuite()
    {
        VestNetworkTest::SetUpTestSuite();
        clipPath = ::testing::TempDir() + "korvane-ash-live-" + std::to_string(::getpid()) + ".raw";
        writeKicks(clipPath);
        // Read by the korvane processes the tests start, before PortAudio starts in them.
        ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
        ::setenv("KORVANE_TEST_CAPTURE_FILE", clipPath.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        std::remove(clipPath.c_str());
        VestNetworkTest::TearDownTestSuite();
    }

    EmulatedVest& vest(uint32_t serial)
    {
        VestConfig config;
        config.serialNumber = serial;
        config.stream.durations = {10000};
        return addVest(config);
    }

    static std::vector<std::string> live(uint32_t serial, std::vector<std::string> options)
    {
        std::vector<std::string> args = {KORVANE_TOOL, "ash-live", "--capture", "Loopback Clip", "--serial",
                                         std::to_string(serial), "--link", "wifi"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    static inline std::string clipPath;
};

TEST_F(KorvaneAshLive, TheKicksAreFeltOnEveryActuatorUntilTheTimeIsUp)
{
    auto& v = vest(501);
    const auto r = ChildProcess::run(live(501, {"--seconds", "3", "--preset", "Smooth"}), 60.0);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Connected to vest 501"), std::string::npos) << r.out;
    // Progress, a plain line a second off a terminal: the time, and the back-end's state.
    EXPECT_NE(r.out.find("listening to Loopback Clip  0.0 / 3.0 s  connected, preset smooth, volume 100 %\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Stopped after 3."), std::string::npos) << r.out;

    const auto peaks = blockPeaks(*v.core);
    // The clip's first three seconds hold five kicks; the first or two may
    // pass while the capture starts.
    EXPECT_GE(pulses(peaks[0]), 3);
    for (std::size_t a = 1; a < 20; ++a)
        EXPECT_EQ(peaks[a], peaks[0]) << "actuator " << a;
    EXPECT_FALSE(v.core->streaming());
    EXPECT_FALSE(v.core->bound());
}

// Ctrl-C is the usual end: a clean disconnection and status 0.
TEST_F(KorvaneAshLive, VolumeZeroIsSilentAndCtrlCEndsIt)
{
    auto& v = vest(502);
    ChildProcess running(live(502, {"--volume", "0"}));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (running.outputSoFar().find("listening to") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(running.outputSoFar().find("listening to"), std::string::npos);
    std::this_thread::sleep_for(2s); // the first three kicks
    running.signal(SIGINT);
    const auto r = running.wait(20.0);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("volume 0 %"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stopped after"), std::string::npos) << r.out;

    const auto peaks = blockPeaks(*v.core);
    ASSERT_GT(peaks[0].size(), 20u) << "the vest was streamed to";
    for (const auto& actuator : peaks)
        EXPECT_EQ(*std::max_element(actuator.begin(), actuator.end()), 0.0);
    EXPECT_FALSE(v.core->bound());
}

TEST_F(KorvaneAshLive, Refusals)
{
    vest(503);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {live(503, {"--preset", "thunder"}), 2,
         "--preset: expected default, sharp, crunchy or smooth, or 0 to 3, got 'thunder'"},
        {live(503, {"--preset", "4"}), 2, "--preset: expected"},
        {live(503, {"--volume", "300"}), 2, "--volume: expected a percentage from 0 to 250, got '300'"},
        {live(503, {"--seconds", "0"}), 2, "--seconds: expected a number of seconds above 0"},
        {{KORVANE_TOOL, "ash-live", "--serial", "503"}, 2,
         "no capture device given: --capture NAME ('korvane ash-live --list' lists them)"},
        // The library's own words on the device, then the command's.
        {{KORVANE_TOOL, "ash-live", "--capture", "Nowhere", "--link", "wifi"}, 1,
         "Could not find a loopback device named Nowhere\n"
         "korvane ash-live: the connection did not start: -2 (Invalid parameter)"},
        {live(504, {"--timeout", "3"}), 1, "korvane ash-live: connection failed"},
        // A device at a rate the haptics cannot use: connected, but the capture never starts.
        {{KORVANE_TOOL, "ash-live", "--capture", "Loopback 22k", "--serial", "503", "--link", "wifi", "--seconds",
          "10"},
         1, "korvane ash-live: the capture from 'Loopback 22k' did not start"},
    };
    for (const Case& c : cases) {
        const auto r = ChildProcess::run(c.args, 60.0);
        EXPECT_EQ(r.exitStatus, c.status) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(vests.front().core->bound());
}

TEST_F(KorvaneAshLive, ListNamesTheCaptureDevicesOneALine)
{
    const auto r = ChildProcess::run({KORVANE_TOOL, "ash-live", "--list"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string lines = "\n" + r.out;
    EXPECT_NE(lines.find("\nLoopback Clip\n"), std::string::npos) << r.out;
    EXPECT_NE(lines.find("\nLoopback 22k\n"), std::string::npos) << r.out;
    EXPECT_EQ(lines.find("\nUSB Audio DAC\n"), std::string::npos) << "an output only: " << r.out;
}

} // namespace
