#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/Logger.h"
#include "handlers/HandlerStreaming.h"
#include "handlers/SerializedContext.h"
#include "support/FakeHidapi.h"
#include "support/LogCapture.h"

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

} // namespace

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
