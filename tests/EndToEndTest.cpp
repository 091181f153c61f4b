// End to end through the public C interface only: the installed headers and
// libKorvaneSDK.so, against emulated vests over WiFi inside a private network
// namespace. What the vest felt is measured on the samples it decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>

#include "support/ConnectionCalls.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Empty when the private network was entered and set up; otherwise it holds the reason every
// EndToEnd test skips with.
std::string g_noNetwork;
// The serial number the emulated vest reports; connect() and the callback checks expect it.
constexpr uint32_t kSerial = 0x01020A0B;

// The vest's actuators (metres; y up, x front to back, z left to right), to
// say where energy was felt.
constexpr std::array<std::array<double, 3>, 20> kActuators = {{
    {0.0561, -0.18, -0.0561}, {0.1039, -0.06, -0.06},  {0.1039, 0.06, -0.06},  {-0.0561, -0.18, -0.0561},
    {0.0, 0.06, -0.12},       {-0.0561, 0.18, -0.0561}, {-0.1039, 0.06, -0.06}, {-0.1039, -0.06, -0.06},
    {-0.1039, -0.06, 0.06},   {-0.0561, 0.18, 0.0561},  {0.1039, -0.06, 0.06},  {0.0, 0.06, 0.12},
    {-0.0561, -0.18, 0.0561}, {-0.1039, 0.06, 0.06},    {0.1039, 0.06, 0.06},   {0.0561, -0.18, 0.0561},
    {0.0561, 0.18, -0.0561},  {0.0561, 0.18, 0.0561},   {0.0, -0.06, 0.12},     {0.0, -0.06, -0.12},
}};

// A sample of the pattern documents: the volcano signal cropped to a steady
// stretch, repeated without end unless told otherwise.
json sample(json placement, double stopCrop = 8.0, unsigned repeatCount = 0)
{
    // stopCrop and repeatCount are parameters so a test can make a short single play. For example,
    // stopCrop 5.1 against startCrop 5.0 with repeatCount 1 gives the 0.1 s single play of the
    // accumulation test.
    return {{"timestamp", 0},  {"maxDuration", 0}, {"preDelay", 0},   {"postDelay", 0},       {"repeatCount", repeatCount},
            {"repeatSpat", false}, {"signalIndex", 96}, {"speed", 1}, {"startCrop", 5.0},     {"stopCrop", stopCrop},
            {"spatKeyframes", placement}, {"volumeKeyframes", json::array()}};
}

std::string pattern(json sampleObject)
{
    // Wraps one sample into a one-track pattern at volume 100, serialised to the JSON text
    // kvn_loadPatternFromJSON takes.
    return json{{"duration", 1}, {"tracks", {{{"volume", 100}, {"samples", {sampleObject}}}}}}.dump();
}

std::string onActuator(int actuator, unsigned repeatCount = 0, double stopCrop = 8.0)
{
    // Twenty weights with 100 on the chosen actuator only, so actuator must be 0 to 19.
    std::vector<double> weights(20, 0.0);
    weights[static_cast<std::size_t>(actuator)] = 100.0;
    return pattern(sample(json::array({{{"timestamp", 0}, {"weights", weights}}}), stopCrop, repeatCount));
}

std::string sphereAt(int actuator)
{
    // Places a vicinity of scale 0.08 on each axis at an actuator's position instead of giving
    // weights, so the library decides which actuators feel it; the placement test measures that
    // choice.
    const auto& p = kActuators[static_cast<std::size_t>(actuator)];
    return pattern(sample(json::array({{{"timestamp", 0},
                                        {"vicinities",
                                         {{{"position", {p[0], p[1], p[2]}},
                                           {"orientation", {1, 0, 0, 0}},
                                           {"scale", {0.08, 0.08, 0.08}},
                                           {"amplitude", 100}}}}}})));
}

class EndToEnd : public ::testing::Test {
protected:
    // Runs once for the suite and skips setup if the private network could not be entered. A
    // failed setUp() stores its reason, and every test skips.
    static void SetUpTestSuite()
    {
        if (!g_noNetwork.empty())
            return;
        network = std::make_unique<VestNetwork>();
        if (auto error = network->setUp(); !error.empty())
            g_noNetwork = error;
    }
    static void TearDownTestSuite() { network.reset(); }

    void SetUp() override
    {
        if (!g_noNetwork.empty())
            GTEST_SKIP() << "no private network namespace: " << g_noNetwork;
        VestConfig config;
        config.serialNumber = kSerial;
        config.version = "FW 4.2.0";
        config.deviceType = 0x0123FFFF;
        config.stream.durations = {10000};
        vest = std::make_unique<VestCore>(config);
        startServer();
        sdk = kvn_createSDKInstance("");
        ASSERT_GE(sdk, 0);
        // Every connection callback of the instance is recorded in connection; callback(n) waits
        // on that record by count.
        kvn_setConnectionCallback(sdk, &ConnectionCalls::record, &connection);
    }

    void TearDown() override
    {
        if (sdk >= 0)
            kvn_freeSDKInstance(sdk);
        if (server)
            server->stop();
    }

    // Also called in the middle of a test to bring the vest back after server->stop().
    void startServer()
    {
        server = std::make_unique<UdpVestServer>(*vest, UdpVestOptions{.address = VestNetwork::kVestAddress});
        std::string error;
        network->runInVestNamespace([&] { error = server->start(); });
        ASSERT_EQ(error, "");
    }

    // Waits for the n-th connection callback.
    std::array<int64_t, 3> callback(std::size_t n, std::chrono::milliseconds limit = 8s)
    {
        return connection.wait(n, limit);
    }

    void connect()
    {
        // Counting from the current total lets connect() run several times within one test.
        const std::size_t before = connection.count();
        ASSERT_EQ(kvn_connectDevice(sdk, eWifi, kSerial), 0);
        const auto call = callback(before + 1);
        ASSERT_EQ(call, (std::array<int64_t, 3>{eConnected, eNoError, kSerial}));
        // The vest starts asking 0.5 s after the connection.
        for (int i = 0; i < 200 && vest->streamStats().answers < 3; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(vest->streamStats().answers, 3u);
    }

    // A connection through the legacy back-end: the vest streams nothing.
    void connectLegacy()
    {
        // Has no stream wait, which could never end since the legacy back-end streams nothing.
        const std::size_t before = connection.count();
        ASSERT_EQ(kvn_connectDevice(sdk, eWifi, kSerial), 0);
        ASSERT_EQ(callback(before + 1), (std::array<int64_t, 3>{eConnected, eNoError, kSerial}));
    }

    // 300 polls of 10 ms, about 3 s, then a last check.
    static bool eventually(const std::function<bool()>& done)
    {
        for (int i = 0; i < 300; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    std::size_t blockCount() const { return vest->blocks().size(); }

    // The largest sample of one actuator in the blocks from index `from` on.
    double peak(std::size_t from, std::size_t actuator) const
    {
        // The largest absolute sample. It compares levels where energy would also depend on how
        // long the effect sounded.
        double largest = 0.0;
        const auto blocks = vest->blocks();
        for (std::size_t b = from; b < blocks.size(); ++b)
            if (actuator < blocks[b].samples.size())
                for (double v : blocks[b].samples[actuator])
                    largest = std::max(largest, std::abs(v));
        return largest;
    }

    // Energy per actuator in the blocks the vest decoded from index `from` on.
    std::array<double, 20> energy(std::size_t from) const
    {
        // Sums squared samples per actuator; blocks with fewer than 20 actuators only add to the
        // ones they hold.
        std::array<double, 20> sums{};
        const auto blocks = vest->blocks();
        for (std::size_t b = from; b < blocks.size(); ++b)
            for (std::size_t a = 0; a < 20 && a < blocks[b].samples.size(); ++a)
                for (double v : blocks[b].samples[a])
                    sums[a] += v * v;
        return sums;
    }

    // Plays a pattern for a while and returns the energy felt meanwhile.
    std::array<double, 20> feel(const std::string& text, kvn_effect_properties_t props,
                                std::chrono::milliseconds duration = 300ms)
    {
        // Each call loads a new pattern and leaves it loaded. The effect is stopped without fade,
        // and 50 ms pass so its tail does not reach the next measurement.
        const int pattern = kvn_loadPatternFromJSON(sdk, text.c_str());
        EXPECT_GE(pattern, 0);
        const std::size_t from = blockCount();
        const int effect = kvn_playEffect(sdk, pattern, props);
        EXPECT_GE(effect, 0);
        std::this_thread::sleep_for(duration);
        const auto felt = energy(from);
        kvn_stopEffect(sdk, effect, 0.0f);
        std::this_thread::sleep_for(50ms);
        return felt;
    }

    static kvn_effect_properties_t defaults()
    {
        // The C library fills the defaults, so each test changes only the fields it checks.
        kvn_effect_properties_t p;
        kvn_defaultEffectProperties(&p);
        return p;
    }

    static int loudest(const std::array<double, 20>& e)
    {
        // The index of the first largest energy, which is the actuator number.
        return static_cast<int>(std::max_element(e.begin(), e.end()) - e.begin());
    }

    static std::array<double, 3> centroid(const std::array<double, 20>& e)
    {
        // The energy-weighted mean of the actuator positions; all energy on actuator 19, for
        // example, gives {0.0, -0.06, -0.12}. The total must be nonzero.
        std::array<double, 3> c{};
        double total = 0;
        for (std::size_t a = 0; a < 20; ++a) {
            total += e[a];
            for (int k = 0; k < 3; ++k)
                c[static_cast<std::size_t>(k)] += e[a] * kActuators[a][static_cast<std::size_t>(k)];
        }
        for (double& v : c)
            v /= total;
        return c;
    }

    static inline std::unique_ptr<VestNetwork> network;
    std::unique_ptr<VestCore> vest;
    std::unique_ptr<UdpVestServer> server;
    ConnectionCalls connection;
    int sdk = -1;
};

} // namespace

TEST_F(EndToEnd, ScanConnectAndDisconnect)
{
    // Keeps polling while kvn_scanStatus reads 1, for at most 300 polls of 10 ms.
    ASSERT_EQ(kvn_scanDevices(sdk, eWifi), 0);
    for (int i = 0; i < 300 && kvn_scanStatus(sdk) == 1; ++i)
        std::this_thread::sleep_for(10ms);
    kvn_device_info_t* device = kvn_getFirstScannedDevice(sdk);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->outputType, eWifi);
    EXPECT_EQ(device->serialNumber, kSerial);
    EXPECT_EQ(device->deviceType, eDeviceType0123FFFF);
    EXPECT_STREQ(device->deviceVersion, "FW 4.2.0");
    // next is nullptr because the emulated vest is the only device found.
    EXPECT_EQ(device->next, nullptr);

    connect();
    EXPECT_EQ(kvn_connectionStatus(sdk), eConnected);
    EXPECT_EQ(kvn_getKorvaneSerialNumber(sdk), kSerial);
    EXPECT_STREQ(kvn_getKorvaneVersion(sdk), "FW 4.2.0");
    EXPECT_EQ(kvn_getKorvaneType(sdk), eDeviceType0123FFFF);
    // The string form of kSerial as the library formats it.
    EXPECT_STREQ(kvn_getKorvaneSerialNumberAsString(sdk), "010202571");
    // Scanning while connected is refused with eAlreadyConnected.
    EXPECT_EQ(kvn_scanDevices(sdk, eWifi), eAlreadyConnected);

    ASSERT_EQ(kvn_disconnectDevice(sdk), 0);
    // The disconnection is callback 2, since connect() consumed callback 1.
    EXPECT_EQ(callback(2), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));
    EXPECT_EQ(kvn_connectionStatus(sdk), eDisconnected);
    EXPECT_FALSE(vest->bound());
}

// A vest with another serial number: the callback reports the failure, and
// the reason, readable from the callback itself, names what was found where.
TEST_F(EndToEnd, AWrongSerialNumberGivesItsReason)
{
    // Collects one reason per callback. The callback reads kvn_exp_getLastRefusalReason itself,
    // which shows the reason is set before the failure is reported.
    struct Seen {
        int sdk;
        std::mutex lock;
        std::vector<std::string> reasons;
        static void record(kvn_connection_state_t, kvn_error_t error, uint32_t, void* user)
        {
            auto* seen = static_cast<Seen*>(user);
            std::lock_guard guard(seen->lock);
            seen->reasons.push_back(error == eNoError ? "" : kvn_exp_getLastRefusalReason(seen->sdk));
        }
    } seen{sdk, {}, {}};
    kvn_setConnectionCallback(sdk, &Seen::record, &seen);

    // Serial 1234 is not the vest's, so the connect call itself returns 0 and the refusal arrives
    // through the callback.
    ASSERT_EQ(kvn_connectDevice(sdk, eWifi, 1234), 0);
    ASSERT_TRUE(eventually([&] { return kvn_connectionStatus(sdk) == eDisconnected; }));
    const std::string expected = "WiFi: the vest at " + std::string(VestNetwork::kVestAddress) + ":";
    std::lock_guard guard(seen.lock);
    ASSERT_EQ(seen.reasons.size(), 1u);
    // rfind(expected, 0) == 0 checks that the reason starts with the vest's address.
    EXPECT_EQ(seen.reasons[0].rfind(expected, 0), 0u) << seen.reasons[0];
    EXPECT_NE(seen.reasons[0].find(" has serial number " + std::to_string(kSerial) + ", not 1234"), std::string::npos)
        << seen.reasons[0];
    EXPECT_EQ(kvn_exp_getLastRefusalReason(sdk), seen.reasons[0]);
}

TEST_F(EndToEnd, WeightsPlaceTheEffectOnOneActuator)
{
    connect();
    // Actuators 7 and 16 in turn: the weighted one gets energy above 1, and every other actuator
    // exactly 0.
    for (int actuator : {7, 16}) {
        const auto felt = feel(onActuator(actuator), defaults());
        for (int a = 0; a < 20; ++a) {
            if (a == actuator)
                EXPECT_GT(felt[static_cast<std::size_t>(a)], 1.0) << a;
            else
                EXPECT_EQ(felt[static_cast<std::size_t>(a)], 0.0) << a;
        }
    }
}

TEST_F(EndToEnd, HeadingHeightAndMirrorsMoveTheEffect)
{
    connect();
    // A sphere on actuator 19 (side, z = -0.12, y = -0.06).
    const auto plain = feel(sphereAt(19), defaults());
    EXPECT_EQ(loudest(plain), 19);

    // Heading 90 degrees turns it a quarter about the vertical axis: to the back (x = -0.12).
    kvn_effect_properties_t turned = defaults();
    turned.heading = 90.0f;
    // Checked through the centroid, with 0.03 m tolerance per axis, rather than through the
    // loudest actuator.
    const auto c = centroid(feel(sphereAt(19), turned));
    EXPECT_LT(c[0], -0.07);
    EXPECT_NEAR(c[2], 0.0, 0.03);
    EXPECT_NEAR(c[1], -0.06, 0.03);

    // Height 0.12 m moves it up onto actuator 4 (y = 0.06).
    kvn_effect_properties_t raised = defaults();
    raised.height = 0.12f;
    EXPECT_EQ(loudest(feel(sphereAt(19), raised)), 4);

    // Front-back addition adds the mirror image: actuator 2's mirror is actuator 6.
    kvn_effect_properties_t mirrored = defaults();
    mirrored.frontBackAddition = true;
    const auto both = feel(sphereAt(2), mirrored);
    const auto alone = feel(sphereAt(2), defaults());
    // With the mirror, actuator 6 gets more than half of actuator 2's energy; without it, less
    // than 1 %.
    EXPECT_GT(both[6], 0.5 * both[2]);
    EXPECT_LT(alone[6], 0.01 * alone[2]);
}

TEST_F(EndToEnd, PlayPropertiesShapeWhatTheVestReceives)
{
    connect();
    // Compared over the same stretch of the signal from the effect's first
    // sample on, so a loaded machine's longer or shorter wait changes nothing.
    const auto heard = [&](kvn_effect_properties_t props) {
        const std::size_t from = blockCount();
        feel(onActuator(3), props);
        std::vector<double> samples;
        const auto blocks = vest->blocks();
        for (std::size_t b = from; b < blocks.size(); ++b)
            for (double v : blocks[b].samples[3])
                if (!samples.empty() || v != 0.0)
                    samples.push_back(v);
        return samples;
    };
    const auto full = heard(defaults());
    kvn_effect_properties_t half = defaults();
    half.volume = 50.0f;
    const auto quieter = heard(half);
    // Only the common length is compared, because the two runs may record different numbers of
    // samples.
    const std::size_t common = std::min(full.size(), quieter.size());
    ASSERT_GT(common, 100u);
    double fullEnergy = 0, quieterEnergy = 0;
    for (std::size_t i = 0; i < common; ++i) {
        fullEnergy += full[i] * full[i];
        quieterEnergy += quieter[i] * quieter[i];
    }
    EXPECT_NEAR(quieterEnergy / fullEnergy, 0.25, 0.05); // half the amplitude, a quarter of the energy

    // A maximum duration of 0.1 s: nothing after it.
    kvn_effect_properties_t shortPlay = defaults();
    shortPlay.maxDuration = 0.1f;
    const int pattern = kvn_loadPatternFromJSON(sdk, onActuator(3).c_str());
    const std::size_t from = blockCount();
    const int effect = kvn_playEffect(sdk, pattern, shortPlay);
    ASSERT_GE(effect, 0);
    EXPECT_EQ(kvn_effectState(sdk, effect), 2);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(kvn_effectState(sdk, effect), -1);
    const auto blocks = vest->blocks();
    // Counts the blocks with any energy on actuator 3 after the short play began.
    std::size_t active = 0;
    for (std::size_t b = from; b < blocks.size(); ++b) {
        double e = 0;
        for (double v : blocks[b].samples[3])
            e += v * v;
        active += e > 0 ? 1 : 0;
    }
    EXPECT_GE(active, 9u);
    EXPECT_LE(active, 12u); // ten 10 ms blocks, give or take the block where it starts

    // Boost without the pattern's weights: boost adds to every actuator.
    kvn_effect_properties_t boosted = defaults();
    boosted.overridePatternBoost = true;
    boosted.effectBoost = 100;
    const auto everywhere = feel(onActuator(3), boosted);
    for (int a = 0; a < 20; ++a)
        EXPECT_GT(everywhere[static_cast<std::size_t>(a)], 0.0) << a;
}

TEST_F(EndToEnd, StopPauseAndResume)
{
    connect();
    const int pattern = kvn_loadPatternFromJSON(sdk, onActuator(5).c_str());
    const int effect = kvn_playEffect(sdk, pattern, defaults());
    std::this_thread::sleep_for(100ms);

    // Waits 50 ms after pausing before taking the start index, so blocks already queued before the
    // pause are not counted.
    ASSERT_EQ(kvn_pauseAll(sdk), 0);
    std::this_thread::sleep_for(50ms);
    std::size_t from = blockCount();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(energy(from)[5], 0.0);
    ASSERT_EQ(kvn_resumeAll(sdk), 0);
    std::this_thread::sleep_for(50ms);
    from = blockCount();
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(energy(from)[5], 0.0);

    // A 0.2 s fade: playing while it fades, silent after it.
    ASSERT_EQ(kvn_stopEffect(sdk, effect, 0.2f), 0);
    EXPECT_EQ(kvn_effectState(sdk, effect), 2);
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(kvn_effectState(sdk, effect), -1);
    from = blockCount();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(energy(from)[5], 0.0);

    // The ended effect is gone from the engine, yet still answers as an
    // ended effect, unlike an id never given.
    EXPECT_EQ(kvn_stopEffect(sdk, effect, 0.0f), 0);
    EXPECT_EQ(kvn_stopEffect(sdk, effect + 1000, 0.0f), eCoreSequenceNotAllocated);
}

TEST_F(EndToEnd, AccumulationWindowPlaysTheFallbackUpToItsLimit)
{
    connect();
    // A is felt on actuator 1, B on actuator 2; each plays 0.1 s once.
    const int a = kvn_loadPatternFromJSON(sdk, onActuator(1, 1, 5.1).c_str());
    const int b = kvn_loadPatternFromJSON(sdk, onActuator(2, 1, 5.1).c_str());
    // Window 1.0 with limit 2 and fallback b. Pattern id 99 was never loaded, so the second call
    // is refused with eInvalidParam.
    ASSERT_EQ(kvn_setAccumulationWindowToPattern(sdk, a, b, 1.0f, 2), 0);
    EXPECT_EQ(kvn_setAccumulationWindowToPattern(sdk, a, 99, 1.0f, 2), eInvalidParam);

    // Plays of A at 0, 0.2, 0.4, 0.6 and 1.1 s.
    std::string heard;
    std::vector<int> results;
    // Trace for "ABB-A": the play at 0 sounds A; the plays at 0.2 and 0.4 s fall in the 1 s window
    // and sound the fallback B, reaching the limit of 2; the play at 0.6 s returns ePlayIgnored
    // and stays silent; at 1.1 s the window has passed and A sounds again.
    for (auto wait : {200ms, 200ms, 200ms, 500ms, 200ms}) {
        const std::size_t from = blockCount();
        results.push_back(kvn_playEffect(sdk, a, defaults()));
        std::this_thread::sleep_for(wait);
        const auto felt = energy(from);
        // One letter per play: A if only actuator 1 was felt, B if only actuator 2, ? if both, -
        // if neither.
        heard += felt[1] > 0 ? (felt[2] > 0 ? '?' : 'A') : (felt[2] > 0 ? 'B' : '-');
    }
    EXPECT_EQ(heard, "ABB-A");
    EXPECT_EQ(results[3], ePlayIgnored);
    EXPECT_EQ(kvn_eraseAccumulationWindowToPattern(sdk, a), 0);
    // The second erase finds no window left and returns eInvalidParam.
    EXPECT_EQ(kvn_eraseAccumulationWindowToPattern(sdk, a), eInvalidParam);
}

TEST_F(EndToEnd, TheVestEndingTheStreamEndsTheConnection)
{
    connect();
    // The vest asks the host to stop: a clean end.
    vest->requestStop();
    EXPECT_EQ(callback(2), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));

    // A vest that stops asking: the 4 s time-out, then a clean end.
    connect();
    vest->setAsking(false);
    // Each connect() adds an eConnected callback and each end an eDisconnected one, so the second
    // end is callback 4 and the third is callback 6.
    EXPECT_EQ(callback(4), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));
    vest->setAsking(true);

    // The link dies: the time-out, then the release fails: -6.
    connect();
    server->stop();
    // The 10 s limit covers the 4 s time-out plus the failing release.
    EXPECT_EQ(callback(6, 10s), (std::array<int64_t, 3>{eDisconnected, eDeviceNotReachable, kSerial}));

    // The vest comes back: a new connection works.
    startServer();
    connect();
    EXPECT_EQ(kvn_disconnectDevice(sdk), 0);
    EXPECT_EQ(callback(8), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));
}

TEST_F(EndToEnd, PatternsKeepTheirIdsAcrossABackEndChange)
{
    const int first = kvn_loadPatternFromJSON(sdk, onActuator(8).c_str());
    const int second = kvn_loadPatternFromJSON(sdk, onActuator(9).c_str());
    // Pattern ids are given in sequence within an instance.
    ASSERT_EQ(second, first + 1);
    kvn_unloadPattern(sdk, first);

    // Through the legacy back-end and back.
    kvn_exp_enableLegacyBackend(sdk, true);
    connectLegacy();
    std::size_t from = blockCount();
    const int legacyEffect = kvn_playEffect(sdk, second, defaults());
    ASSERT_GE(legacyEffect, 0);
    // first was unloaded. The legacy back-end refuses it with eInvalidParam, whereas the streaming
    // back-end later answers eCorePatternNotAllocated for the same id.
    EXPECT_EQ(kvn_playEffect(sdk, first, defaults()), eInvalidParam);
    ASSERT_TRUE(eventually([&] { return energy(from)[9] > 1.0; }));
    ASSERT_EQ(kvn_disconnectDevice(sdk), 0);
    ASSERT_EQ(callback(2)[0], eDisconnected);

    kvn_exp_enableLegacyBackend(sdk, false);
    connect();
    const int third = kvn_loadPatternFromJSON(sdk, onActuator(10).c_str());
    // After switching back, new ids continue past the old ones rather than restarting.
    EXPECT_GT(third, second);

    from = blockCount();
    ASSERT_GE(kvn_playEffect(sdk, second, defaults()), 0);
    EXPECT_EQ(kvn_playEffect(sdk, first, defaults()), eCorePatternNotAllocated);
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(energy(from)[9], 0.0);
}

// The legacy back-end: the vest's firmware plays the effect in one of its
// slots; the SDK sends commands and streams nothing.
TEST_F(EndToEnd, LegacyBackEndPlaysThroughTheVestsFirmware)
{
    kvn_exp_enableLegacyBackend(sdk, true);
    ASSERT_EQ(kvn_scanDevices(sdk, eWifi), 0);
    for (int i = 0; i < 300 && kvn_scanStatus(sdk) == 1; ++i)
        std::this_thread::sleep_for(10ms);
    kvn_device_info_t* device = kvn_getFirstScannedDevice(sdk);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->serialNumber, kSerial);
    connectLegacy();
    EXPECT_STREQ(kvn_getKorvaneVersion(sdk), "FW 4.2.0");
    EXPECT_EQ(kvn_getKorvaneType(sdk), eDeviceType0123FFFF);

    const int pattern = kvn_loadPatternFromJSON(sdk, onActuator(12).c_str());
    ASSERT_GE(pattern, 0);
    kvn_effect_properties_t quiet = defaults();
    quiet.volume = 50.0f;
    quiet.priority = 2;
    std::size_t from = blockCount();
    const int effect = kvn_playEffect(sdk, pattern, quiet);
    ASSERT_GE(effect, 0);
    EXPECT_EQ(kvn_effectState(sdk, effect), eEffectPlaying);
    ASSERT_TRUE(eventually([&] { return energy(from)[12] > 1.0; }));
    std::this_thread::sleep_for(300ms);
    const auto felt = energy(from);
    for (int a = 0; a < 20; ++a) {
        if (a != 12) {
            EXPECT_EQ(felt[static_cast<std::size_t>(a)], 0.0) << a;
        }
    }
    EXPECT_FALSE(vest->streaming()) << "nothing is streamed";
    // The peak at half volume; the full-volume play below must reach twice it, within 10 %.
    const double halfVolume = peak(from, 12);

    // Half the volume is half the level of a second play at full volume.
    ASSERT_EQ(kvn_stopEffect(sdk, effect, 0.0f), 0);
    ASSERT_TRUE(eventually([&] { return kvn_effectState(sdk, effect) == eEffectNotPlaying; }));
    std::this_thread::sleep_for(50ms);
    from = blockCount();
    ASSERT_GE(kvn_playEffect(sdk, pattern, defaults()), 0);
    ASSERT_TRUE(eventually([&] { return energy(from)[12] > 1.0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(peak(from, 12), 2.0 * halfVolume, 0.1 * halfVolume);

    ASSERT_EQ(kvn_disconnectDevice(sdk), 0);
    EXPECT_EQ(callback(2), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));
}

TEST_F(EndToEnd, ApplicationThreadsPlayWhileTheStreamRuns)
{
    connect();
    const int pattern = kvn_loadPatternFromJSON(sdk, sphereAt(12).c_str());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Four threads play, adjust, stop and query effects in a loop for 600 ms while the stream
    // runs, and thread 3 also pauses and resumes all on every fifth pass. The checks are that the
    // connection holds and that the vest decoded no bad message.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            int n = 0;
            while (!stop) {
                kvn_effect_properties_t p = defaults();
                // Threads 0 to 3 play at volumes 20, 30, 40 and 50.
                p.volume = static_cast<float>(20 + 10 * t);
                const int effect = kvn_playEffect(sdk, pattern, p);
                kvn_exp_setEffectVolume(sdk, effect, 80.0f);
                kvn_exp_setEffectSpeed(sdk, effect, 1.5f);
                if (t == 3 && ++n % 5 == 0) {
                    kvn_pauseAll(sdk);
                    kvn_resumeAll(sdk);
                }
                std::this_thread::sleep_for(2ms);
                // Odd passes stop with a 0.05 s fade, even passes at once.
                kvn_stopEffect(sdk, effect, (n % 2) ? 0.05f : 0.0f);
                kvn_effectState(sdk, effect);
            }
        });
    }
    std::this_thread::sleep_for(600ms);
    stop = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(kvn_connectionStatus(sdk), eConnected);
    EXPECT_EQ(vest->streamStats().badMessages, 0u) << vest->streamStats().lastError;
    EXPECT_EQ(kvn_disconnectDevice(sdk), 0);
    EXPECT_EQ(callback(2), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));
}

TEST_F(EndToEnd, EffectsPlayOnAMultiChannelAudioOutput)
{
    // The virtual outputs of tests/alsa: "Korvane Audio-20ch" records what it plays.
    const std::string recording = ::testing::TempDir() + "korvane-e2e-audio-" + std::to_string(::getpid()) + ".raw";
    ::setenv("KORVANE_TEST_AUDIO_FILE", recording.c_str(), 1);

    kvn_audio_settings_t settings;
    kvn_exp_defaultAudioSettings(&settings);
    ASSERT_EQ(kvn_exp_connectAudio(sdk, eKorvaneDevice, settings), 0);
    // For this audio output the callback reports serial 0xFFFFFFFF instead of a vest's.
    ASSERT_EQ(callback(1), (std::array<int64_t, 3>{eConnected, eNoError, 0xFFFFFFFF}));
    const int pattern = kvn_loadPatternFromJSON(sdk, onActuator(7).c_str());
    ASSERT_GE(kvn_playEffect(sdk, pattern, defaults()), 0);
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(kvn_disconnectDevice(sdk), 0);
    const auto ended = callback(2);
    EXPECT_EQ(ended[0], eDisconnected);
    EXPECT_EQ(ended[2], 0xFFFFFFFF);

    std::ifstream in(recording, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(recording.c_str());
    // The recording is read as raw floats interleaved over 20 channels: sample i belongs to
    // channel i % 20.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    ASSERT_GT(samples.size(), 20u * 4800u) << "at least 0.1 s of 20 channels";
    std::array<double, 20> felt{};
    for (std::size_t i = 0; i < samples.size(); ++i)
        felt[i % 20] += static_cast<double>(samples[i]) * samples[i];
    for (std::size_t a = 0; a < 20; ++a) {
        if (a == 7)
            EXPECT_GT(felt[a], 1.0);
        else
            EXPECT_EQ(felt[a], 0.0) << a;
    }
}

int main(int argc, char** argv)
{
    // Audio outputs: the tests' virtual ALSA devices, never the system's.
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    // Entered before gtest starts; a nonempty result becomes the reason every EndToEnd test skips.
    g_noNetwork = enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
