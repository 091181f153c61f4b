/*
 * Tests the KorvaneSDK facade against FakeHandler back-ends. The fixture's factory creates these
 * back-ends and records each one, so a test can inspect the current back-end and every one made
 * before it. The tests cover the log line each command writes, the bounds playEffect checks before
 * reaching the back-end, and the boost-to-percent conversion. They also cover the pattern texts
 * kept in the shared context, when the back-end may be replaced, and the experimental entry
 * points. LogCapture collects the SDK's log records and is cleared after construction, so only a
 * test's own calls are seen.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "api/KorvaneSDK.h"
#include "support/FakeHandler.h"
#include "support/LogCapture.h"

namespace {

// A facade whose back-ends are FakeHandlers; the test keeps a view of each.
class KorvaneSDKTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture::install();
        // The factory receives the back-end type as an int and the context the facade hands over.
        // It keeps a non-owning pointer in created, in creation order, and gives ownership to the
        // facade, so created.size() counts the back-ends built so far.
        sdk = std::make_unique<KorvaneSDK>("", [this](int type, SerializedContext* context) {
            auto handler = std::make_unique<FakeHandler>(static_cast<IHandler::HandlerType>(type), context);
            created.push_back(handler.get());
            return handler;
        });
        // Clearing after construction keeps the constructor's own log lines out of every later
        // search.
        LogCapture::clear();
    }

    // The downcast holds because the factory above builds FakeHandler objects only.
    FakeHandler& current() { return static_cast<FakeHandler&>(sdk->handler()); }

    // Starting from the library's defaults lets each test change only the fields it names.
    static kvn_effect_properties_t defaults()
    {
        kvn_effect_properties_t p;
        kvn_defaultEffectProperties(&p);
        return p;
    }

    std::vector<FakeHandler*> created;
    std::unique_ptr<KorvaneSDK> sdk;
};

} // namespace

TEST_F(KorvaneSDKTest, StartsWithTheStreamingBackEnd)
{
    // The constructor builds exactly one back-end before any command is issued.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(current().getHandlerType(), IHandler::eHandlerStreaming);
}

TEST_F(KorvaneSDKTest, EveryCommandWritesItsLine)
{
    kvn_effect_properties_t p = defaults();
    p.height = 0.25f;
    p.heading = 90;
    p.overridePatternBoost = true;
    p.effectBoost = -20;
    p.upDownAddition = true;

    // In the expected lines below, eWifi is logged as 3 and eUsb as 2; finishScan completes the
    // fake's scan before connect is issued.
    sdk->scanDevices(eWifi);
    current().finishScan();
    // The id 4000000000 is above INT_MAX, so the log must print it as unsigned for the line to
    // match.
    sdk->connect(eUsb, 4000000000u);
    sdk->setAccumulationWindowToPattern(1, 2, 0.1f, 3);
    sdk->playEffect(7, p);
    sdk->stopEffect(3, 1.5f);
    sdk->setGlobalIntensityBoost(-40);
    sdk->unloadPattern(9);
    sdk->getPatternIntensityBoost(4);

    // The playEffect line shows the defaults (priority 5, volume 100, speed 1 and so on) beside
    // the five fields set above, with each bool printed as 0 or 1.
    const char* expected[] = {
        "Command: scanDevices(3)",
        "Command: connect(2, 4000000000)",
        "Command: setAccumulation(mainID: 1, fallbackID: 2, timeWin: 0.1, maxAcc: 3)",
        "Command: playEffect(ID: 7, pr : 5, vol: 100, spd: 1, rpc: 1, rpd: 0, pat: 0, md: 0, boost: -20, "
        "override: 1, height: 0.25, head: 90, tilt: 0, frInv: 0, upInv: 0, riInv: 0, frAdd: 0, upAdd: 1, riAdd: 0)",
        "Command: stopEffect(ID: 3, fadeTime: 1.5)",
        "Command: setGlobalIntensityBoost(boost: -40)",
        "Command: unloadPattern(ID: 9)",
        "Command: getPatternBoost(ID: 4)",
    };
    auto records = LogCapture::records();
    // Each line must be found under the Korvane tag, equal the whole message and be logged at info
    // level.
    for (const char* line : expected) {
        const LogRecord* r = LogCapture::find(records, "Korvane", line);
        ASSERT_NE(r, nullptr) << line;
        EXPECT_EQ(r->message, line);
        EXPECT_EQ(r->level, eLogInfo);
    }
}

TEST_F(KorvaneSDKTest, PlayPropertyBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case changes one field of the defaults and says whether playEffect may pass it on; the
    // pairs straddle each bound, for example speed 0.01 passes and 0.0099 is refused.
    const struct {
        const char* what;
        void (*change)(kvn_effect_properties_t&, float);
        float value;
        bool accepted;
    } cases[] = {
        {"priority 0", [](auto& p, float) { p.priority = 0; }, 0, false},
        {"priority 1", [](auto& p, float) { p.priority = 1; }, 0, true},
        {"priority 10", [](auto& p, float) { p.priority = 10; }, 0, true},
        {"priority 11", [](auto& p, float) { p.priority = 11; }, 0, false},
        {"speed", [](auto& p, float v) { p.speed = v; }, 0.01f, true},
        {"speed", [](auto& p, float v) { p.speed = v; }, 0.0099f, false},
        {"speed", [](auto& p, float v) { p.speed = v; }, 100.0f, true},
        {"speed", [](auto& p, float v) { p.speed = v; }, 100.01f, false},
        {"volume", [](auto& p, float v) { p.volume = v; }, 0.0f, true},
        {"volume", [](auto& p, float v) { p.volume = v; }, -0.001f, false},
        {"volume", [](auto& p, float v) { p.volume = v; }, 250.0f, true},
        {"volume", [](auto& p, float v) { p.volume = v; }, 250.1f, false},
        {"boost 500 without override", [](auto& p, float) { p.effectBoost = 500; }, 0, true},
        {"boost 500 with override",
         [](auto& p, float) {
             // A boost of 500 passes when overridePatternBoost is false and is refused when it is
             // true, so the boost is only bounded, from -100, when the flag is set.
             p.effectBoost = 500;
             p.overridePatternBoost = true;
         },
         0, false},
        {"boost -100 with override",
         [](auto& p, float) {
             p.effectBoost = -100;
             p.overridePatternBoost = true;
         },
         0, true},
        {"boost -101 with override",
         [](auto& p, float) {
             p.effectBoost = -101;
             p.overridePatternBoost = true;
         },
         0, false},
        // NaN slips through every comparison: refused explicitly.
        {"volume NaN", [](auto& p, float v) { p.volume = v; }, nan, false},
        {"speed NaN", [](auto& p, float v) { p.speed = v; }, nan, false},
        {"playAtTime NaN", [](auto& p, float v) { p.playAtTime = v; }, nan, false},
        {"heading NaN", [](auto& p, float v) { p.heading = v; }, nan, false},
        {"maxDuration NaN", [](auto& p, float v) { p.maxDuration = v; }, nan, false},
    };
    // Calls and log are cleared per case, so the checks see this playEffect only.
    for (const auto& c : cases) {
        kvn_effect_properties_t p = defaults();
        c.change(p, c.value);
        current().calls.clear();
        LogCapture::clear();
        const int result = sdk->playEffect(1, p);
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.value));
        if (c.accepted) {
            // The accepted result 42 comes from the fake's play; a refusal must return
            // eInvalidParam, reach no back-end call and log the bound message.
            EXPECT_EQ(result, 42);
            EXPECT_EQ(current().calls, std::vector<std::string>{"play"});
        } else {
            EXPECT_EQ(result, eInvalidParam);
            EXPECT_TRUE(current().calls.empty());
            EXPECT_TRUE(LogCapture::has("Korvane", "Invalid parameter: one of the parameter is out of bound."));
        }
    }
}

TEST_F(KorvaneSDKTest, PlayHandsACopyOfThePropertiesToTheBackEnd)
{
    kvn_effect_properties_t p = defaults();
    p.volume = 37.5f;
    p.rightLeftInversion = true;
    EXPECT_EQ(sdk->playEffect(3, p), 42);
    // The back-end receives the values set here, not the defaults.
    EXPECT_EQ(current().lastProperties.volume, 37.5f);
    EXPECT_TRUE(current().lastProperties.rightLeftInversion);
}

TEST(KorvaneSDKBoost, ConversionsBothWays)
{
    const struct {
        // In both directions 0 maps to 0, the sign is kept and ±100 are fixed points; in between
        // the scale is not linear: 50 maps to 10 and 75 to 31.
        int boost, percent;
    } toPercent[] = {{100, 100}, {50, 10}, {1, 1}, {0, 0}, {-1, -1}, {-50, -10}, {-100, -100}, {75, 31}, {20, 2},
                     // Beyond the range the percent stays at 100: 150 would give 1000, and
                     // far beyond more than an int holds.
                     {150, 100}, {-150, -100}, {INT_MAX, 100}, {INT_MIN, -100}};
    for (const auto& c : toPercent)
        EXPECT_EQ(KorvaneSDK::boostToPercent(c.boost), c.percent) << c.boost;

    const struct {
        int percent, boost;
    } toBoost[] = {{100, 100}, {10, 50}, {1, 0}, {0, 0}, {-10, -50}, {-100, -100}, {31, 74}, {2, 15}};
    for (const auto& c : toBoost)
        EXPECT_EQ(KorvaneSDK::percentToBoost(c.percent), c.boost) << c.percent;
}

TEST_F(KorvaneSDKTest, GlobalBoostGoesThroughThePercentScale)
{
    sdk->setGlobalIntensityBoost(50);
    // The handler stores the percent value, 10 for a boost of 50, and the getter converts it back
    // to 50.
    EXPECT_EQ(current().storedPercent, 10);
    EXPECT_EQ(sdk->getGlobalIntensityBoost(), 50);
    sdk->setGlobalIntensityBoost(-100);
    EXPECT_EQ(current().storedPercent, -100);
    EXPECT_EQ(sdk->getGlobalIntensityBoost(), -100);
    // The pattern boost is passed through unconverted.
    EXPECT_EQ(sdk->getPatternIntensityBoost(4), 40);
}

TEST_F(KorvaneSDKTest, PatternTextsFollowLoadsAndUnloads)
{
    // Pattern ids are handed out from 0 in load order, so the four loads get 0 to 3.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(sdk->loadPatternFromJSON(("{\"n\":" + std::to_string(i) + "}").c_str()), i);
    // With failLoads set, the fake refuses the text with eCoreInvalidKvx, while a null text yields
    // eInvalidParam instead.
    current().failLoads = true;
    EXPECT_EQ(sdk->loadPatternFromJSON("{bad"), eCoreInvalidKvx);
    EXPECT_EQ(sdk->loadPatternFromJSON(nullptr), eInvalidParam);

    EXPECT_EQ(sdk->unloadPattern(3), 0);
    // Unloading the same id twice reports it as no longer allocated.
    EXPECT_EQ(sdk->unloadPattern(3), eCorePatternNotAllocated);

    // The context now holds patterns 0..2 only: a new back-end would reload exactly those.
    sdk->ExperimentalAPI().enableLegacyBackend(true);
    // With the legacy back-end enabled, this scan builds a second handler from the same context.
    sdk->scanDevices(eUsb);
    std::map<int, std::string> patterns;
    ASSERT_EQ(created.size(), 2u);
    // The scan is finished before the context is read; neither failed load left an entry, and the
    // unloaded id 3 is gone.
    created[1]->finishScan();
    created[1]->context()->copyMap(patterns);
    EXPECT_EQ(patterns, (std::map<int, std::string>{{0, "{\"n\":0}"}, {1, "{\"n\":1}"}, {2, "{\"n\":2}"}}));
}

TEST_F(KorvaneSDKTest, BackEndChangesOnlyWhileDisconnected)
{
    sdk->ExperimentalAPI().enableLegacyBackend(true);

    // While connected, both scan and connect are refused, the message is logged, no handler is
    // built and the fake receives no call.
    current().setConnectionState(eConnected);
    EXPECT_EQ(sdk->scanDevices(eUsb), eAlreadyConnected);
    EXPECT_EQ(sdk->connect(eUsb, 0), eAlreadyConnected);
    EXPECT_TRUE(LogCapture::has("Korvane", "A device is already connected."));
    EXPECT_EQ(created.size(), 1u);
    EXPECT_TRUE(current().calls.empty());

    current().setConnectionState(eDisconnected);
    // Once disconnected, the scan replaces the streaming back-end with a commands one and forwards
    // eUsb as 2.
    EXPECT_EQ(sdk->scanDevices(eUsb), 0);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(current().getHandlerType(), IHandler::eHandlerCommands);
    EXPECT_EQ(current().calls, std::vector<std::string>{"scan:2"});
    current().finishScan();

    // Same type wanted again: the handler is kept.
    EXPECT_EQ(sdk->connect(eUsb, 12), 0);
    EXPECT_EQ(created.size(), 2u);
    // A disconnection is reported through the handler before the next switch, since the back-end
    // may change only while disconnected.
    current().triggerCallback(eDisconnected, eDeviceNotReachable, 12);

    sdk->ExperimentalAPI().enableLegacyBackend(false);
    // With the legacy back-end turned off, the next connect builds a third handler, a streaming
    // one again.
    EXPECT_EQ(sdk->connect(eWifi, 12), 0);
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(current().getHandlerType(), IHandler::eHandlerStreaming);
}

TEST_F(KorvaneSDKTest, TheConnectionCallbackSurvivesABackEndChange)
{
    // A captureless lambda converts to the plain callback pointer, so the counter is reached
    // through userData rather than a capture.
    static int calls = 0;
    auto callback = [](kvn_connection_state_t, kvn_error_t, uint32_t, void* userData) {
        ++*static_cast<int*>(userData);
    };
    sdk->setConnectionCallback(callback, &calls);
    sdk->ExperimentalAPI().enableLegacyBackend(true);
    // connect replaces the back-end the callback was set on; a callback fired by the new back-end
    // must still reach it.
    sdk->connect(eUsb, 1);
    ASSERT_EQ(created.size(), 2u);
    current().triggerCallback(eDisconnected, eDeviceNotReachable, 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(KorvaneSDKTest, ExperimentalAshSettingsOnTheStreamingBackEnd)
{
    auto view = sdk->ExperimentalAPI();
    // Presets 4 and -1 are out of range, while 1 is in range but the streaming back-end answers
    // eAshError; the getters give 0 there.
    EXPECT_EQ(view.setAshPreset(4), eInvalidParam);
    EXPECT_EQ(view.setAshPreset(-1), eInvalidParam);
    EXPECT_EQ(view.setAshPreset(1), eAshError);
    EXPECT_EQ(view.getAshVolume(), 0.0f);
    EXPECT_EQ(view.getAshPreset(), 0);

    current().setConnectionState(eConnected);
    kvn_audio_settings_t settings{};
    // Audio and ash connections are both refused while connected, and no new back-end is built.
    EXPECT_EQ(view.connectAudio(eCustomDevice, settings), eAlreadyConnected);
    EXPECT_EQ(view.connectAsh(eUsb, 0, nullptr), eAlreadyConnected);
    EXPECT_EQ(created.size(), 1u);
    // The fake is left disconnected again at the end of the test.
    current().setConnectionState(eDisconnected);
}

TEST(ExperimentalDeviceNames, RecognisesTheMakersAudioDevices)
{
    // Case and the separator between VTX, MK and the numeral vary among the names that must match,
    // while VTX MK with no numeral and vtxmk must not match.
    for (const char* name : {"VTX MK I", "vtx-mk-ii", "My Korvane output", "VTX_MK.V"})
        EXPECT_TRUE(std::regex_search(name, ExperimentalKorvaneSDK::m_dev_name_rx)) << name;
    for (const char* name : {"Built-in Audio", "VTX MK", "vtxmk"})
        EXPECT_FALSE(std::regex_search(name, ExperimentalKorvaneSDK::m_dev_name_rx)) << name;
}
