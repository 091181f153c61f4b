#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "core/Logger.h"
#include "handlers/HandlerStreaming.h"
#include "handlers/SerializedContext.h"
#include "quenra-core/src/result.h"
#include "support/FakeHidapi.h"
#include "support/LogCapture.h"
#include "support/PatternDocuments.h"

namespace {

// Holds every routine at its start, where it reloads the context's patterns
// and logs that one cannot be reloaded, until the gate opens: a connection
// accepted first is then surely still under way when the other is decided.
std::atomic<bool> g_gateOpen{true};

void gateAtReload(kvn_log_level_t, const char*, const char* message)
{
    if (std::strncmp(message, "Unable to reload pattern ID", 27) != 0)
        return;
    while (!g_gateOpen.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool waitDisconnected(IHandler& handler)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handler.connectionStatus() != eDisconnected) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The lock the streaming thread renders under, held by a test.
class OpenHandler : public HandlerStreaming {
public:
    using HandlerStreaming::HandlerStreaming;
    std::mutex& renderLock() { return m_lock; }
};

// A machine up for one second: the accumulation windows' clock near its epoch.
class JustBootedHandler : public HandlerStreaming {
public:
    using HandlerStreaming::HandlerStreaming;
    std::chrono::steady_clock::time_point now() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(1));
    }
};

} // namespace

// A window opens at the main pattern's first play, whatever the clock read
// before: the first play is the main pattern, the next two (the maximum)
// the fallback, and the fourth is ignored.
TEST(HandlerStreaming, AccumulationWindowOpensAtTheFirstPlayOnAJustBootedMachine)
{
    SerializedContext context;
    JustBootedHandler handler(&context);
    const int main = handler.loadPatternFromJSON(PatternDocuments::pattern({PatternDocuments::Sample{}}));
    const int fallback = handler.loadPatternFromJSON(PatternDocuments::pattern({PatternDocuments::Sample{}}));
    ASSERT_GE(fallback, 0);
    ASSERT_EQ(handler.setAccumulationWindowToPattern(main, fallback, 30.0f, 2), 0);
    kvn_effect_properties_t properties{};
    properties.volume = 100.0f;
    properties.speed = 1.0f;
    for (int play = 1; play <= 3; ++play)
        EXPECT_GE(handler.playEffect(main, properties), 0) << "play " << play;
    EXPECT_EQ(handler.playEffect(main, properties), ePlayIgnored);
}

// A play is built and queued without the lock the streaming thread renders
// under: it returns while a render holds that lock. Every later call sees
// the queued plays: their states, a stop, a stop of them all.
TEST(HandlerStreaming, APlayDoesNotWaitForARender)
{
    SerializedContext context;
    OpenHandler handler(&context);
    PatternDocuments::Sample endless;
    endless.repeatCount = 0;
    const int pattern = handler.loadPatternFromJSON(PatternDocuments::pattern({endless}));
    ASSERT_GE(pattern, 0);
    kvn_effect_properties_t properties{};
    properties.priority = 5;
    properties.volume = 100.0f;
    properties.speed = 1.0f;

    int first = -1;
    int second = -1;
    {
        std::lock_guard rendering(handler.renderLock());
        auto plays = std::async(std::launch::async, [&] {
            first = handler.playEffect(pattern, properties);
            second = handler.playEffect(pattern, properties);
            return handler.playEffect(pattern + 1, properties);
        });
        ASSERT_EQ(plays.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the plays waited for the render";
        EXPECT_EQ(plays.get(), qnc::eCorePatternNotAllocated);
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(handler.effectState(first), eEffectPlaying);
    EXPECT_EQ(handler.stopEffect(first, 0.0f), 0);
    EXPECT_EQ(handler.effectState(first), eEffectNotPlaying);

    const int third = handler.playEffect(pattern, properties);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(handler.stopAll(), 0);
    EXPECT_EQ(handler.effectState(second), eEffectNotPlaying);
    EXPECT_EQ(handler.effectState(third), eEffectNotPlaying);
}

// An audio connection and a device connection asked for from two threads at
// the same moment: exactly one of them starts, and the other is refused as a
// connection already under way. (Deciding in two steps, a check and then the
// state change, let both start when the other slipped in between.)
TEST(HandlerStreaming, RacedAudioAndDeviceConnectionsStartExactlyOne)
{
    FakeHidapi::reset(); // no vest on USB: a device connection, once let go, fails at once
    SerializedContext context;
    context.addToMap(0, "not a pattern"); // every routine stops at the gate
    HandlerStreaming handler(&context);
    kvn_audio_settings_t settings{};
    settings.deviceName = "no such output"; // an audio connection, once let go, fails soon too
    settings.audioAPI = "any_API";
    settings.sampleRate = 48000;
    settings.bufferSize = 256;
    settings.nbStreamChannels = 20;
    Logger::setLogCallback(&gateAtReload);

    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        g_gateOpen = false;
        std::atomic<int> arrived{0};
        int device = 1;
        int audio = 1;
        auto together = [&arrived] {
            ++arrived;
            while (arrived.load() < 2) {
            }
        };
        std::thread first([&] {
            together();
            device = handler.connectDevice(eUsb, 7);
        });
        std::thread second([&] {
            together();
            audio = handler.connectAudio(eCustomDevice, settings);
        });
        first.join();
        second.join();
        g_gateOpen = true;

        EXPECT_EQ((device == 0) + (audio == 0), 1) << "round " << round << ": " << device << ", " << audio;
        EXPECT_EQ(device == 0 ? audio : device, eProcessRunning) << "round " << round;
        ASSERT_TRUE(waitDisconnected(handler)) << "round " << round;
    }
    LogCapture::install();
}
