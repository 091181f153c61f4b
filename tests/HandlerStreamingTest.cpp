#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "handlers/HandlerStreaming.h"
#include "handlers/SerializedContext.h"
#include "support/FakeHidapi.h"
#include "support/LogCapture.h"

namespace {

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
// the same moment: whatever the timing, exactly one of them starts, and the
// other is refused as a connection already under way. (Deciding in two steps,
// a check and then the state change, let both start.)
TEST(HandlerStreaming, RacedAudioAndDeviceConnectionsStartExactlyOne)
{
    LogCapture::install();
    // Another vest on USB, slow to tell its serial number: a device
    // connection stays under way for a while, then fails.
    FakeHidapi::reset();
    korvane::emulator::VestCore other({.serialNumber = 8});
    other.addFault({.type = korvane::emulator::FaultType::Late, .command = 0x08, .delay = std::chrono::milliseconds(20)});
    FakeHidapi::addDevice("/dev/hidraw0", &other);
    SerializedContext context;
    HandlerStreaming handler(&context);
    kvn_audio_settings_t settings{};
    settings.deviceName = "no such output"; // the audio connection ends soon too
    settings.audioAPI = "any_API";
    settings.sampleRate = 48000;
    settings.bufferSize = 256;
    settings.nbStreamChannels = 20;

    // Both requests leave together; the window between a check and a state
    // change is narrow, so the rounds are many.
    constexpr int kRounds = 50;
    int deviceWins = 0;
    for (int round = 0; round < kRounds; ++round) {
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

        ASSERT_EQ((device == 0) + (audio == 0), 1) << "round " << round << ": " << device << ", " << audio;
        EXPECT_EQ(device == 0 ? audio : device, eProcessRunning) << "round " << round;
        deviceWins += device == 0;
        ASSERT_TRUE(waitDisconnected(handler)) << "round " << round;
    }
    RecordProperty("deviceWins", deviceWins);
}
