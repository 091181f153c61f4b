// The C interface used wrongly: values out of range, NaN and infinities,
// unknown and freed ids, calls out of order and callbacks that call back
// into the library, against an emulated vest over WiFi in a private network
// namespace. Each call answers its documented code, nothing crashes, and the
// instance keeps working afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>

#include "support/ConnectionCalls.h"
#include "support/LogCapture.h"
#include "support/PatternDocuments.h"
#include "support/VestNetworkTest.h"

using namespace std::chrono_literals;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The serial the emulated vest reports and that every WiFi connect in these tests asks for.
constexpr uint32_t kSerial = 0x0A0B0C0D;

// Builds a one-sample pattern with weight 100 on the given actuator and 0 on the other 19, so
// energy on any other actuator is spill-over. actuator must be 0..19 because the index is not
// checked. repeatCount goes into the sample as passed.
std::string patternOn(int actuator, unsigned repeatCount)
{
    PatternDocuments::Sample s;
    s.weights.assign(20, 0.0);
    s.weights[static_cast<std::size_t>(actuator)] = 100.0;
    s.repeatCount = repeatCount;
    return PatternDocuments::pattern({s});
}

// Energy each actuator received in the blocks decoded from `from` on.
std::vector<double> energies(const korvane::emulator::VestCore& vest, std::size_t from = 0)
{
    // Sums squared samples per actuator over blocks from index `from` to the end. Channels past 20
    // are ignored. Example: a block whose actuator-4 channel holds 0.5 and -0.5 adds 0.25 + 0.25 =
    // 0.5 to sums[4].
    std::vector<double> sums(20, 0.0);
    // auto deduces a non-reference type, so this is a local snapshot; the vest can keep decoding
    // while the sums run.
    const auto blocks = vest.blocks();
    for (std::size_t b = from; b < blocks.size(); ++b)
        for (std::size_t a = 0; a < 20 && a < blocks[b].samples.size(); ++a)
            for (double v : blocks[b].samples[a])
                sums[a] += v * v;
    return sums;
}

// Polls done every 10 ms and returns false only after the limit has passed. done is checked before
// any sleep, so a condition already true returns at once.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Each test gets an emulated vest on a private network from VestNetworkTest, a fresh SDK instance,
// and a connection callback that appends to calls. Tests then wait on calls by count.
class Misuse : public VestNetworkTest {
protected:
    void SetUp() override
    {
        VestNetworkTest::SetUp();
        // When the base class skipped, nothing is created, and TearDown sees sdk at -1 and frees
        // nothing.
        if (IsSkipped())
            return;
        LogCapture::install();
        vest = &addVest({.serialNumber = kSerial, .version = "FW misuse"});
        sdk = kvn_createSDKInstance("");
        ASSERT_GE(sdk, 0);
        kvn_setConnectionCallback(sdk, &ConnectionCalls::record, &calls);
    }

    void TearDown() override
    {
        // Tests that free the instance themselves set sdk to -1, which stops a second free here.
        if (sdk >= 0)
            kvn_freeSDKInstance(sdk);
        VestNetworkTest::TearDown();
    }

    void callingBack(bool legacy);

    void connect()
    {
        // calls.wait(n) yields the n-th callback as state at [0] and error at [1]. Waiting for one
        // past the current count therefore takes the callback this connect causes, and it must
        // report eConnected.
        ASSERT_EQ(kvn_connectDevice(sdk, eWifi, kSerial), 0);
        ASSERT_EQ(calls.wait(calls.count() + 1)[0], eConnected);
    }

    EmulatedVest* vest = nullptr;
    int sdk = -1;
    ConnectionCalls calls;
};

} // namespace

// Every float of the play properties that is NaN or infinite, and every value
// out of its range, is refused; the extremes the header accepts are played.
// Afterwards the instance still plays what it is asked to, where asked.
TEST_F(Misuse, PlayPropertiesOutOfRangeAreRefusedAndNothingIsLost)
{
    connect();
    const int pattern = kvn_loadPatternFromJSON(sdk, patternOn(4, 0).c_str());
    ASSERT_GE(pattern, 0);

    using Change = std::function<void(kvn_effect_properties_t&)>;
    // One play attempt: a change applied to default properties and the code it must produce.
    struct Case {
        const char* what;
        Change change;
        int expected; // eInvalidParam, eCoreInvalidArgument or >= 0 (accepted)
    };
    // Only a marker: any result >= 0 passes, since a successful play returns an effect id.
    const int kAccepted = 0;
    // Most bad floats are refused by the interface with eInvalidParam. playAtTime -1 is finite,
    // passes that check, and is refused by the core as eCoreInvalidArgument instead. The accepted
    // rows set extremes that the interface lets through.
    const std::vector<Case> cases = {
        {"priority 0", [](auto& p) { p.priority = 0; }, eInvalidParam},
        {"priority 11", [](auto& p) { p.priority = 11; }, eInvalidParam},
        {"priority INT_MIN", [](auto& p) { p.priority = INT_MIN; }, eInvalidParam},
        {"volume NaN", [](auto& p) { p.volume = kNaN; }, eInvalidParam},
        {"volume -1", [](auto& p) { p.volume = -1.0f; }, eInvalidParam},
        {"volume 250.1", [](auto& p) { p.volume = 250.1f; }, eInvalidParam},
        {"volume inf", [](auto& p) { p.volume = kInf; }, eInvalidParam},
        {"speed NaN", [](auto& p) { p.speed = kNaN; }, eInvalidParam},
        {"speed 0", [](auto& p) { p.speed = 0.0f; }, eInvalidParam},
        {"speed 100.5", [](auto& p) { p.speed = 100.5f; }, eInvalidParam},
        {"speed -inf", [](auto& p) { p.speed = -kInf; }, eInvalidParam},
        {"repeatDelay NaN", [](auto& p) { p.repeatDelay = kNaN; }, eInvalidParam},
        {"repeatDelay inf", [](auto& p) { p.repeatDelay = kInf; }, eInvalidParam},
        {"playAtTime NaN", [](auto& p) { p.playAtTime = kNaN; }, eInvalidParam},
        {"playAtTime inf", [](auto& p) { p.playAtTime = kInf; }, eInvalidParam},
        {"playAtTime -1", [](auto& p) { p.playAtTime = -1.0f; }, eCoreInvalidArgument},
        {"maxDuration NaN", [](auto& p) { p.maxDuration = kNaN; }, eInvalidParam},
        {"maxDuration inf", [](auto& p) { p.maxDuration = kInf; }, eInvalidParam},
        {"height NaN", [](auto& p) { p.height = kNaN; }, eInvalidParam},
        {"height -inf", [](auto& p) { p.height = -kInf; }, eInvalidParam},
        {"heading inf", [](auto& p) { p.heading = kInf; }, eInvalidParam},
        {"tilting NaN", [](auto& p) { p.tilting = kNaN; }, eInvalidParam},
        {"effectBoost 101 overriding", [](auto& p) { p.effectBoost = 101; p.overridePatternBoost = true; },
         eInvalidParam},
        {"effectBoost INT_MIN overriding",
         [](auto& p) { p.effectBoost = INT_MIN; p.overridePatternBoost = true; }, eInvalidParam},
        // Accepted: documented meanings of extreme values.
        {"effectBoost INT_MIN, not overriding", [](auto& p) { p.effectBoost = INT_MIN; }, kAccepted},
        {"repeatCount INT_MIN (without end)", [](auto& p) { p.repeatCount = INT_MIN; }, kAccepted},
        {"repeatDelay -5 (counts as 0)", [](auto& p) { p.repeatDelay = -5.0f; }, kAccepted},
        {"maxDuration -1", [](auto& p) { p.maxDuration = -1.0f; }, kAccepted},
        {"playAtTime 1e30", [](auto& p) { p.playAtTime = 1e30f; }, kAccepted},
        {"repeatDelay 1e30", [](auto& p) { p.repeatDelay = 1e30f; p.repeatCount = 2; }, kAccepted},
        {"maxDuration 1e30", [](auto& p) { p.maxDuration = 1e30f; }, kAccepted},
        {"heading -1e30", [](auto& p) { p.heading = -1e30f; }, kAccepted},
        {"height 1e30 (off the body)", [](auto& p) { p.height = 1e30f; }, kAccepted},
        {"all limits", [](auto& p) { p.priority = 10; p.volume = 250.0f; p.speed = 100.0f; }, kAccepted},
    };
    std::vector<int> accepted;
    for (const auto& c : cases) {
        // Starting every case from the defaults keeps the other fields valid, so each result
        // reflects only that case's change.
        kvn_effect_properties_t props;
        kvn_defaultEffectProperties(&props);
        c.change(props);
        const int result = kvn_playEffect(sdk, pattern, props);
        if (c.expected == kAccepted) {
            EXPECT_GE(result, 0) << c.what;
            // Only real ids are kept, so a failed expectation never hands a negative id to
            // kvn_stopEffect below.
            if (result >= 0)
                accepted.push_back(result);
        } else {
            EXPECT_EQ(result, c.expected) << c.what;
        }
    }
    // Let the accepted extremes render a while, then end them all.
    std::this_thread::sleep_for(200ms);
    // Rendering the accepted extremes for 200 ms must not drop the connection.
    EXPECT_EQ(kvn_connectionStatus(sdk), eConnected);
    for (int effect : accepted)
        EXPECT_EQ(kvn_stopEffect(sdk, effect, 0.0f), 0);
    // After each accepted effect is stopped by id, stopAll must still answer 0.
    EXPECT_EQ(kvn_stopAll(sdk), 0);

    // Nothing lost: a fresh play of the same pattern is felt on actuator 4
    // only.
    ASSERT_TRUE(waitFor([&] {
        // Waits until none of the accepted effects reports playing, so their output cannot be
        // counted in the fresh measurement below.
        for (int effect : accepted)
            if (kvn_effectState(sdk, effect) == eEffectPlaying)
                return false;
        return true;
    }));
    std::this_thread::sleep_for(50ms);
    // Blocks decoded from here on belong to the fresh play alone; energies starts at this index.
    const std::size_t from = vest->core->blocks().size();
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    const int effect = kvn_playEffect(sdk, pattern, props);
    ASSERT_GE(effect, 0);
    // An energy above 1.0 on actuator 4 shows the fresh play is being rendered before spill-over
    // is checked.
    ASSERT_TRUE(waitFor([&] { return energies(*vest->core, from)[4] > 1.0; }));
    auto felt = energies(*vest->core, from);
    // Zeroing actuator 4 lets one comparison require exactly zero energy on all 19 others.
    felt[4] = 0.0;
    EXPECT_EQ(felt, std::vector<double>(20, 0.0)) << "felt beyond actuator 4";
}

// Calls with bad values other than the play properties, on a connected
// instance: each answers its documented code and the stream goes on.
TEST_F(Misuse, OtherCallsWithBadValuesAnswerTheirCodes)
{
    connect();
    // Actuator 6 marks this test's effect. It keeps playing through all the cases, so the stream
    // has content while bad calls arrive.
    const int pattern = kvn_loadPatternFromJSON(sdk, patternOn(6, 0).c_str());
    ASSERT_GE(pattern, 0);
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    const int effect = kvn_playEffect(sdk, pattern, props);
    ASSERT_GE(effect, 0);

    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // Run in order, and some rows depend on earlier ones. "erase it again" is refused only because
    // "erase window" removed the window. Each "boost read back" sees the set before it: INT_MAX
    // reads back as 100 and INT_MIN as -100. Connect answers 0 even for an unknown output, while
    // scan, ash and audio answer eAlreadyConnected when connected. The ash preset calls answer
    // eAshError for a valid preset and eInvalidParam out of range.
    const std::vector<Case> cases = {
        {"load NULL", [&] { return kvn_loadPatternFromJSON(sdk, nullptr); }, eInvalidParam},
        {"load not JSON", [&] { return kvn_loadPatternFromJSON(sdk, "{\"tracks\": [1, "); }, eCoreInvalidKvx},
        {"load empty", [&] { return kvn_loadPatternFromJSON(sdk, ""); }, eCoreInvalidKvx},
        {"unload unknown", [&] { return kvn_unloadPattern(sdk, 9999); }, 0},
        {"unload negative", [&] { return kvn_unloadPattern(sdk, -3); }, 0},
        {"play unknown pattern", [&] { return kvn_playEffect(sdk, 9999, props); }, eCorePatternNotAllocated},
        {"play negative pattern", [&] { return kvn_playEffect(sdk, -1, props); }, eCorePatternNotAllocated},
        {"stop unknown effect", [&] { return kvn_stopEffect(sdk, 9999, 0.0f); }, eCoreSequenceNotAllocated},
        {"stop negative effect", [&] { return kvn_stopEffect(sdk, INT_MIN, 0.0f); }, eCoreSequenceNotAllocated},
        {"state of unknown effect", [&] { return kvn_effectState(sdk, -7); }, eEffectNotPlaying},
        {"window to unknown fallback", [&] { return kvn_setAccumulationWindowToPattern(sdk, pattern, 9999, 1.0f, 1); },
         eInvalidParam},
        {"window of unknown main", [&] { return kvn_setAccumulationWindowToPattern(sdk, -1, pattern, 1.0f, 1); },
         eInvalidParam},
        {"window NaN long", [&] { return kvn_setAccumulationWindowToPattern(sdk, pattern, pattern, kNaN, INT_MIN); },
         0},
        {"window inf long", [&] { return kvn_setAccumulationWindowToPattern(sdk, pattern, pattern, kInf, 1); }, 0},
        {"erase window", [&] { return kvn_eraseAccumulationWindowToPattern(sdk, pattern); }, 0},
        {"erase it again", [&] { return kvn_eraseAccumulationWindowToPattern(sdk, pattern); }, eInvalidParam},
        {"boost INT_MAX", [&] { return kvn_setGlobalIntensityBoost(sdk, INT_MAX); }, 0},
        {"boost read back", [&] { return kvn_getGlobalIntensityBoost(sdk); }, 100},
        {"boost INT_MIN", [&] { return kvn_setGlobalIntensityBoost(sdk, INT_MIN); }, 0},
        {"boost read back", [&] { return kvn_getGlobalIntensityBoost(sdk); }, -100},
        {"boost back to 0", [&] { return kvn_setGlobalIntensityBoost(sdk, 0); }, 0},
        {"pattern boost of unknown", [&] { return kvn_getPatternIntensityBoost(sdk, 9999); }, 0},
        {"scan while connected", [&] { return kvn_scanDevices(sdk, eWifi); }, eAlreadyConnected},
        {"scan of no link", [&] { return kvn_scanDevices(sdk, static_cast<kvn_output_t>(77)); }, eInvalidParam},
        {"connect while connected", [&] { return kvn_connectDevice(sdk, eWifi, kSerial); }, 0},
        {"connect to no link", [&] { return kvn_connectDevice(sdk, static_cast<kvn_output_t>(-5), 0); }, 0},
        {"audio while connected",
         [&] {
             // Audio is asked for on the already connected instance, so the refusal comes in the
             // return code.
             kvn_audio_settings_t audio;
             kvn_exp_defaultAudioSettings(&audio);
             return kvn_exp_connectAudio(sdk, eCustomDevice, audio);
         },
         eAlreadyConnected},
        {"ash while connected", [&] { return kvn_exp_connectAsh(sdk, eWifi, kSerial, "none"); }, eAlreadyConnected},
        {"ash volume NaN off ash", [&] { return kvn_exp_setAshVolume(sdk, kNaN); }, 0},
        {"ash preset off ash", [&] { return kvn_exp_setAshPreset(sdk, 1); }, eAshError},
        {"ash preset -1", [&] { return kvn_exp_setAshPreset(sdk, -1); }, eInvalidParam},
        {"ash preset INT_MAX", [&] { return kvn_exp_setAshPreset(sdk, INT_MAX); }, eInvalidParam},
        {"pause", [&] { return kvn_pauseAll(sdk); }, 0},
        {"pause twice", [&] { return kvn_pauseAll(sdk); }, 0},
        {"resume", [&] { return kvn_resumeAll(sdk); }, 0},
        {"resume twice", [&] { return kvn_resumeAll(sdk); }, 0},
    };
    // Each case is called once, in table order, and its code is compared.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;

    // The effect's volume and speed changed to nonsense and back: the vest is
    // never driven beyond full scale, and the effect plays on afterwards.
    for (float volume : {kNaN, kInf, -kInf, -5.0f, 1e30f})
        kvn_exp_setEffectVolume(sdk, effect, volume);
    for (float speed : {kNaN, kInf, -kInf, 0.0f, -1.0f, 1e30f})
        kvn_exp_setEffectSpeed(sdk, effect, speed);
    // Unknown effect ids are given nonsense too; these calls must not disturb the playing effect.
    kvn_exp_setEffectVolume(sdk, 9999, kNaN);
    kvn_exp_setEffectSpeed(sdk, INT_MIN, kInf);
    std::this_thread::sleep_for(100ms);
    // Volume 100 and speed 1 are restored so the effect renders normally again before energy is
    // measured.
    kvn_exp_setEffectVolume(sdk, effect, 100.0f);
    kvn_exp_setEffectSpeed(sdk, effect, 1.0f);
    EXPECT_EQ(kvn_effectState(sdk, effect), eEffectPlaying);
    // Energy on actuator 6 is measured only over blocks decoded after the restore.
    const std::size_t from = vest->core->blocks().size();
    ASSERT_TRUE(waitFor([&] { return energies(*vest->core, from)[6] > 1.0; }));
    // Every block decoded in this test, including those rendered while the nonsense values were
    // set, must stay within ±1.
    for (const auto& block : vest->core->blocks())
        for (const auto& channel : block.samples)
            for (double v : channel)
                ASSERT_LE(std::abs(v), 1.0);
    EXPECT_EQ(kvn_connectionStatus(sdk), eConnected);

    // Out of order at the end: disconnect twice, then play while disconnected.
    EXPECT_EQ(kvn_disconnectDevice(sdk), 0);
    // The first disconnect may still be running, so the second answers either eProcessRunning or
    // eNoDeviceConnected.
    const int second = kvn_disconnectDevice(sdk);
    EXPECT_TRUE(second == eProcessRunning || second == eNoDeviceConnected) << second;
    // The second callback, after the connect's eConnected, must report eDisconnected. Only then
    // does a third disconnect answer eNoDeviceConnected for certain.
    ASSERT_EQ(calls.wait(2)[0], eDisconnected);
    EXPECT_EQ(kvn_disconnectDevice(sdk), eNoDeviceConnected);
    // A play while disconnected is still accepted and returns an id.
    EXPECT_GE(kvn_playEffect(sdk, pattern, props), 0); // kept for the next connection
}

// Calls on an instance that was never connected, is being scanned, or has
// been freed.
TEST_F(Misuse, CallsOutOfOrder)
{
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    // A repeatCount of 1 is passed here, unlike the 0 the other tests use.
    const int pattern = kvn_loadPatternFromJSON(sdk, patternOn(2, 1).c_str());
    ASSERT_GE(pattern, 0);
    // Before any connection: effects wait for the stream.
    const int effect = kvn_playEffect(sdk, pattern, props);
    EXPECT_GE(effect, 0);
    EXPECT_EQ(kvn_disconnectDevice(sdk), eNoDeviceConnected);
    // With nothing connected, the version query answers the fixed string noDeviceConnected.
    EXPECT_STREQ(kvn_getKorvaneVersion(sdk), "noDeviceConnected");

    // Values that are not those of the interface's enums, as a C caller may
    // pass them: refused (the connection in the log only).
    EXPECT_EQ(kvn_scanDevices(sdk, static_cast<kvn_output_t>(77)), eInvalidParam);
    EXPECT_EQ(kvn_scanDevices(sdk, static_cast<kvn_output_t>(-1)), eInvalidParam);
    // Connect answers 0 even for an output that is no kvn_output_t. It stays disconnected, and the
    // refusal appears only as a log line.
    EXPECT_EQ(kvn_connectDevice(sdk, static_cast<kvn_output_t>(4), kSerial), 0);
    EXPECT_EQ(kvn_connectionStatus(sdk), eDisconnected);
    EXPECT_TRUE(LogCapture::has("Korvane", "connect: 4 is not a kvn_output_t."));
    EXPECT_EQ(kvn_exp_connectAsh(sdk, static_cast<kvn_output_t>(INT_MIN), 0, "Loopback Clip"), eInvalidParam);
    kvn_audio_settings_t audio;
    kvn_exp_defaultAudioSettings(&audio);
    // An unknown audio preset also answers 0. The refusal comes through the callback with
    // eOutputNotSupported as its error, so it is the first callback recorded.
    EXPECT_EQ(kvn_exp_connectAudio(sdk, static_cast<kvn_audio_preset_t>(1000), audio), 0);
    EXPECT_EQ(calls.wait(1)[1], eOutputNotSupported);

    // A second scan while one runs is refused; freeing during a scan waits
    // for it and leaves nothing behind.
    ASSERT_EQ(kvn_scanDevices(sdk, eWifi), 0);
    // While the first scan runs, a second is refused with eProcessRunning, and scanStatus reports
    // 1.
    EXPECT_EQ(kvn_scanDevices(sdk, eWifi), eProcessRunning);
    EXPECT_EQ(kvn_scanStatus(sdk), 1);
    // The instance is freed in the middle of the scan. sdk is set to -1 so TearDown does not free
    // it again, and from then on the old id answers eNoInstance or null.
    kvn_freeSDKInstance(sdk);
    const int freed = sdk;
    sdk = -1;
    EXPECT_EQ(kvn_scanStatus(freed), eNoInstance);
    EXPECT_EQ(kvn_playEffect(freed, pattern, props), eNoInstance);
    EXPECT_EQ(kvn_getFirstScannedDevice(freed), nullptr);
    EXPECT_EQ(kvn_setConnectionCallback(freed, &ConnectionCalls::record, &calls), eNoInstance);
    kvn_freeSDKInstance(freed); // twice: ignored
    // Neither the scan nor the frees add callbacks; the audio refusal above stays the only one.
    EXPECT_EQ(calls.count(), 1u); // the audio output's refusal only
}

// An enum argument that is none of its values is refused, and the refusal
// names the value the caller passed. Audio connections are refused on their
// worker, through the callback.
TEST_F(Misuse, EnumArgumentsOutsideTheirValuesAreNamedInTheRefusal)
{
    kvn_audio_settings_t audio;
    kvn_exp_defaultAudioSettings(&audio);
    // These casts build enum arguments outside their declared values, as a C caller could pass
    // them.
    auto output = [](int value) { return static_cast<kvn_output_t>(value); };
    auto preset = [](int value) { return static_cast<kvn_audio_preset_t>(value); };
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
        int refusedWith; // the callback's error, 0 when no callback comes
        const char* tag;
        std::string message;
    };
    // Output arguments are refused at once, with eInvalidParam, except connect, which answers 0.
    // Audio presets answer 0 and are refused later on their worker. In every case, the log line
    // must carry the raw value, with INT_MIN printed as -2147483648.
    const Case cases[] = {
        {"scan", [&] { return kvn_scanDevices(sdk, output(77)); }, eInvalidParam, 0, "Korvane",
         "scanDevices: 77 is not a kvn_output_t."},
        {"connect", [&] { return kvn_connectDevice(sdk, output(-5), kSerial); }, 0, 0, "Korvane",
         "connect: -5 is not a kvn_output_t."},
        {"ash", [&] { return kvn_exp_connectAsh(sdk, output(INT_MIN), 0, "Loopback Clip"); }, eInvalidParam, 0,
         "Korvane", "connectAsh: -2147483648 is not a kvn_output_t."},
        {"audio preset 6", [&] { return kvn_exp_connectAudio(sdk, preset(6), audio); }, 0, eOutputNotSupported,
         "StreamAudio", "Unknown audio preset: 6"},
        {"audio preset 7", [&] { return kvn_exp_connectAudio(sdk, preset(7), audio); }, 0, eOutputNotSupported,
         "StreamAudio", "Unknown audio preset: 7"},
        {"audio preset 1000", [&] { return kvn_exp_connectAudio(sdk, preset(1000), audio); }, 0,
         eOutputNotSupported, "StreamAudio", "Unknown audio preset: 1000"},
        {"audio preset -1", [&] { return kvn_exp_connectAudio(sdk, preset(-1), audio); }, 0, eOutputNotSupported,
         "StreamAudio", "Unknown audio preset: -1"},
        {"ash audio preset 6", [&] { return kvn_exp_connectAshAudio(sdk, preset(6), "Loopback Clip", audio); }, 0,
         eOutputNotSupported, "StreamAudio", "Unknown audio preset: 6"},
        {"ash audio preset INT_MAX",
         [&] { return kvn_exp_connectAshAudio(sdk, preset(INT_MAX), "Loopback Clip", audio); }, 0,
         eOutputNotSupported, "StreamAudio", "Unknown audio preset: 2147483647"},
    };
    for (const Case& c : cases) {
        // Clearing per case means LogCapture::has sees only this case's records.
        LogCapture::clear();
        // The count before the call makes the wait target the callback this call causes.
        const std::size_t before = calls.count();
        EXPECT_EQ(c.call(), c.result) << c.what;
        if (c.refusedWith != 0) {
            const auto call = calls.wait(before + 1);
            EXPECT_EQ(call[0], eDisconnected) << c.what;
            EXPECT_EQ(call[1], c.refusedWith) << c.what;
        }
        EXPECT_TRUE(LogCapture::has(c.tag, c.message)) << c.what;
        // No case may leave a connection behind.
        EXPECT_EQ(kvn_connectionStatus(sdk), eDisconnected) << c.what;
    }
    // The command line names the caller's value too.
    LogCapture::clear();
    kvn_exp_connectAudio(sdk, preset(1000), audio);
    // Waiting for the refusal's callback means the worker's command line is logged before the
    // search.
    calls.wait(calls.count() + 1);
    EXPECT_NE(LogCapture::find(LogCapture::records(), "HandlerStreaming", "Command: connectAudio(1000, "), nullptr);
}

namespace {

// A connection callback that calls back into the library: on each call it
// runs the calls of its table for that state and records their answers.
struct Reentrant {
    // The instance the callback calls into, set before connecting.
    int sdk = -1;
    // Guards answers, which the callback thread appends to and the test thread reads through
    // taken().
    std::mutex lock;
    std::vector<std::pair<std::string, int>> answers;
    // Atomic counters the test thread polls to learn how far the callback got.
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    int pattern = -1;
    bool legacy = false; // the back-end the test chose

    // On eConnected, the callback runs connection-time calls, and its own disconnect leads to a
    // later eDisconnected call. On eDisconnected, it tries calls that would wait on this thread.
    // Other states are ignored. Answers are recorded in call order, which the expected table
    // mirrors.
    static void callback(kvn_connection_state_t state, kvn_error_t, uint32_t, void* user)
    {
        auto& self = *static_cast<Reentrant*>(user);
        auto record = [&](const char* what, int code) {
            std::lock_guard guard(self.lock);
            self.answers.emplace_back(what, code);
        };
        const int id = self.sdk;
        if (state == eConnected) {
            kvn_effect_properties_t props;
            kvn_defaultEffectProperties(&props);
            record("status", kvn_connectionStatus(id));
            record("scan", kvn_scanDevices(id, eWifi));
            record("connect", kvn_connectDevice(id, eWifi, 0));
            // A play returns an effect id, so it is mapped to 0 or -1 for the table.
            record("play", kvn_playEffect(id, self.pattern, props) >= 0 ? 0 : -1);
            record("serial", kvn_getKorvaneSerialNumber(id) == kSerial ? 0 : -1);
            // Disconnecting from inside the eConnected callback answers 0. The eDisconnected call
            // of this same callback follows later.
            record("disconnect", kvn_disconnectDevice(id));
            ++self.connected;
        } else if (state == eDisconnected) {
            kvn_audio_settings_t audio;
            kvn_exp_defaultAudioSettings(&audio);
            // A change of back-end from here would join the thread running
            // this callback: refused, as is freeing the instance.
            kvn_exp_enableLegacyBackend(id, !self.legacy);
            record("other back-end", kvn_connectDevice(id, eWifi, 0));
            kvn_exp_enableLegacyBackend(id, self.legacy);
            // Audio and ash connects from the eDisconnected callback answer eProcessRunning.
            record("audio", kvn_exp_connectAudio(id, eCustomDevice, audio));
            record("ash", kvn_exp_connectAsh(id, eWifi, 0, "Loopback Clip"));
            // Freeing from the callback is refused with a log line. The next record checks that
            // the instance still answers with its state and a boost of 0.
            kvn_freeSDKInstance(id);
            record("alive after free", kvn_connectionStatus(id) == eDisconnected && kvn_getGlobalIntensityBoost(id) == 0
                                           ? 0
                                           : -1);
            // Setting the callback again from inside it answers 0.
            record("set callback", kvn_setConnectionCallback(id, &Reentrant::callback, user));
            ++self.disconnected;
        }
    }

    // Returns a copy under the lock, so the test compares answers without racing the callback
    // thread.
    std::vector<std::pair<std::string, int>> taken()
    {
        std::lock_guard guard(lock);
        return answers;
    }
};

} // namespace

// The connection callback calls into the library, with host rendering and
// with the legacy back-end: what would wait for the callback's own thread is
// refused, the rest is served; the instance is whole afterwards and connects
// again.
TEST_F(Misuse, ACallbackThatCallsBackIntoTheLibrary)
{
    // Runs once with host rendering and once with the legacy back-end. The legacy run uses a new
    // instance, with the back-end chosen before any connection.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy back-end" : "host rendering");
        if (legacy) {
            kvn_freeSDKInstance(sdk);
            sdk = kvn_createSDKInstance("");
            kvn_exp_enableLegacyBackend(sdk, true);
        }
        LogCapture::clear();
        callingBack(legacy);
    }
}

// Replaces the fixture's recording callback with Reentrant, then connects once and waits for the
// callback's eDisconnected pass. Reentrant lives on this function's stack.
void Misuse::callingBack(bool legacy)
{
    Reentrant reentrant;
    reentrant.legacy = legacy;
    reentrant.sdk = sdk;
    reentrant.pattern = kvn_loadPatternFromJSON(sdk, patternOn(1, 0).c_str());
    ASSERT_GE(reentrant.pattern, 0);
    kvn_setConnectionCallback(sdk, &Reentrant::callback, &reentrant);
    ASSERT_EQ(kvn_connectDevice(sdk, eWifi, kSerial), 0);
    // The eDisconnected pass comes only after the callback's own disconnect, hence the longer 10 s
    // limit.
    ASSERT_TRUE(waitFor([&] { return reentrant.disconnected == 1; }, 10s));

    // Listed in the order the callback records its answers: the eConnected pass first, then the
    // eDisconnected pass.
    const std::vector<std::pair<std::string, int>> expected = {
        {"status", eConnected},     {"scan", eAlreadyConnected},    {"connect", 0},
        {"play", 0},                {"serial", 0},                  {"disconnect", 0},
        {"other back-end", 0},      {"audio", eProcessRunning},     {"ash", eProcessRunning},
        {"alive after free", 0},    {"set callback", 0},
    };
    EXPECT_EQ(reentrant.taken(), expected);
    // The refusal names the instance id that was passed to kvn_freeSDKInstance.
    EXPECT_TRUE(LogCapture::has("Korvane", "Cannot free instance " + std::to_string(sdk) + " from its connection callback."));
    EXPECT_TRUE(LogCapture::has("Korvane", "Cannot change back-end from the connection callback."));

    // Whole afterwards: connects again (its callback now disconnects at once).
    EXPECT_EQ(kvn_exp_setAshPreset(sdk, 1), eAshError); // the back-end is unchanged
    // A second connect works because the free and the back-end change were refused. The callback
    // runs its calls again, so both counters reach 2.
    ASSERT_EQ(kvn_connectDevice(sdk, eWifi, kSerial), 0);
    ASSERT_TRUE(waitFor([&] { return reentrant.disconnected == 2; }, 10s));
    EXPECT_EQ(reentrant.connected, 2);
}

// An audio output asked for with settings out of any sensible range: each
// either connects and disconnects cleanly or is refused with an error, in
// the return code or in the callback; nothing hangs.
TEST_F(Misuse, AudioSettingsOutOfRange)
{
    struct Case {
        const char* what;
        std::function<void(kvn_audio_settings_t&)> change;
    };
    const std::vector<Case> cases = {
        {"latency NaN", [](auto& a) { a.suggestedOutputLatency = kNaN; }},
        {"latency inf", [](auto& a) { a.suggestedOutputLatency = kInf; }},
        {"latency 1e30", [](auto& a) { a.suggestedOutputLatency = 1e30f; }},
        {"rate 0", [](auto& a) { a.sampleRate = 0; }},
        {"rate 1", [](auto& a) { a.sampleRate = 1; }},
        {"rate max", [](auto& a) { a.sampleRate = UINT32_MAX; }},
        {"buffer max", [](auto& a) { a.bufferSize = UINT32_MAX; }},
        {"buffer 65537", [](auto& a) { a.bufferSize = 65537; }},
        {"channels max", [](auto& a) { a.nbStreamChannels = INT32_MAX; }},
        {"channels min", [](auto& a) { a.nbStreamChannels = INT32_MIN; }},
        {"null name and API", [](auto& a) { a.deviceName = nullptr; a.audioAPI = nullptr; }},
    };
    for (const auto& c : cases) {
        kvn_audio_settings_t audio;
        kvn_exp_defaultAudioSettings(&audio);
        // The device name is set before the change, so the null-name case can override it.
        audio.deviceName = "Korvane Audio-20ch";
        c.change(audio);
        const std::size_t before = calls.count();
        const int result = kvn_exp_connectAudio(sdk, eCustomDevice, audio);
        // Only a buffer above 65536 is required to be refused in the return code; the other
        // settings may go either way.
        if (audio.bufferSize > 65536) {
            EXPECT_EQ(result, eInvalidParam) << c.what;
        }
        // A refusal in the return code must be a negative code and leave the instance
        // disconnected.
        if (result != 0) {
            EXPECT_LT(result, 0) << c.what;
            EXPECT_EQ(kvn_connectionStatus(sdk), eDisconnected) << c.what;
            continue;
        }
        const auto first = calls.wait(before + 1);
        // -100 is what the wait yields when no callback arrives.
        ASSERT_NE(first[0], -100) << c.what << ": no callback";
        // When the output connected, it is held 100 ms and then disconnected, which must bring an
        // eDisconnected callback. Otherwise, the callback's refusal must carry an error.
        if (first[0] == eConnected) {
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(kvn_disconnectDevice(sdk), 0) << c.what;
            EXPECT_EQ(calls.wait(before + 2)[0], eDisconnected) << c.what;
        } else {
            EXPECT_NE(first[1], eNoError) << c.what << ": refused without an error";
        }
        // The next case's connect would answer eAlreadyConnected while a connection still stands,
        // so this waits for a full disconnect first.
        ASSERT_TRUE(waitFor([&] { return kvn_connectionStatus(sdk) == eDisconnected; })) << c.what;
    }
}

// The query functions of the experimental interface with null pointers:
// refused with eInvalidParam, nothing written.
TEST_F(Misuse, QueriesWithNullPointers)
{
    // Sentinels: nullptr lists and -5 values must read the same after every call, which shows
    // nothing was written.
    const char** names = nullptr;
    int count = -5;
    uint32_t* rates = nullptr;
    int channels = -5;
    float low = -5.0f;
    float high = -5.0f;
    // The calls run in order while the vector is built, each with exactly one required pointer
    // null.
    const std::vector<std::pair<const char*, int>> answers = {
        {"presets, no names", kvn_exp_listAshPresets(nullptr, &count)},
        {"presets, no count", kvn_exp_listAshPresets(&names, nullptr)},
        {"outputs, no names", kvn_exp_getOutputDevicesNames(nullptr, &count)},
        {"outputs, no count", kvn_exp_getOutputDevicesNames(&names, nullptr)},
        {"loopbacks, no names", kvn_exp_getLoopbackDevicesNames(nullptr, &count)},
        {"loopbacks, no count", kvn_exp_getLoopbackDevicesNames(&names, nullptr)},
        {"APIs, no output", kvn_exp_getOutputDeviceAPIs(nullptr, &names, &count)},
        {"APIs, no list", kvn_exp_getOutputDeviceAPIs("Korvane Audio-20ch", nullptr, &count)},
        {"APIs, no count", kvn_exp_getOutputDeviceAPIs("Korvane Audio-20ch", &names, nullptr)},
        {"info, no output", kvn_exp_getOutputDeviceInfo(nullptr, "ALSA", &channels, &low, &high)},
        {"info, no API", kvn_exp_getOutputDeviceInfo("Korvane Audio-20ch", nullptr, &channels, &low, &high)},
        {"info, no channels", kvn_exp_getOutputDeviceInfo("Korvane Audio-20ch", "ALSA", nullptr, &low, &high)},
        {"info, no latency", kvn_exp_getOutputDeviceInfo("Korvane Audio-20ch", "ALSA", &channels, &low, nullptr)},
        {"rates, no output", kvn_exp_getSupportedStandardSampleRates(nullptr, "ALSA", &rates, &count)},
        {"rates, no API", kvn_exp_getSupportedStandardSampleRates("Korvane Audio-20ch", nullptr, &rates, &count)},
        {"rates, no list", kvn_exp_getSupportedStandardSampleRates("Korvane Audio-20ch", "ALSA", nullptr, &count)},
        {"rates, no count", kvn_exp_getSupportedStandardSampleRates("Korvane Audio-20ch", "ALSA", &rates, nullptr)},
    };
    for (const auto& [what, code] : answers)
        EXPECT_EQ(code, eInvalidParam) << what;
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(rates, nullptr);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(channels, -5);
    EXPECT_EQ(low, -5.0f);
}
