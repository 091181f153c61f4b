// `korvane osc` against an emulated vest over WiFi, inside the test's private
// network namespace: OSC datagrams sent with liblo to the bridge, and what
// the vest felt.
#include <gtest/gtest.h>

#include <lo/lo.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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

using Energy = std::array<double, 20>; // per actuator

// The same sum of squared samples as in the CLI tests. It adds up every block since the vest
// started, so it keeps growing while any level is held.
Energy energy(const VestCore& vest)
{
    Energy sums{};
    for (const auto& block : vest.blocks())
        for (std::size_t a = 0; a < 20 && a < block.samples.size(); ++a)
            for (double v : block.samples[a])
                sums[a] += v * v;
    return sums;
}

// Each actuator's RMS over the blocks from `from` on: a measure that does not
// depend on how many blocks a stretch of wall time happened to hold.
Energy rmsSince(const VestCore& vest, std::size_t from)
{
    Energy sums{};
    std::size_t samples = 0;
    // `const auto` takes a copy, so the set of blocks read is fixed at this moment while the
    // stream keeps adding more.
    const auto blocks = vest.blocks();
    for (std::size_t b = from; b < blocks.size(); ++b) {
        for (std::size_t a = 0; a < 20 && a < blocks[b].samples.size(); ++a)
            for (double v : blocks[b].samples[a])
                sums[a] += v * v;
        // The sample count comes from actuator 0's channel in each block, which makes the result
        // an RMS per sample. For example, a steady 0.5 on one actuator gives 0.5 however many
        // blocks passed.
        samples += blocks[b].samples.empty() ? 0 : blocks[b].samples[0].size();
    }
    for (double& s : sums)
        s = samples ? std::sqrt(s / static_cast<double>(samples)) : 0.0;
    return sums;
}

// Per-actuator difference between two cumulative energy readings: what was felt between them.
Energy minus(const Energy& later, const Energy& earlier)
{
    Energy d{};
    for (std::size_t a = 0; a < d.size(); ++a)
        d[a] = later[a] - earlier[a];
    return d;
}

class KorvaneOsc : public VestNetworkTest {
protected:
    void SetUp() override
    {
        VestNetworkTest::SetUp();
        dir = fs::temp_directory_path() / ("korvane-osc-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The counter is static, so it counts across every test in the process. Each test gets its
        // own port (19100, 19101 and so on), and no two tests in one run listen on the same one.
        static int next = 0;
        port = 19100 + next++;
    }
    void TearDown() override
    {
        // A bridge still running at the end of a test, for instance after a failed assertion, is
        // stopped with SIGINT before the network is torn down.
        if (bridge) {
            bridge->signal(SIGINT);
            bridge->wait(10.0);
        }
        VestNetworkTest::TearDown();
        fs::remove_all(dir);
    }

    EmulatedVest& vest(uint32_t serial)
    {
        VestConfig config;
        config.serialNumber = serial;
        config.stream.durations = {10000};
        return addVest(config);
    }

    std::string file(const std::string& name, const std::string& text)
    {
        const fs::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }

    // Starts the bridge and waits until it streams to the vest.
    void start(uint32_t serial, std::vector<std::string> extra = {})
    {
        // The bridge listens on loopback at this test's port; extra options such as --map or
        // --timeout go after.
        std::vector<std::string> args = {KORVANE_TOOL, "osc", "--serial", std::to_string(serial), "--link", "wifi",
                                         "--listen", "127.0.0.1:" + std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        bridge = std::make_unique<ChildProcess>(args);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        // Polls every 20 ms, for up to 15 s, for "Connected to vest" in the bridge's output.
        while (bridge->outputSoFar().find("Connected to vest") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_NE(bridge->outputSoFar().find("Connected to vest"), std::string::npos) << bridge->outputSoFar();
    }

    // Waits until the vest has felt the actuator (energy above 1); whether it did within 3 s.
    static bool felt(const EmulatedVest& v, int actuator)
    {
        // Energy is cumulative, so once the actuator passes 1.0 it stays above it; the read after
        // the loop decides the result.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (energy(*v.core)[static_cast<std::size_t>(actuator)] <= 1.0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return energy(*v.core)[static_cast<std::size_t>(actuator)] > 1.0;
    }

    ChildProcess::Result stop()
    {
        // SIGINT ends the bridge as Ctrl-C would; resetting the pointer afterwards keeps TearDown
        // from signalling it again.
        bridge->signal(SIGINT);
        auto result = bridge->wait(10.0);
        bridge.reset();
        return result;
    }

    // Sends one message through liblo; types as liblo's ("f", "ffff", "s", "").
    template <typename... Values>
    void send(const char* address, const char* types, Values... values)
    {
        // Each message gets a fresh liblo address, freed after sending; lo_send returns -1 when
        // the send fails, and the error text is read from the address.
        lo_address target = lo_address_new("127.0.0.1", std::to_string(port).c_str());
        ASSERT_NE(lo_send(target, address, types, values...), -1) << lo_address_errstr(target);
        lo_address_free(target);
    }

    fs::path dir;
    // Set in SetUp; 0 until then.
    int port = 0;
    // Null whenever no bridge runs: before start and after stop.
    std::unique_ptr<ChildProcess> bridge;
};

// Felt on `actuator` with next to nothing anywhere else.
void expectOnly(const Energy& e, int actuator)
{
    // Strict on both sides: the actuator must pass 1.0, and every other actuator must read exactly
    // 0.0.
    EXPECT_GT(e[static_cast<std::size_t>(actuator)], 1.0);
    for (int a = 0; a < 20; ++a)
        if (a != actuator) {
            EXPECT_EQ(e[static_cast<std::size_t>(a)], 0.0) << "actuator " << a;
        }
}

} // namespace

TEST_F(KorvaneOsc, ALevelFollowsItsValueOnItsActuatorOnly)
{
    auto& v = vest(501);
    start(501);
    // The level held for a second, after the change has settled: what the vest felt.
    const auto hold = [&](const char* types, auto value) {
        // Each call sets actuator 6 to one level and waits 200 ms for the change to settle. It
        // then measures RMS over only the blocks of the next second.
        send("/korvane/actuator/6", types, value);
        std::this_thread::sleep_for(200ms);
        const std::size_t from = v.core->blocks().size();
        std::this_thread::sleep_for(1s);
        return rmsSince(*v.core, from);
    };
    const Energy low = hold("f", 0.2f);
    const Energy high = hold("f", 0.8f);
    // Three holds mean three messages, which the stop summary below counts.
    const Energy off = hold("i", 0); // an int reads as a level too

    for (const Energy* felt : {&low, &high})
        for (int a = 0; a < 20; ++a)
            if (a != 6) {
                // Neither level may leak onto any other actuator.
                EXPECT_EQ((*felt)[static_cast<std::size_t>(a)], 0.0) << "actuator " << a;
            }
    EXPECT_GT(low[6], 0.05);
    // 0.8 / 0.2 = 4, so the RMS of the high level must be four times the low one's, within 0.2.
    EXPECT_NEAR(high[6] / low[6], 4.0, 0.2); // the amplitude follows the level
    // The int 0 turns the actuator fully off: zero RMS over the whole second.
    EXPECT_EQ(off[6], 0.0);
    const auto r = stop();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    // On SIGINT the bridge exits 0 and prints its counters: the 3 level messages, no pattern
    // played, nothing unknown or malformed.
    EXPECT_NE(r.out.find("Stopped after 3 messages (0 patterns played, 0 unknown, 0 bad)."), std::string::npos) << r.out;
    EXPECT_FALSE(v.core->bound());
}

TEST_F(KorvaneOsc, APointOnTheBackLightsTheBackActuatorsNearIt)
{
    auto& v = vest(502);
    start(502);
    // Actuator 6's place: back, upper row, wearer's left.
    send("/korvane/point", "ffff", -0.1039f, 0.06f, -0.06f, 1.0f);
    // After 800 ms, actuator 6 must be the loudest, and each chest actuator must be under 1% of
    // it.
    std::this_thread::sleep_for(800ms);
    const Energy e = energy(*v.core);
    const auto loudest = std::max_element(e.begin(), e.end()) - e.begin();
    EXPECT_EQ(loudest, 6);
    for (int front : {1, 2, 10, 14}) // the chest
        EXPECT_LT(e[static_cast<std::size_t>(front)], e[6] * 0.01) << "actuator " << front;
}

TEST_F(KorvaneOsc, ATriggerPlaysOncePerRisingEdgeAndBadMessagesAreCounted)
{
    PatternDocuments::Sample s;
    s.weights.assign(20, 0.0);
    s.weights[9] = 100.0;
    const std::string pattern = file("nine.json", PatternDocuments::pattern({s}));
    // Every address starting with /hit is bound to the pattern above, triggered through threshold
    // 0.5 at volume 80; nine.json is named without a directory and sits beside map.json.
    const std::string map = file("map.json", R"({"bindings": [{"address": "/hit*", "trigger": {"pattern": "nine.json",
        "threshold": 0.5, "volume": 80}}]})");
    auto& v = vest(503);
    start(503, {"--map", map});
    // 0.2 to 0.7 crosses 0.5 upward, 0.9 stays above, 0.1 falls back and 0.8 crosses again: two
    // plays.
    for (float value : {0.2f, 0.7f, 0.9f, 0.1f, 0.8f}) // rises twice
        send("/hit/left", "f", value);
    // That makes three plays. The wrong-typed message and the unbound address follow, bringing the
    // total to the 8 messages the summary reports.
    send("/hit/right", ""); // no argument: plays
    send("/hit/left", "s", "loud"); // a wrong type
    send("/elsewhere", "f", 1.0f);  // no binding
    std::this_thread::sleep_for(600ms);
    // Only actuator 9, the pattern's, may have moved; the string message and /elsewhere played
    // nothing.
    expectOnly(energy(*v.core), 9);
    const auto r = stop();
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Stopped after 8 messages (3 patterns played, 1 unknown, 1 bad)."), std::string::npos) << r.out;
}

TEST_F(KorvaneOsc, ALevelWhoseSenderFellSilentIsReleased)
{
    auto& v = vest(504);
    // With --timeout 0.5, a level is released after half a second with no message from its sender.
    start(504, {"--timeout", "0.5"});
    std::this_thread::sleep_for(500ms); // the stream is under way
    // This avatar parameter is expected to drive actuator 2; type T carries true with no argument
    // value.
    send("/avatar/parameters/KorvaneA02", "T"); // a boolean avatar parameter, true
    ASSERT_TRUE(felt(v, 2)) << bridge->outputSoFar();
    std::this_thread::sleep_for(900ms); // 0.5 s of silence, then the 0.1 s release
    // From here on actuator 2 must get nothing: its cumulative energy may not grow at all over the
    // next 500 ms.
    const Energy before = energy(*v.core);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(minus(energy(*v.core), before)[2], 0.0);
}

// The vest goes away and comes back: the bridge connects again by itself and
// the level it was holding plays again, with no new message.
TEST_F(KorvaneOsc, AVestThatComesBackGetsItsLevelsBack)
{
    auto& v = vest(505);
    // A 600 s timeout keeps the held level from being released by silence while the vest is away.
    start(505, {"--timeout", "600"});
    send("/korvane/actuator/11", "f", 0.5f);
    ASSERT_TRUE(felt(v, 11)) << bridge->outputSoFar();

    // Stops the emulated vest's UDP server; the vest core and the blocks it recorded remain.
    v.server->stop();
    const auto gone = std::chrono::steady_clock::now() + 15s;
    // Polls every 50 ms, for up to 15 s, for the bridge's stderr to report the loss.
    while (bridge->errorSoFar().find("the vest went away") == std::string::npos && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(bridge->errorSoFar().find("the vest went away"), std::string::npos) << bridge->errorSoFar();

    // Blocks recorded from here on belong only to the reconnection.
    const std::size_t before = v.core->blocks().size();
    v.server = std::make_unique<UdpVestServer>(*v.core, UdpVestOptions{.address = VestNetwork::kVestAddress});
    std::string error;
    // The new server is started inside the vest's network namespace, where the vest address lives.
    network->runInVestNamespace([&] { error = v.server->start(); });
    ASSERT_EQ(error, "");
    const auto back = std::chrono::steady_clock::now() + 15s;
    // Counts every "Connected to vest 505" in the output. Searching again from at + 1 moves past
    // each match, so the first connection counts 1 and the reconnection makes 2.
    const auto connections = [&] {
        const std::string out = bridge->outputSoFar();
        std::size_t count = 0;
        for (auto at = out.find("Connected to vest 505"); at != std::string::npos; at = out.find("Connected to vest 505", at + 1))
            ++count;
        return count;
    };
    while (connections() < 2 && std::chrono::steady_clock::now() < back)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(connections(), 2u) << bridge->outputSoFar();
    // Half a second of streaming after the second connection, with no new message sent.
    std::this_thread::sleep_for(500ms);
    const Energy again = rmsSince(*v.core, before);
    EXPECT_GT(again[11], 0.05) << "the level held is felt again";
    // The restored level must stay on actuator 11 alone.
    for (int a = 0; a < 20; ++a)
        if (a != 11) {
            EXPECT_EQ(again[static_cast<std::size_t>(a)], 0.0) << "actuator " << a;
        }
}

TEST_F(KorvaneOsc, MappingsWithErrorsAreRefusedWithTheirPaths)
{
    // Three bindings with errors. The first has actuator number 20 and signal 204, both out of
    // range. The second has an address without a leading slash and carries both a trigger and a
    // level. The third has volume 300 and a misspelt key.
    const std::string bad = file("bad.json", R"({"bindings": [
        {"address": "/a", "level": {"actuators": [3, 20], "signal": 204}},
        {"address": "b", "trigger": {"pattern": "no-such-pattern"}, "level": {"point": [0, 0, 0]}},
        {"address": "/c", "trigger": {"pattern": "heartbeat", "volume": 300, "speeed": 2}}]})");
    // --check and --map must both refuse the same file with status 1, and print every problem with
    // its JSON path rather than stopping at the first.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"osc", "--check", bad},
                                                 std::vector<std::string>{"osc", "--map", bad}}) {
        std::vector<std::string> command = {KORVANE_TOOL};
        command.insert(command.end(), args.begin(), args.end());
        const auto r = ChildProcess::run(command, 20.0);
        EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
        for (const char* problem : {"bad.json: INVALID", "error: bindings[0].level.actuators[1]: must be an actuator number",
                                    "error: bindings[0].level.signal: 204 is out of 0 to 203",
                                    "error: bindings[1].address: missing", "error: bindings[1]: needs exactly one of",
                                    "error: bindings[2].trigger.volume: 300 is out of 0 to 250",
                                    "error: bindings[2].trigger.speeed: unknown key"})
            EXPECT_NE(r.out.find(problem), std::string::npos) << problem << "\n" << r.out;
    }
    // A single valid binding passes --check with status 0 and its binding count.
    const auto good = ChildProcess::run({KORVANE_TOOL, "osc", "--check", file("good.json", R"({"bindings": [
        {"address": "/a", "level": {"point": [0.1, 0, 0], "radius": 0.1}}]})")}, 20.0);
    EXPECT_EQ(good.exitStatus, 0) << good.out;
    EXPECT_NE(good.out.find("good.json: OK (1 bindings)"), std::string::npos) << good.out;
}

TEST_F(KorvaneOsc, APortInUseIsRefusedByName)
{
    // A UDP socket takes the test's port on loopback and stays bound until the tool has exited, so
    // the bridge cannot listen there.
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The refusal must name the address it tried and say the port is in use.
    const auto r = ChildProcess::run({KORVANE_TOOL, "osc", "--listen", "127.0.0.1:" + std::to_string(port)}, 20.0);
    ::close(taken);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("korvane osc: cannot listen on 127.0.0.1:" + std::to_string(port) +
                         ": the port is already in use"),
              std::string::npos)
        << r.err;
}
