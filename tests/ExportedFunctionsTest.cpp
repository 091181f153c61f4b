// The exported functions, called in-process: registry, unknown ids, string
// buffers and records. Instances here run the back-ends this build has.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDKExperimental.h>
#include "core/Error.h"
#include "support/LogCapture.h"
#include "support/PatternDocuments.h"

namespace {

// Each test installs the log capture first, so it can inspect what the library logged during that
// test.
class ExportedFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::install(); }
};

// No instance gets this id in this process: ids rise by one per creation, and these tests create
// far fewer than a million.
constexpr int kNeverCreated = 1'000'000;

} // namespace

// Ids come from a counter. A freed id stays dead, and the next creation takes the id after the
// highest one handed out, not the freed one.
TEST_F(ExportedFunctionsTest, IdsGrowAndAreNeverReused)
{
    // Both an empty text and a null pointer are accepted as the creation argument.
    const int a = kvn_createSDKInstance("");
    const int b = kvn_createSDKInstance(nullptr);
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);

    kvn_freeSDKInstance(a);
    // A freed id answers like any unknown id.
    EXPECT_EQ(kvn_scanDevices(a, eAutodetect), eNoInstance);
    kvn_freeSDKInstance(a); // twice: ignored
    // Freeing an id that never existed must also return quietly.
    kvn_freeSDKInstance(kNeverCreated);

    const int c = kvn_createSDKInstance("");
    // With a at 0 and b at 1, the freed 0 is not handed out again, so c is 2.
    EXPECT_EQ(c, b + 1);
    // A live instance with no scan started reads 0.
    EXPECT_EQ(kvn_scanStatus(b), 0);
    kvn_freeSDKInstance(b);
    kvn_freeSDKInstance(c);
}

// Every entry point given an unknown id refuses with eNoInstance or returns a neutral value, and
// none of them writes a log record.
TEST_F(ExportedFunctionsTest, UnknownIdsAnswerWithoutLogging)
{
    const int id = kNeverCreated;
    // The records hold valid defaults, so the id is the only thing wrong with each call.
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    kvn_audio_settings_t audio;
    kvn_exp_defaultAudioSettings(&audio);

    // A braced list runs the calls left to right, all of them before any check.
    const int codes[] = {
        kvn_scanDevices(id, eUsb),
        kvn_scanStatus(id),
        kvn_connectDevice(id, eUsb, 0),
        kvn_disconnectDevice(id),
        kvn_setConnectionCallback(id, nullptr, nullptr),
        kvn_getGlobalIntensityBoost(id),
        kvn_setGlobalIntensityBoost(id, 10),
        kvn_loadPatternFromJSON(id, "{}"),
        kvn_unloadPattern(id, 0),
        kvn_setAccumulationWindowToPattern(id, 0, 1, 1.0f, 2),
        kvn_eraseAccumulationWindowToPattern(id, 0),
        kvn_playEffect(id, 0, props),
        kvn_stopEffect(id, 0, 0.0f),
        kvn_pauseAll(id),
        kvn_resumeAll(id),
        kvn_stopAll(id),
        kvn_exp_connectAudio(id, eCustomDevice, audio),
        kvn_exp_connectAsh(id, eUsb, 0, nullptr),
        kvn_exp_connectAshAudio(id, eCustomDevice, nullptr, audio),
        kvn_exp_setAshVolume(id, 1.0f),
        kvn_exp_setAshPreset(id, 1),
        kvn_exp_getAshPreset(id),
    };
    for (int code : codes)
        EXPECT_EQ(code, eNoInstance);

    // Calls that return a state, a value or a pointer instead of a code report a neutral one.
    EXPECT_EQ(kvn_connectionStatus(id), eDisconnected);
    EXPECT_EQ(kvn_effectState(id, 0), eEffectNotPlaying);
    EXPECT_EQ(kvn_getKorvaneType(id), eDeviceTypeUnknown);
    EXPECT_EQ(kvn_getKorvaneSerialNumber(id), 0xFFFFFFFFu);
    EXPECT_EQ(kvn_getFirstScannedDevice(id), nullptr);
    EXPECT_EQ(kvn_getPatternIntensityBoost(id, 0), 0);
    EXPECT_EQ(kvn_exp_getAshVolume(id), -9.0f);
    // These return nothing, so they must simply do nothing.
    kvn_exp_enableLegacyBackend(id, true);
    kvn_exp_setEffectVolume(id, 0, 50.0f);
    kvn_exp_setEffectSpeed(id, 0, 2.0f);
    // The capture installed in SetUp would hold a record written by any of the calls above.
    EXPECT_TRUE(LogCapture::records().empty());
}

TEST_F(ExportedFunctionsTest, StringBuffersKeepTheirLastContentForUnknownIds)
{
    // A fresh instance has no device, so both texts read noDeviceConnected.
    const int id = kvn_createSDKInstance("");
    EXPECT_STREQ(kvn_getKorvaneVersion(id), "noDeviceConnected");
    EXPECT_STREQ(kvn_getKorvaneSerialNumberAsString(id), "noDeviceConnected");
    // The same library-owned buffer is returned for an unknown id.
    const char* version = kvn_getKorvaneVersion(id);
    // This compares pointers, not just text: the unknown id returns the same buffer, still holding
    // the last text written to it.
    EXPECT_EQ(kvn_getKorvaneVersion(kNeverCreated), version);
    EXPECT_STREQ(kvn_getSDKVersion(), "1.6.2");
    // One buffer holds the version text and every call returns it.
    EXPECT_EQ(kvn_getSDKVersion(), kvn_getSDKVersion());
    kvn_freeSDKInstance(id);
}

TEST_F(ExportedFunctionsTest, DefaultRecordsOverwriteEveryField)
{
    kvn_effect_properties_t props;
    // Every byte is set to 0xFF first, so a field the default function leaves untouched cannot
    // pass by chance as zero or false.
    std::memset(&props, 0xFF, sizeof props);
    kvn_defaultEffectProperties(&props);
    EXPECT_EQ(props.priority, 5);
    EXPECT_EQ(props.volume, 100.0f);
    EXPECT_EQ(props.speed, 1.0f);
    EXPECT_EQ(props.repeatCount, 1);
    for (float f : {props.repeatDelay, props.playAtTime, props.maxDuration, props.height, props.heading,
                    props.tilting})
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(props.effectBoost, 0);
    for (bool b : {props.overridePatternBoost, props.frontBackInversion, props.upDownInversion,
                   props.rightLeftInversion, props.frontBackAddition, props.upDownAddition, props.rightLeftAddition})
        EXPECT_FALSE(b);
    // A null record is accepted and nothing is written.
    kvn_defaultEffectProperties(nullptr);

    kvn_audio_settings_t audio;
    std::memset(&audio, 0xFF, sizeof audio);
    kvn_exp_defaultAudioSettings(&audio);
    EXPECT_STREQ(audio.deviceName, "default_output");
    EXPECT_STREQ(audio.audioAPI, "any_API");
    EXPECT_EQ(audio.sampleRate, 48000u);
    EXPECT_EQ(audio.bufferSize, 256u);
    EXPECT_EQ(audio.nbStreamChannels, -1);
    EXPECT_EQ(audio.suggestedOutputLatency, 0.0f);
    kvn_exp_defaultAudioSettings(nullptr);
}

// Null pointers are refused with eInvalidParam, both in an instance call and in the audio-device
// queries that take no instance.
TEST_F(ExportedFunctionsTest, NullArgumentsAreRefused)
{
    const int id = kvn_createSDKInstance("");
    EXPECT_EQ(kvn_loadPatternFromJSON(id, nullptr), eInvalidParam);
    EXPECT_EQ(kvn_exp_getOutputDevicesNames(nullptr, nullptr), eInvalidParam);
    EXPECT_EQ(kvn_exp_getOutputDeviceInfo("x", nullptr, nullptr, nullptr, nullptr), eInvalidParam);
    kvn_freeSDKInstance(id);
}

// The legacy back-end with no vest on the link: the scan finds nothing and
// the connection fails through the callback with the link's error.
TEST_F(ExportedFunctionsTest, LegacyBackEndWithoutAVest)
{
    // It starts as eConnected with zero calls, so the single disconnection callback shows up as a
    // change in every field.
    struct Seen {
        kvn_connection_state_t state = eConnected;
        kvn_error_t error = eNoError;
        uint32_t serial = 0;
        int calls = 0;
    } seen;
    // The lambda captures nothing, so it converts to the plain function pointer the C interface
    // takes; the Seen record travels as the user pointer.
    auto callback = [](kvn_connection_state_t state, kvn_error_t error, uint32_t serial, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->state = state;
        s->error = error;
        s->serial = serial;
        ++s->calls;
    };

    const int id = kvn_createSDKInstance("");
    // The callback is set before connecting, so the failed connection reaches it.
    kvn_setConnectionCallback(id, callback, &seen);
    kvn_exp_enableLegacyBackend(id, true);
    EXPECT_EQ(kvn_scanDevices(id, eUsb), 0);
    // Polls at most 200 times, 5 ms apart (about one second), until the scan status reads 0.
    for (int i = 0; i < 200 && kvn_scanStatus(id) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(kvn_getFirstScannedDevice(id), nullptr);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Cannot get scanned devices: no Korvane device found."));
    // Stopping with nothing playing still succeeds.
    EXPECT_EQ(kvn_stopAll(id), 0);
    EXPECT_EQ(kvn_effectState(id, 0), eEffectNotPlaying);

    // The connection call itself succeeds; its failure arrives later through the callback.
    EXPECT_EQ(kvn_connectDevice(id, eUsb, 77), 0);
    for (int i = 0; i < 200 && kvn_connectionStatus(id) != eDisconnected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kvn_freeSDKInstance(id); // joins the worker: the callback has run
    // The one failed attempt produces exactly one callback.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.state, eDisconnected);
    EXPECT_EQ(seen.error, eDeviceNotReachable);
    EXPECT_EQ(seen.serial, 0xFFFFFFFFu);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Connection routine terminated: connectionCallback called."));
}

// Every code and the ints around them read as the log names them: the texts
// come from one table.
TEST_F(ExportedFunctionsTest, ErrorTextsAreTheLogsTexts)
{
    // Both int extremes plus every code from -1000 to 1000, 2003 values in all.
    std::vector<int> codes = {INT_MIN, INT_MAX};
    for (int code = -1000; code <= 1000; ++code)
        codes.push_back(code);
    for (int code : codes)
        ASSERT_STREQ(kvn_getErrorText(code), Error::toString(code).c_str()) << code;
}

// Texts returned earlier keep their address and their content while other texts are fetched.
TEST_F(ExportedFunctionsTest, ErrorTextsStayValidAndUnchanged)
{
    const char* invalid = kvn_getErrorText(eInvalidParam);
    const char* unknown = kvn_getErrorText(12345);
    for (int code = -200; code <= 200; ++code)
        kvn_getErrorText(code);
    // Another call that returns library text, which must leave the error texts alone.
    kvn_serialNumberToString(7);
    EXPECT_EQ(kvn_getErrorText(eInvalidParam), invalid);
    EXPECT_STREQ(invalid, "Invalid parameter");
    EXPECT_EQ(kvn_getErrorText(12345), unknown);
    EXPECT_STREQ(unknown, "Unknown error");
}

// Without a stream an effect waits, and reads as playing until stopped.
TEST_F(ExportedFunctionsTest, EffectStatesOfAWaitingEffect)
{
    const int id = kvn_createSDKInstance("");
    // One track with a maxDuration of 1.0, built by the shared pattern helper.
    const int pattern = kvn_loadPatternFromJSON(id, PatternDocuments::pattern({{.maxDuration = 1.0}}).c_str());
    ASSERT_GE(pattern, 0);
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    const int effect = kvn_playEffect(id, pattern, props);
    ASSERT_GE(effect, 0);
    EXPECT_EQ(kvn_effectState(id, effect), eEffectPlaying);
    // The next id was never handed out, so it reads as not playing.
    EXPECT_EQ(kvn_effectState(id, effect + 1), eEffectNotPlaying);
    EXPECT_EQ(kvn_stopAll(id), 0);
    EXPECT_EQ(kvn_effectState(id, effect), eEffectNotPlaying);
    kvn_freeSDKInstance(id);
}

// Why a call was refused, beyond its code: a pattern's place (line and
// column from the checker korvane validate uses), a facade's warning; a
// success leaves the reason, an unknown id reads "".
TEST_F(ExportedFunctionsTest, RefusalsKeepTheirReason)
{
    // A fresh instance has no reason yet.
    const int id = kvn_createSDKInstance("");
    EXPECT_STREQ(kvn_exp_getLastRefusalReason(id), "");
    kvn_effect_properties_t loud;
    kvn_defaultEffectProperties(&loud);
    // Above the 0..250 range that the expected reason names.
    loud.volume = 300.0f;

    // Each case pairs a call with its expected code and a part of the reason it must leave.
    const struct {
        const char* name;
        std::function<int()> call;
        int code;
        const char* reason; // a part of it
    } cases[] = {
        {"missing comma", [&] { return kvn_loadPatternFromJSON(id, "{\n  \"duration\": 1\n  \"tracks\": []\n}"); },
         eCoreInvalidKvx, "line 3, column 3: syntax error while parsing object"},
        {"missing field", [&] { return kvn_loadPatternFromJSON(id, "{\"tracks\": []}"); }, eCoreInvalidKvx,
         "duration: missing (required: a number >= 0); tracks: empty: a pattern needs at least one track"},
        {"null text", [&] { return kvn_loadPatternFromJSON(id, nullptr); }, eInvalidParam, "the JSON text is null"},
        {"volume 300", [&] { return kvn_playEffect(id, 0, loud); }, eInvalidParam, "volume 300 is out of 0..250"},
        {"unknown effect", [&] { return kvn_stopEffect(id, 12345, 0.0f); }, eCoreSequenceNotAllocated,
         "Unable to stop effect ID 12345 : Core - Sequence not allocated"},
    };
    // All cases run on the same instance, so each refusal must replace the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.code);
        const std::string reason = kvn_exp_getLastRefusalReason(id);
        // This is a substring check: the reason may carry more text around the expected part.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // A missing array value fails the parse; its reason is kept to compare after a success.
    ASSERT_EQ(kvn_loadPatternFromJSON(id, "{\"duration\": 1, \"tracks\": [}"), eCoreInvalidKvx);
    const std::string refused = kvn_exp_getLastRefusalReason(id);
    const int pattern = kvn_loadPatternFromJSON(id, PatternDocuments::pattern({{}}).c_str());
    EXPECT_GE(pattern, 0);
    // A successful load must leave the earlier refusal in place.
    EXPECT_EQ(kvn_exp_getLastRefusalReason(id), refused) << "a success replaced the reason";

    kvn_freeSDKInstance(id);
    // Once freed, the id reads "" like an id that was never created.
    EXPECT_STREQ(kvn_exp_getLastRefusalReason(id), "");
    EXPECT_STREQ(kvn_exp_getLastRefusalReason(kNeverCreated), "");
}
