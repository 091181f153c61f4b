// The C++ layer (include/KorvaneSDK.hpp) through the shared library only:
// errors, lifetimes and moves without a vest, then scans, connections,
// effects and handlers against an emulated vest over WiFi inside a private
// network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <KorvaneSDK.hpp>

#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Empty when the private network was entered and set up. Otherwise it holds the reason, and every
// CppLayer fixture test is skipped with it.
std::string g_noNetwork;
// The serial number the emulated vest reports. The refusal test asks for kSerial + 1 to reach the
// vest and be refused.
constexpr uint32_t kSerial = 0x01020A0B;

// Every line of the library's log (the handler is set before any Sdk, so no
// log file is written), and a hook a test may run inside the log handler.
class LogLines {
public:
    using Hook = std::function<void(std::string_view tag, std::string_view message)>;

    // A function-local static: one log shared by the whole process, created on first use. The
    // handler installed in main fills it for every Sdk, so lines from earlier tests stay in it.
    static LogLines& get()
    {
        static LogLines lines;
        return lines;
    }

    // Copies the hook under the lock and calls it only after the lock is released. A hook that
    // logs again, calls count() or triggers setHook therefore never waits on m_lock held by this
    // same call.
    void add(std::string_view tag, std::string_view message)
    {
        Hook hook;
        {
            std::lock_guard lock(m_lock);
            m_lines.emplace_back(std::string(tag) + ": " + std::string(message));
            hook = m_hook;
        }
        if (hook)
            hook(tag, message);
    }

    // The lines of `tag` that hold `text`.
    std::size_t count(std::string_view tag, std::string_view text)
    {
        std::lock_guard lock(m_lock);
        const std::string prefix = std::string(tag) + ": ";
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            // rfind(prefix, 0) == 0 tests that the line starts with the tag and ": ". For example,
            // tag "Cpp" matches "Cpp: a connection handler threw ..." but not a Korvane line that
            // merely contains the same text.
            return line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos;
        }));
    }

    void setHook(Hook hook)
    {
        std::lock_guard lock(m_lock);
        m_hook = std::move(hook);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    Hook m_hook;
};

// Polls every 10 ms until done() holds or the limit passes, then tries once more, so a condition
// that turns true right at the deadline still counts. Returns false on time-out.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// A pattern felt on one actuator only: the volcano signal cropped to a
// steady stretch, repeated without end.
std::string onActuator(int actuator)
{
    // Twenty weights, one per actuator, and only the chosen index gets 100, so actuator must be 0
    // to 19.
    std::vector<double> weights(20, 0.0);
    weights[static_cast<std::size_t>(actuator)] = 100.0;
    // With no end of its own, an effect of this pattern keeps playing until it is stopped, limited
    // by maxDuration, or its Sdk goes away. The lifetime tests rely on this.
    const json sample = {{"timestamp", 0},   {"maxDuration", 0}, {"preDelay", 0},
                         {"postDelay", 0},   {"repeatCount", 0}, {"repeatSpat", false},
                         {"signalIndex", 96}, {"speed", 1},      {"startCrop", 5.0},
                         {"stopCrop", 8.0},  {"volumeKeyframes", json::array()},
                         {"spatKeyframes", json::array({{{"timestamp", 0}, {"weights", weights}}})}};
    return json{{"duration", 1}, {"tracks", {{{"volume", 100}, {"samples", {sample}}}}}}.dump();
}

// Runs a call in its Error-reporting form and returns the Error it filled, so a failure can be
// checked in one expression. An empty Error means the call succeeded.
korvane::Error failureOf(const std::function<void(korvane::Error&)>& call)
{
    korvane::Error error;
    call(error);
    return error;
}

// --- without a vest ----------------------------------------------------------

TEST(CppLayerErrors, CarryTheCodeItsTextTheFunctionAndWhy)
{
    // Each default-constructed Sdk owns an instance. Two are needed to have a pattern loaded by
    // another Sdk.
    korvane::Sdk sdk;
    korvane::Sdk other;
    korvane::Pattern good = sdk.loadPattern(onActuator(2));
    korvane::Pattern foreign = other.loadPattern(onActuator(2));
    // Played without any connection, the effect waits for a stream. This gives a live handle for
    // the setSpeed and setVolume cases.
    korvane::Effect effect = good.play();

    // One failing call with the code it must report, the C function it must name and a substring
    // of its detail. An empty substring matches any detail, since find("") returns 0.
    struct Case {
        const char* name;
        std::function<void(korvane::Error&)> call;
        korvane::ErrorCode code;
        const char* function;
        const char* detail; // a part of the detail
    };
    // Builds default EffectProperties with one field changed by the given lambda, so each case
    // differs from the defaults only in what it tests.
    const auto properties = [](auto change) {
        korvane::EffectProperties p;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"not JSON", [&](auto& e) { (void)sdk.loadPattern("{\"tracks\": [", e); }, eCoreInvalidKvx,
         "kvn_loadPatternFromJSON", "line 1, column"},
        {"not a pattern", [&](auto& e) { (void)sdk.loadPattern("{\"tracks\": []}", e); }, eCoreInvalidKvx,
         "kvn_loadPatternFromJSON", "duration"},
        {"a NUL inside", [&](auto& e) { (void)sdk.loadPattern(std::string("{}\0{}", 5), e); }, eInvalidParam,
         "kvn_loadPatternFromJSON", "NUL"},
        {"no such file", [&](auto& e) { (void)sdk.loadPatternFile("/nonexistent/p.json", e); }, eInvalidParam,
         "kvn_loadPatternFromJSON", "cannot read /nonexistent/p.json: No such file or directory"},
        {"volume 300",
         [&](auto& e) { sdk.play(good, properties([](auto& p) { p.volume = 300.0f; }), e); },
         eInvalidParam, "kvn_playEffect", "volume"},
        {"negative start",
         [&](auto& e) { sdk.play(good, properties([](auto& p) { p.playAtTime = -1s; }), e); },
         eCoreInvalidArgument, "kvn_playEffect", ""},
        {"another Sdk's pattern", [&](auto& e) { sdk.play(foreign, korvane::EffectProperties(), e); },
         eInvalidParam, "kvn_playEffect", "loaded by another Sdk"},
        {"speed 0", [&](auto& e) { effect.setSpeed(0.0f, e); }, eInvalidParam, "kvn_exp_setEffectSpeed",
         "speed 0 is outside 0.01 to 100"},
        {"volume NaN", [&](auto& e) { effect.setVolume(std::nanf(""), e); }, eInvalidParam,
         "kvn_exp_setEffectVolume", "volume nan"},
        {"nothing to disconnect", [&](auto& e) { sdk.disconnect(e); }, eNoDeviceConnected, "kvn_disconnectDevice",
         ""},
        {"no connection started", [&](auto& e) { sdk.waitConnected(0s, e); }, eNoDeviceConnected,
         "kvn_connectDevice", "no connection was started"},
        {"not a link", [&](auto& e) { sdk.connect(static_cast<korvane::Link>(7), 0, e); }, eInvalidParam,
         "kvn_connectDevice", "7 is not a kvn_output_t"},
    };
    for (const Case& c : cases) {
        const korvane::Error error = failureOf(c.call);
        EXPECT_TRUE(error) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.what();
        // text() is compared with kvn_getErrorText for the expected code, so the C++ text and the
        // C library's text must agree.
        EXPECT_EQ(error.text(), kvn_getErrorText(c.code)) << c.name;
        EXPECT_EQ(error.function(), c.function) << c.name;
        EXPECT_NE(error.detail().find(c.detail), std::string::npos) << c.name << ": " << error.detail();
    }

    // The throwing form throws what the other form reports.
    try {
        (void)sdk.loadPattern("{\"tracks\": [");
        ADD_FAILURE() << "no exception";
    } catch (const korvane::Error& error) {
        EXPECT_EQ(error.code(), eCoreInvalidKvx);
        // what() joins the function, the code's text, the numeric code in parentheses and the
        // detail. Here that is kvn_loadPatternFromJSON, Core - Invalid kvx file and -99.
        EXPECT_EQ(std::string(error.what()),
                  "kvn_loadPatternFromJSON: Core - Invalid kvx file (-99): " + error.detail());
    }
    // A default Error converts to false and holds eNoError; this is what failureOf returns after a
    // success.
    EXPECT_FALSE(korvane::Error());
    EXPECT_EQ(korvane::Error().code(), eNoError);
}

TEST(CppLayerLifetimes, MovesKeepOneOwnerAndHandlesOutliveTheirSdk)
{
    // Held by unique_ptr so the moved-from Sdk can be destroyed at a chosen point while handles
    // made through it still exist.
    auto first = std::make_unique<korvane::Sdk>();
    const int firstId = first->id();
    korvane::Pattern pattern = first->loadPattern(onActuator(3));
    const std::string unloadLine = "Command: unloadPattern(ID: " + std::to_string(pattern.id()) + ")";
    // Counted beforehand so that only this test's unloads are compared, since LogLines keeps the
    // lines of every earlier test.
    const std::size_t unloadsBefore = LogLines::get().count("Korvane", unloadLine); // ids are per instance
    const korvane::Effect effect = pattern.play(); // waits for a stream: it plays as long as the instance lives
    ASSERT_TRUE(effect.playing());

    // The Sdk moves; the moved-from one is empty and frees nothing.
    auto sdk = std::make_unique<korvane::Sdk>(std::move(*first));
    EXPECT_FALSE(*first);
    EXPECT_EQ(failureOf([&](auto& e) { (void)first->loadPattern(onActuator(3), e); }).code(), eNoInstance);
    // Destroying the moved-from Sdk must not free the instance, and the effect still playing
    // afterwards shows that it did not.
    first.reset();
    EXPECT_TRUE(effect.playing());
    EXPECT_EQ(sdk->id(), firstId);

    // The pattern moves; only its last owner unloads it, once.
    korvane::Pattern taken = std::move(pattern);
    EXPECT_FALSE(pattern);
    // Assigning an empty Pattern to the moved-from one must not unload anything either, so the
    // count stays where it was.
    pattern = korvane::Pattern();
    EXPECT_EQ(LogLines::get().count("Korvane", unloadLine), unloadsBefore);
    EXPECT_GE(sdk->play(taken).id(), 0);
    {
        // The last owner leaves scope here; its destructor unloads the pattern, adding exactly one
        // unload line.
        korvane::Pattern last = std::move(taken);
    }
    EXPECT_EQ(LogLines::get().count("Korvane", unloadLine), unloadsBefore + 1);

    // Move-assigning an Sdk frees the instance it held.
    korvane::Pattern survivor = sdk->loadPattern(onActuator(4));
    const korvane::Effect orphan = survivor.play();
    *sdk = korvane::Sdk();
    EXPECT_EQ(kvn_scanStatus(firstId), eNoInstance);

    // Handles of a destroyed Sdk answer, and never reach the freed instance.
    EXPECT_FALSE(effect.playing());
    EXPECT_EQ(orphan.state(), eEffectNotPlaying);
    // stop() is called on a copy because orphan is const.
    const korvane::Error stop = failureOf([&](auto& e) { korvane::Effect(orphan).stop(0s, e); });
    EXPECT_EQ(stop.code(), eNoInstance);
    EXPECT_EQ(stop.detail(), "its Sdk was destroyed");
    EXPECT_EQ(failureOf([&](auto& e) { survivor.play(korvane::EffectProperties(), e); }).code(), eNoInstance);
    // Asked through a pattern of a destroyed Sdk, intensityBoost gives 0 rather than an error.
    EXPECT_EQ(survivor.intensityBoost(), 0);
}

// --- against an emulated vest -------------------------------------------------

class CppLayer : public ::testing::Test {
protected:
    // Runs once for the suite and does nothing if entering the private network already failed. A
    // failed setUp() stores its reason in g_noNetwork, so every test then skips.
    static void SetUpTestSuite()
    {
        if (!g_noNetwork.empty())
            return;
        network = std::make_unique<VestNetwork>();
        if (auto error = network->setUp(); !error.empty())
            g_noNetwork = error;
    }
    static void TearDownTestSuite() { network.reset(); }

    // Each test gets a fresh emulated vest and UDP server. The server is started from inside the
    // vest's network namespace so that it listens at kVestAddress there.
    void SetUp() override
    {
        if (!g_noNetwork.empty())
            GTEST_SKIP() << "no private network namespace: " << g_noNetwork;
        VestConfig config;
        config.serialNumber = kSerial;
        config.version = "FW 4.2.0";
        config.deviceType = 0x0123FFFF;
        vest = std::make_unique<VestCore>(config);
        server = std::make_unique<UdpVestServer>(*vest, UdpVestOptions{.address = VestNetwork::kVestAddress});
        std::string error;
        network->runInVestNamespace([&] { error = server->start(); });
        ASSERT_EQ(error, "");
    }

    void TearDown() override
    {
        // Clears any log hook first, because a hook may capture the finished test's locals by
        // reference.
        LogLines::get().setHook(nullptr);
        if (server)
            server->stop();
    }

    // Energy on one actuator in the blocks the vest decoded from index `from` on.
    double energy(std::size_t from, std::size_t actuator) const
    {
        double sum = 0.0;
        const auto blocks = vest->blocks();
        for (std::size_t b = from; b < blocks.size(); ++b)
            if (actuator < blocks[b].samples.size())
                for (double v : blocks[b].samples[actuator])
                    sum += v * v;
        return sum;
    }

    // The defaulted == lets a whole recorded sequence be compared in one EXPECT_EQ.
    struct Event {
        korvane::ConnectionState state;
        korvane::ErrorCode error;
        uint32_t serialNumber;
        bool operator==(const Event&) const = default;
    };

    // A handler that records what it is told.
    korvane::ConnectionHandler recorder()
    {
        // Handlers may run on a thread other than the test's, so events is only touched under
        // eventsLock.
        return [this](korvane::ConnectionState state, korvane::ErrorCode error, uint32_t serialNumber) {
            std::lock_guard lock(eventsLock);
            events.push_back({state, error, serialNumber});
        };
    }

    // Returns a copy taken under the lock, so the caller compares a snapshot while handlers may
    // still append.
    std::vector<Event> recorded()
    {
        std::lock_guard lock(eventsLock);
        return events;
    }

    // static inline gives one network to all tests of the suite; it is made in SetUpTestSuite and
    // released in TearDownTestSuite.
    static inline std::unique_ptr<VestNetwork> network;
    std::unique_ptr<VestCore> vest;
    std::unique_ptr<UdpVestServer> server;
    std::mutex eventsLock;
    std::vector<Event> events;
};

TEST_F(CppLayer, ScanConnectPlayStopAndDisconnect)
{
    korvane::Sdk sdk;
    sdk.onConnection(recorder());
    // scan blocks for up to 5 s and returns what it found; exactly one emulated vest exists.
    const std::vector<korvane::Device> found = sdk.scan(eWifi, 5s);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].link, eWifi);
    EXPECT_EQ(found[0].serialNumber, kSerial);
    EXPECT_EQ(found[0].deviceType, eDeviceType0123FFFF);
    EXPECT_EQ(found[0].firmwareVersion, "FW 4.2.0");

    sdk.connect(found[0]);
    EXPECT_EQ(sdk.waitConnected(8s), kSerial);
    EXPECT_EQ(sdk.connectionState(), eConnected);
    EXPECT_EQ(sdk.serialNumber(), kSerial);
    EXPECT_EQ(sdk.firmwareVersion(), "FW 4.2.0");
    // Waits until the vest has answered at least three stream requests, so the stream is running
    // before anything is measured.
    ASSERT_TRUE(eventually([&] { return vest->streamStats().answers >= 3; }));

    // A per-process name in the temp directory keeps parallel runs apart. The file is removed
    // right after loading, and later plays of the pattern show the Pattern no longer needs it.
    const std::string path = ::testing::TempDir() + "cpp-layer-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << onActuator(11);
    const korvane::Pattern pattern = sdk.loadPatternFile(path);
    std::remove(path.c_str());

    // Played, felt where the pattern says, stopped.
    korvane::EffectProperties properties;
    properties.volume = 80.0f;
    // The block count before playing, so energy() covers only blocks decoded after the play.
    std::size_t from = vest->blocks().size();
    korvane::Effect effect = pattern.play(properties);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(effect.playing());
    EXPECT_GT(energy(from, 11), 0.0);
    EXPECT_EQ(energy(from, 12), 0.0);
    effect.stop(0s);
    EXPECT_TRUE(effect.wait(1s));
    // Waits 100 ms after the stop before taking the new start index, so blocks already under way
    // are not counted, then expects 200 ms of silence.
    std::this_thread::sleep_for(100ms);
    from = vest->blocks().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(energy(from, 11), 0.0);

    // A maximum duration as a std::chrono duration ends an endless effect.
    properties.maxDuration = 250ms;
    const auto start = std::chrono::steady_clock::now();
    const korvane::Effect limited = pattern.play(properties);
    EXPECT_TRUE(limited.wait(3s));
    // Checks 200 ms rather than 250 ms to leave room for timing jitter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    sdk.disconnect();
    EXPECT_TRUE(sdk.waitDisconnected(5s));
    // Exactly two events, in this order; the handler was set before the scan, so scanning added
    // none.
    EXPECT_EQ(recorded(), (std::vector<Event>{{eConnected, eNoError, kSerial}, {eDisconnected, eNoError, kSerial}}));
    EXPECT_TRUE(eventually([&] { return !vest->bound(); }));
}

TEST_F(CppLayer, AFailedConnectionThrowsWithTheLibrarysReason)
{
    korvane::Sdk sdk;
    // The serial is one off from the vest's, so the vest is reached but refused. waitConnected
    // then throws eDeviceNotReachable, and the detail names the serial actually found.
    sdk.connect(eWifi, kSerial + 1);
    try {
        sdk.waitConnected(10s);
        ADD_FAILURE() << "no exception";
    } catch (const korvane::Error& error) {
        EXPECT_EQ(error.code(), eDeviceNotReachable) << error.what();
        EXPECT_EQ(error.function(), "kvn_connectDevice");
        EXPECT_NE(error.detail().find("has serial number " + std::to_string(kSerial)), std::string::npos)
            << error.detail();
    }
}

TEST_F(CppLayer, AHandlerThatThrowsIsLoggedAndTheConnectionGoesOn)
{
    korvane::Sdk sdk;
    std::atomic<int> calls{0};
    // The handler throws on every call. The layer logs it under the tag Cpp and goes on, so the
    // connection still reaches eConnected and later eDisconnected: two calls in all.
    sdk.onConnection([&](korvane::ConnectionState, korvane::ErrorCode, uint32_t) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    sdk.connect(eWifi, kSerial);
    EXPECT_EQ(sdk.waitConnected(8s), kSerial);
    sdk.disconnect();
    EXPECT_TRUE(sdk.waitDisconnected(5s));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(LogLines::get().count("Cpp", "a connection handler threw (handler failed); it was ignored"), 2u);
}

TEST_F(CppLayer, ReplacingTheHandlerWaitsForTheCallUnderWay)
{
    korvane::Sdk sdk;
    std::atomic<int> firstCalls{0};
    std::atomic<bool> firstStarted{false}, firstFinished{false};
    // The token is moved into the handler's captures, so firstHolds expires only once the layer
    // destroys that handler.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> firstHolds = token;
    sdk.onConnection([&, token = std::move(token)](korvane::ConnectionState, korvane::ErrorCode, uint32_t) {
        ++firstCalls;
        firstStarted = true;
        std::this_thread::sleep_for(300ms);
        firstFinished = true;
    });
    sdk.connect(eWifi, kSerial);
    ASSERT_TRUE(eventually([&] { return firstStarted.load(); }, 8s));

    // Called while the first handler sleeps in its eConnected call. onConnection must wait for
    // that call to return, so firstFinished is already true afterwards.
    sdk.onConnection(recorder());
    EXPECT_TRUE(firstFinished);
    EXPECT_TRUE(firstHolds.expired()) << "the previous handler is released once replaced";

    EXPECT_EQ(sdk.waitConnected(8s), kSerial);
    sdk.disconnect();
    EXPECT_TRUE(sdk.waitDisconnected(5s));
    EXPECT_EQ(firstCalls.load(), 1);
    // The eConnected event went to the first handler, so the recorder sees only the disconnection.
    EXPECT_EQ(recorded(), (std::vector<Event>{{eDisconnected, eNoError, kSerial}}));
}

TEST_F(CppLayer, AConnectionRightAfterTheLastOneTakesItsOwnOutcome)
{
    // The state reads eDisconnected while the handler still runs for the end
    // of the last connection: a connection started then must not take that
    // event for its own outcome.
    korvane::Sdk sdk;
    // Delays the handler's eDisconnected call by 300 ms, so the second connect starts while that
    // call still runs.
    sdk.onConnection([](korvane::ConnectionState state, korvane::ErrorCode, uint32_t) {
        if (state == eDisconnected)
            std::this_thread::sleep_for(300ms);
    });
    sdk.connect(eWifi, kSerial);
    ASSERT_EQ(sdk.waitConnected(8s), kSerial);
    sdk.disconnect();
    ASSERT_TRUE(eventually([&] { return sdk.connectionState() == eDisconnected; }));
    // Started while the handler for the previous disconnection is still sleeping. waitConnected
    // must wait for this connection's own eConnected and return kSerial.
    sdk.connect(eWifi, kSerial);
    EXPECT_EQ(sdk.waitConnected(8s), kSerial);
}

TEST_F(CppLayer, CallsThatWouldWaitForTheirOwnCallbackFail)
{
    korvane::Sdk sdk;
    const korvane::Pattern pattern = sdk.loadPattern(onActuator(5));
    struct Inside {
        // play and disconnect start as eOther, so only a call that sets eNoError passes. The
        // others start as eNoError, so only a call that sets eProcessRunning passes.
        korvane::ErrorCode scan = eNoError, connect = eNoError, waitConnected = eNoError,
                           waitDisconnected = eNoError, play = eOther, disconnect = eOther;
        korvane::ConnectionState state = eDisconnected;
    };
    Inside inside;
    std::atomic<bool> done{false};
    // Inside the handler, calls that start a scan or a connection, or that wait for a connection
    // event, fail with eProcessRunning, since such a wait could never end there. play and
    // disconnect still succeed.
    sdk.onConnection([&](korvane::ConnectionState state, korvane::ErrorCode, uint32_t) {
        if (state != eConnected)
            return;
        korvane::Error e;
        sdk.startScan(eWifi, e);
        inside.scan = e.code();
        sdk.connect(eWifi, kSerial, e);
        inside.connect = e.code();
        sdk.waitConnected(1s, e);
        inside.waitConnected = e.code();
        sdk.waitDisconnected(1s, e);
        inside.waitDisconnected = e.code();
        inside.state = sdk.connectionState();
        sdk.play(pattern, korvane::EffectProperties(), e);
        inside.play = e.code();
        // Disconnecting from inside the handler ends the connection, and waitDisconnected below
        // sees it.
        sdk.disconnect(e);
        inside.disconnect = e.code();
        done = true;
    });
    sdk.connect(eWifi, kSerial);
    ASSERT_TRUE(sdk.waitDisconnected(10s)); // the handler disconnected
    ASSERT_TRUE(done);
    EXPECT_EQ(inside.scan, eProcessRunning);
    EXPECT_EQ(inside.connect, eProcessRunning);
    EXPECT_EQ(inside.waitConnected, eProcessRunning);
    EXPECT_EQ(inside.waitDisconnected, eProcessRunning);
    EXPECT_EQ(inside.state, eConnected);
    EXPECT_EQ(inside.play, eNoError);
    EXPECT_EQ(inside.disconnect, eNoError);

    // From a log handler no call goes back into the library, which may hold
    // the instance's lock while it logs.
    std::atomic<int> fromLog{0};
    korvane::ErrorCode load = eNoError, create = eNoError;
    LogLines::get().setHook([&](std::string_view tag, std::string_view message) {
        // Acts only on the first Korvane line that mentions Command: stopAll. fromLog++ > 0
        // returns early for every later line, so the calls run once.
        if (tag != "Korvane" || message.find("Command: stopAll") == std::string_view::npos || fromLog++ > 0)
            return;
        korvane::Error e;
        (void)sdk.loadPattern(onActuator(5), e);
        load = e.code();
        korvane::Sdk::create("", e);
        create = e.code();
    });
    sdk.stopAll();
    // Cleared at once, because the hook captures load, create and fromLog by reference.
    LogLines::get().setHook(nullptr);
    EXPECT_EQ(fromLog.load(), 1);
    EXPECT_EQ(load, eProcessRunning);
    EXPECT_EQ(create, eProcessRunning);
}

TEST_F(CppLayer, AnSdkDestroyedInItsOwnHandlerIsFreedOnceTheHandlerReturns)
{
    // Heap-owned so that the handler itself can destroy the Sdk through owned.reset().
    auto owned = std::make_unique<korvane::Sdk>();
    const int id = owned->id();
    std::atomic<bool> connectReturned{false}, destroyed{false};
    owned->onConnection([&](korvane::ConnectionState state, korvane::ErrorCode, uint32_t) {
        if (state != eConnected)
            return;
        // Waits until connect() has returned on the test thread, so the Sdk is not destroyed while
        // the test is still inside one of its calls.
        eventually([&] { return connectReturned.load(); });
        owned.reset();
        destroyed = true;
    });
    owned->connect(eWifi, kSerial);
    connectReturned = true;
    ASSERT_TRUE(eventually([&] { return destroyed.load(); }, 8s));
    // The instance is freed only after the handler returns, so its id turns to eNoInstance a
    // little later; the test polls for it.
    EXPECT_TRUE(eventually([&] { return kvn_scanStatus(id) == eNoInstance; }));
    EXPECT_TRUE(eventually([&] { return !vest->bound(); }));
}

} // namespace

int main(int argc, char** argv)
{
    // Routes every line the library logs into LogLines, where the tests count them and run their
    // hooks.
    korvane::setLogHandler([](korvane::LogLevel, std::string_view tag, std::string_view message) {
        LogLines::get().add(tag, message);
    });
    // Entered before gtest starts; a nonempty result becomes the reason the fixture tests skip.
    g_noNetwork = enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
