// `korvane ash-live` against emulated vests over WiFi, inside the test's
// private network namespace. ALSA reads tests/alsa/asound.conf, whose capture
// device "Loopback Clip" plays the clip of kick drums written here in real
// time; what the vest felt is read from the emulator. A PulseAudio server of
// the suite's own stands for the desktop's sound server: what it plays is
// heard with no ALSA configuration beyond the file of ALSA's pulse plugin
// package.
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
#include "support/PulseAudioServer.h"
#include "support/VestNetworkTest.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;

namespace {

constexpr int kCaptureRate = 48000;
constexpr double kPi = 3.14159265358979323846;
const std::string kDrumLoop = std::string(KORVANE_SOURCE_DIR) + "/examples/audio/drum-loop.wav";
// Installed by libasound2-plugins and read by ALSA on every Debian system
// (through /etc/alsa/conf.d): it declares the device "pulse". Read here
// beside the virtual devices, it is all a desktop's ALSA has for the sound
// server: nothing written by hand.
constexpr const char* kPulsePluginConfig = "/usr/share/alsa/alsa.conf.d/50-pulseaudio.conf";
// The one setting of ALSA's root configuration (/usr/share/alsa/alsa.conf)
// that the package's file refers to, for its device's hint; PortAudio leaves
// out a device whose hint does not resolve. The rest of the root
// configuration (the machine's cards, /etc/asound.conf, ~/.asoundrc) stays
// out of the tests.
constexpr const char* kRootSettings = "defaults.namehint.basic on\n";
// What korvane says when no sound server answers, past its address.
constexpr const char* kNoServerAdvice = "so what the desktop plays cannot be heard.\n"
                                        "  Start the desktop's sound server:\n"
                                        "    PipeWire:   systemctl --user start pipewire-pulse\n"
                                        "    PulseAudio: pulseaudio --start\n";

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
        // Sets PULSE_SERVER, through which every program started reaches it.
        pulse = std::make_unique<PulseAudioServer>();
        pulseError = pulse->start();
        rootPath = ::testing::TempDir() + "korvane-alsa-root-" + std::to_string(::getpid()) + ".conf";
        std::ofstream(rootPath) << kRootSettings;
    }
    static void TearDownTestSuite()
    {
        pulse.reset();
        std::remove(rootPath.c_str());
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

    // A program run as on a desktop: ALSA's devices are the virtual ones and
    // the pulse plugin package's.
    static std::vector<std::string> onDesktop(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/env", "ALSA_CONFIG_PATH=" + rootPath + ":" + KORVANE_TEST_ALSA_CONFIG +
                                                       ":" + kPulsePluginConfig});
        return args;
    }
    // A program run where no sound server answers.
    static std::vector<std::string> noServer(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/env", "PULSE_SERVER=unix:/nonexistent/pulse/native"});
        return args;
    }

    static inline std::string clipPath;
    static inline std::string rootPath;
    static inline std::unique_ptr<PulseAudioServer> pulse;
    static inline std::string pulseError;
};

// Each line of --list that names something: its name (before "  # ").
std::vector<std::string> listedNames(const std::string& listing)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (const auto note = line.find("  # "); note != std::string::npos)
            line.erase(line.find_last_not_of(' ', note) + 1);
        names.push_back(line);
    }
    return names;
}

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
        // What the desktop plays, with no sound server: how to start one.
        {noServer({KORVANE_TOOL, "ash-live", "--serial", "503", "--link", "wifi"}), 1,
         "korvane ash-live: no sound server answered at PULSE_SERVER=unix:/nonexistent/pulse/native"},
        {noServer({KORVANE_TOOL, "ash-live", "--capture", "default", "--serial", "503", "--link", "wifi"}), 1,
         kNoServerAdvice},
        // A server, but ALSA without its pulse plugin's device (the suite's
        // ALSA configuration has only the virtual devices).
        {{KORVANE_TOOL, "ash-live", "--serial", "503", "--link", "wifi"}, 1,
         "korvane ash-live: ALSA offers no capture device \"pulse\", through which the sound server's\n"
         "  sources are heard: install ALSA's pulse plugin (Debian package\n"
         "  libasound2-plugins)."},
        {{KORVANE_TOOL, "ash-live", "--capture", "speakers.monitor", "--serial", "503", "--link", "wifi"}, 1,
         "Debian package\n  libasound2-plugins"},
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
    ASSERT_EQ(pulseError, "");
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

// No --capture: the default output's monitor, found through the server and
// recorded through ALSA's pulse device. The server's default source is a
// silent microphone, so the loop is only felt if the monitor is heard.
TEST_F(KorvaneAshLive, WithoutCaptureWhatTheDesktopPlaysIsFelt)
{
    ASSERT_EQ(pulseError, "");
    auto& v = vest(505);
    ChildProcess running(
        onDesktop({KORVANE_TOOL, "ash-live", "--serial", "505", "--link", "wifi", "--preset", "smooth"}));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (running.outputSoFar().find("listening to") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(running.outputSoFar().find("listening to"), std::string::npos) << running.errorSoFar();
    const std::size_t before = v.core->blocks().size();
    EXPECT_EQ(pulse->playToEnd(kDrumLoop), "");
    std::this_thread::sleep_for(300ms);
    running.signal(SIGINT);
    const auto r = running.wait(20.0);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Listening to what the desktop plays: speakers.monitor (Monitor of Null Output), on "
                         "pulseaudio "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("listening to speakers.monitor  "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("WASAPI"), std::string::npos) << r.err;

    const auto peaks = blockPeaks(*v.core);
    ASSERT_GT(peaks[0].size(), before);
    // The loop's kicks, snares and hi-hats: 45 pulses on an idle machine; a
    // loaded one may drop some of the capture, silence gives none.
    const std::vector<double> played(peaks[0].begin() + static_cast<std::ptrdiff_t>(before), peaks[0].end());
    EXPECT_GE(pulses(played), 20);
    for (std::size_t a = 1; a < 20; ++a)
        EXPECT_EQ(peaks[a], peaks[0]) << "actuator " << a;
    EXPECT_FALSE(v.core->bound());
}

// What --list prints, --capture takes: the server's sources (the desktop's
// sound first, as "default") and ALSA's devices, with no word of Windows.
TEST_F(KorvaneAshLive, ListGivesTheServersSourcesAndCaptureTakesEveryName)
{
    ASSERT_EQ(pulseError, "");
    const auto listed = ChildProcess::run(onDesktop({KORVANE_TOOL, "ash-live", "--list"}));
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(listed.err.find("WASAPI"), std::string::npos) << listed.err;
    const std::string lines = "\n" + listed.out;
    EXPECT_NE(lines.find("\ndefault           # what the desktop plays: speakers.monitor\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(lines.find("\nspeakers.monitor  # Monitor of Null Output; the default output's monitor\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(lines.find("\nmic               # Null Input; the default source\n"), std::string::npos) << listed.out;
    const auto names = listedNames(listed.out);
    ASSERT_GE(names.size(), 5u) << listed.out;
    EXPECT_EQ(names[0], "default");
    EXPECT_EQ(std::count(names.begin(), names.end(), "default"), 1) << "ALSA's own is not listed: " << listed.out;
    for (const char* expected : {"pulse", "Loopback Clip"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << ": " << listed.out;

    auto& v = vest(506);
    for (const std::string& name : names) {
        const auto r = ChildProcess::run(
            onDesktop({KORVANE_TOOL, "ash-live", "--capture", name, "--serial", "506", "--link", "wifi", "--seconds",
                       "0.3"}),
            60.0);
        // Taken: connected and listening, or (the device that only runs at
        // 22050 Hz) connected and then refused by the haptics.
        const bool unusableRate = r.exitStatus == 1 && r.err.find("did not start") != std::string::npos;
        EXPECT_TRUE(r.exitStatus == 0 || unusableRate) << name << ": " << r.out << r.err;
        EXPECT_NE(r.out.find("Connected to vest 506"), std::string::npos) << name << ": " << r.out << r.err;
        // "default" is the output's monitor; a source is recorded by its
        // name, not as ALSA's prefix.
        if (name == "default") {
            EXPECT_NE(r.out.find("Listening to what the desktop plays: speakers.monitor"), std::string::npos)
                << r.out;
        }
        if (name == "mic") {
            EXPECT_NE(r.out.find("Listening to the sound server's source: mic (Null Input)"), std::string::npos)
                << r.out;
        }
    }
    EXPECT_FALSE(v.core->bound());
}

// No capture device at all (ALSA's only device is a card that does not
// exist) and no server: said once, in the tool's words.
TEST_F(KorvaneAshLive, ListWithNothingToHearSaysWhy)
{
    const std::string config = ::testing::TempDir() + "korvane-no-capture-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(config) << "pcm.!default { type hw card 99 }\n";
    const auto r = ChildProcess::run(
        noServer({"/usr/bin/env", "ALSA_CONFIG_PATH=" + config, KORVANE_TOOL, "ash-live", "--list"}));
    std::remove(config.c_str());
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("No sound server answered (Connection refused): ALSA's capture devices only"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("korvane ash-live: no capture device found\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WASAPI"), std::string::npos) << r.err;
}

} // namespace

