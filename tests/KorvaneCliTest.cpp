// The korvane command against emulated vests over WiFi, inside the test's
// private network namespace: what a developer types, and what the vest felt.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PatternDocuments.h"
#include "support/VestNetworkTest.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sums the squares of every sample each actuator received, over all blocks the emulated vest has
// recorded. Channels past 20, and channels a short block lacks, are skipped. An actuator that
// never moved therefore stays exactly 0.0, which the tests compare with EXPECT_EQ.
std::array<double, 20> energy(const VestCore& vest)
{
    std::array<double, 20> sums{};
    for (const auto& block : vest.blocks())
        for (std::size_t a = 0; a < 20 && a < block.samples.size(); ++a)
            for (double v : block.samples[a])
                sums[a] += v * v;
    return sums;
}

int loudest(const std::array<double, 20>& e)
{
    // Index of the first largest energy, so a tie goes to the lower actuator number.
    return static_cast<int>(std::max_element(e.begin(), e.end()) - e.begin());
}

class KorvaneCli : public VestNetworkTest {
protected:
    void SetUp() override
    {
        VestNetworkTest::SetUp();
        // The process id keeps test processes running side by side apart; every test in one
        // process reuses this directory, and TearDown empties it after each one.
        dir = fs::temp_directory_path() / ("korvane-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Base teardown first, then the files the tool read are removed.
        VestNetworkTest::TearDown();
        fs::remove_all(dir);
    }

    // Adds an emulated vest with the given serial; the firmware text set here is what the scan and
    // play tests expect printed back.
    EmulatedVest& vest(uint32_t serial)
    {
        VestConfig config;
        config.serialNumber = serial;
        config.version = "FW 4.2.0";
        config.deviceType = 0x0123FFFF;
        config.stream.durations = {10000};
        return addVest(config);
    }

    std::string file(const std::string& name, const std::string& text)
    {
        const fs::path path = dir / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before any tool is started on the returned path.
        std::ofstream(path) << text;
        return path.string();
    }

    // Runs the built tool and waits up to `timeout` seconds; args is taken by value, so putting
    // the program in front leaves the caller's list as it was.
    static ChildProcess::Result korvane(std::vector<std::string> args, double timeout = 30.0)
    {
        args.insert(args.begin(), KORVANE_TOOL);
        return ChildProcess::run(args, timeout);
    }

    // A one-sample pattern with weight 100 on a single actuator and 0 on the other 19; the
    // actuator must be 0 to 19, since it indexes a 20-entry vector.
    static std::string onActuator(int actuator, unsigned repeatCount = 1)
    {
        PatternDocuments::Sample s;
        s.weights.assign(20, 0.0);
        s.weights[static_cast<std::size_t>(actuator)] = 100.0;
        s.repeatCount = repeatCount;
        return PatternDocuments::pattern({s});
    }

    fs::path dir;
};

TEST_F(KorvaneCli, ScanListsEveryVestByTheNumberPlayTakes)
{
    vest(1234);
    // 0x0A0B0C0D is 168496141 in decimal, the number the SERIAL column shows for this vest.
    vest(0x0A0B0C0D);
    vest(20261212);
    const auto r = korvane({"scan", "--link", "wifi"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // link, the number --serial takes, model, the SDK's text (kvn_serialNumberToString), firmware
    EXPECT_NE(r.out.find("LINK  SERIAL      MODEL       SDK TEXT   FIRMWARE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wifi  1234        0x0123FFFF  00001234   FW 4.2.0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wifi  168496141   0x0123FFFF  10113085   FW 4.2.0\n"), std::string::npos) << r.out;
    // The longest SDK text, nine characters, keeps the columns.
    EXPECT_NE(r.out.find("wifi  20261212    0x0123FFFF  015310588  FW 4.2.0\n"), std::string::npos) << r.out;
    // Three vests were added above, so the summary must count exactly 3.
    EXPECT_NE(r.out.find("3 vests found."), std::string::npos) << r.out;
}

TEST_F(KorvaneCli, ScanWithoutVestsFails)
{
    const auto r = korvane({"scan", "--output", "wifi"});
    // Finding no vest is a failed run, status 1, unlike the status 2 that PlayRefusals expects for
    // a bad command line.
    EXPECT_EQ(r.exitStatus, 1);
    // The reason comes from the library: the discovery went out and nobody answered.
    EXPECT_NE(r.out.find("No vest found (wifi): WiFi: no vest answered the discovery sent to 10."), std::string::npos)
        << r.out;
}

TEST_F(KorvaneCli, PlayIsFeltOnTheVestAndDisconnects)
{
    auto& v = vest(4321);
    const std::string pattern = file("one.json", onActuator(7));
    // The serial is given with leading zeros, 000004321, and still selects vest 4321.
    const auto r = korvane({"play", pattern, "--serial", "000004321", "--output", "wifi"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // The same SDK text as `korvane scan` shows for it.
    EXPECT_NE(r.out.find("Connected to vest 4321 (SDK text 00004321), firmware FW 4.2.0"), std::string::npos) << r.out;
    // Progress shows the elapsed time against the effect's length (the sine: 0.38 s).
    EXPECT_NE(r.out.find("playing " + pattern + "  0.0 / 0.4 s\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Played to the end"), std::string::npos) << r.out;
    // Only actuator 7 had weight, so every other actuator must read exactly zero, not just small.
    const auto felt = energy(*v.core);
    EXPECT_GT(felt[7], 1.0);
    for (int a = 0; a < 20; ++a) {
        if (a != 7) {
            EXPECT_EQ(felt[static_cast<std::size_t>(a)], 0.0) << "actuator " << a;
        }
    }
    // After the play ends the tool must have stopped the stream and released the vest.
    EXPECT_FALSE(v.core->streaming());
    EXPECT_FALSE(v.core->bound());
}

TEST_F(KorvaneCli, PlayPropertiesReachTheBody)
{
    // A sphere on actuator 7 (back, low, left); its front-back mirror image
    // is actuator 1, its twin on the front.
    PatternDocuments::Sample s;
    s.path = {{{-0.1039, -0.06, -0.06}, {-0.1039, -0.06, -0.06}}};
    const std::string pattern = file("sphere.json", PatternDocuments::pattern({s}));

    auto& plain = vest(11);
    ASSERT_EQ(korvane({"play", pattern, "--serial", "11", "--output", "wifi", "--quiet"}).exitStatus, 0);
    // The baseline without options: the sphere lands on actuator 7 and leaves its mirror image,
    // actuator 1, under 1% of 7's energy.
    const auto alone = energy(*plain.core);
    EXPECT_EQ(loudest(alone), 7);
    EXPECT_LT(alone[1], alone[7] * 0.01);

    // A fresh vest, so the second play's energy is not added to the first play's.
    auto& mirrored = vest(12);
    const auto r = korvane({"play", pattern, "--serial", "12", "--output", "wifi", "--quiet", "--mirror", "fb",
                            "--volume", "50"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto both = energy(*mirrored.core);
    // Mirrored front to back, the sphere plays on 7 and on 1 with nearly equal energy, a ratio of
    // 1 within 0.1.
    EXPECT_NEAR(both[1] / both[7], 1.0, 0.1);
    EXPECT_NEAR(both[7] / alone[7], 0.25, 0.05); // half the amplitude, a quarter of the energy
}

TEST_F(KorvaneCli, CtrlCStopsAnEndlessEffectAndDisconnects)
{
    auto& v = vest(77);
    // repeatCount 0 in the pattern and --repeat 0 on the command line give the endless effect that
    // only SIGINT ends.
    ChildProcess play({KORVANE_TOOL, "play", file("endless.json", onActuator(3, 0)), "--serial", "77", "--output",
                       "wifi", "--repeat", "0"});
    // Polls every 20 ms, for up to 15 s, for the first progress line, so that SIGINT comes while
    // the effect plays and not while the tool is still connecting.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (play.outputSoFar().find("playing") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(play.outputSoFar().find("playing"), std::string::npos);
    play.signal(SIGINT);
    const auto r = play.wait(10.0);
    // 130 is 128 plus SIGINT's number 2, the usual exit status of a command ended by Ctrl-C.
    EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
    // "Stopped after " is 14 characters, so the elapsed time starts at stopped + 14; stod reads
    // only the leading number.
    const auto stopped = r.out.find("Stopped after ");
    ASSERT_NE(stopped, std::string::npos) << r.out;
    // A 0.3 s fade from a play interrupted at once (before or just after the
    // vest's first request): the effect ends well within seconds.
    EXPECT_LT(std::stod(r.out.substr(stopped + 14)), 3.0) << r.out;
    // Actuator 3 was felt before the stop, and the vest ends unbound.
    EXPECT_GT(energy(*v.core)[3], 1.0);
    EXPECT_FALSE(v.core->bound());
}

// With --verbose the SDK's log is shown as it comes, each line once, and not
// again when the command fails.
TEST_F(KorvaneCli, VerbosePlayShowsTheLogOnce)
{
    const std::string pattern = file("good.json", onActuator(2));
    // No vest has serial 6, so connect fails after the 3 s timeout and the command exits 1; this
    // failure is where a repeated log would show.
    const auto r = korvane({"play", pattern, "--serial", "6", "--link", "wifi", "--timeout", "3", "--verbose"});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("[Korvane] Command: connect("), std::string::npos) << r.err;
    const std::string line = "[WIFIStandalone] Could not find the requested Korvane device through WiFi.\n";
    const auto first = r.err.find(line);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Could not find the requested Korvane device through WiFi.", first + line.size()),
              std::string::npos)
        << r.err;
    // The connect command must be logged before the failure line.
    EXPECT_LT(r.err.find("[Korvane] Command: connect("), first) << r.err;
}

// A name that is no file is an example pattern (here the source tree's,
// for a tool run from its build tree).
TEST_F(KorvaneCli, PlayFindsAnExamplePatternByName)
{
    auto& v = vest(8);
    // "heartbeat" is no file in the working directory, so the tool must find it among the example
    // patterns.
    const auto r = korvane({"play", "heartbeat", "--serial", "8", "--link", "wifi", "--quiet", "--max", "0.3"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // This only asks that some actuator moved, since the test does not fix which actuator the
    // example uses.
    EXPECT_GT(energy(*v.core)[static_cast<std::size_t>(loudest(energy(*v.core)))], 0.0);
    // A name that is neither a file nor an example is reported as unreadable.
    EXPECT_NE(korvane({"play", "no-such-pattern"}).err.find("cannot read 'no-such-pattern'"), std::string::npos);
}

TEST_F(KorvaneCli, PlayRefusals)
{
    vest(5);
    const std::string good = file("good.json", onActuator(2));
    // Each case gives the arguments, the expected exit status, and text that must appear on
    // stderr.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Status 1 is for failures while running: no vest with serial 6, or an invalid document.
    // Status 2 is for command lines refused before any connection.
    const Case cases[] = {
        {{"play", good, "--serial", "6", "--output", "wifi", "--timeout", "3"}, 1, "connection failed"},
        {{"play", file("bad.json", "{\"tracks\": []}"), "--serial", "5"},
         1,
         "is not a valid pattern: -99 (Core - Invalid kvx file): duration: missing"},
        {{"play", good, "--volume", "300"}, 2, "--volume: expected a percentage from 0 to 250"},
        {{"play", good, "--mirror", "fb,xy"}, 2, "--mirror: expected a comma-separated list"},
        {{"play", good, "--output", "serial"}, 2, "--output: expected auto, usb, wifi or bt"},
        {{"play", (dir / "missing.json").string()}, 2, "cannot read"},
        {{"play"}, 2, "no pattern file given"},
    };
    for (const Case& c : cases) {
        const auto r = korvane(c.args);
        EXPECT_EQ(r.exitStatus, c.status) << c.args[1] << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(KorvaneCli, ExampleProgramsPlayOnTheVest)
{
    const std::string pattern = file("example.json", onActuator(14));
    // The serial is incremented before use, so the two programs get fresh vests 301 and 302.
    uint32_t serial = 300;
    for (const char* program : {KORVANE_EXAMPLE_C, KORVANE_EXAMPLE_CPP}) {
        auto& v = vest(++serial);
        // Both example programs take the same command line and share one log path; each must play
        // actuator 14 loudest and then release its vest.
        const auto r = ChildProcess::run({program, "--output", "wifi", "--serial", std::to_string(serial), "--log",
                                          (dir / "example.log").string(), pattern},
                                         60.0);
        ASSERT_EQ(r.exitStatus, 0) << program << "\n" << r.out << r.err;
        const auto felt = energy(*v.core);
        EXPECT_EQ(loudest(felt), 14) << program;
        EXPECT_FALSE(v.core->bound()) << program;
    }
}

TEST(KorvaneValidate, ExamplesAreValidAndProblemsAreListed)
{
    std::vector<std::string> args = {KORVANE_TOOL, "validate"};
    // Every .json file in the examples directory goes into one validate run.
    for (const auto& entry : fs::directory_iterator(KORVANE_EXAMPLE_PATTERNS))
        if (entry.path().extension() == ".json")
            args.push_back(entry.path().string());
    // The tool and the subcommand are the first two entries, so more than 4 means at least three
    // example files were found.
    ASSERT_GT(args.size(), 4u);
    auto r = ChildProcess::run(args);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    // Clean examples print neither INVALID nor any warning.
    EXPECT_EQ(r.out.find("INVALID"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;

    // args[2] is the first example found, which is valid. With the invalid pattern beside it, the
    // run exits 1 and prints both the SDK's message and the error with its path.
    r = ChildProcess::run({KORVANE_TOOL, "validate", args[2], KORVANE_INVALID_PATTERN});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.out.find("INVALID\n  SDK: Missing field: 'maxDuration' is required.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  error: tracks[0].samples[0].maxDuration: missing"), std::string::npos) << r.out;

    r = ChildProcess::run({KORVANE_TOOL, "validate", "/nonexistent.json"});
    // A file that cannot be read exits 2, not 1.
    EXPECT_EQ(r.exitStatus, 2);
}

TEST(KorvaneTool, EverySubcommandHasHelp)
{
    // Each subcommand's help must exit 0, show a usage line with the subcommand's own name, and
    // describe its exit statuses.
    for (const char* command : {"scan", "play", "validate", "render", "ash", "ash-live"}) {
        const auto r = ChildProcess::run({KORVANE_TOOL, command, "--help"});
        EXPECT_EQ(r.exitStatus, 0) << command;
        EXPECT_NE(r.out.find(std::string("Usage: korvane ") + command), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Exit status"), std::string::npos) << command;
    }
    // An unknown subcommand is a command-line error, status 2.
    EXPECT_EQ(ChildProcess::run({KORVANE_TOOL, "frobnicate"}).exitStatus, 2);
}

} // namespace
