// The legacy command back-end against an emulated vest whose firmware plays
// the commands, reached in-process over the USB double.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>

#include <sys/socket.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "handlers/HandlerCommands.h"
#include "handlers/SerializedContext.h"
#include "support/BluetoothVestPeer.h"
#include "support/ConnectionCalls.h"
#include "support/FakeHidapi.h"
#include "support/LogCapture.h"
#include "support/PatternDocuments.h"
#include "tools/emulator/VestCore.h"
#include "transport/HidComBT.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr uint32_t kSerial = 0x00C0FFEE;
constexpr const char* kPath = "/dev/hidraw-legacy";

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A sample felt on one actuator: the steady sine, endless unless told.
PatternDocuments::Sample on(int actuator, unsigned repeatCount = 0, double timestamp = 0.0)
{
    PatternDocuments::Sample s;
    s.weights.assign(20, 0.0);
    s.weights[static_cast<std::size_t>(actuator)] = 100.0;
    s.repeatCount = repeatCount;
    s.timestamp = timestamp;
    return s;
}

// A pattern whose one play holds `slots` vest slots at once: one track per
// slot, each felt on its own actuator.
std::string holdingSlots(int slots)
{
    json tracks = json::array();
    for (int t = 0; t < slots; ++t)
        tracks.push_back({{"volume", 100}, {"samples", {PatternDocuments::sample(on(t))}}});
    return json{{"duration", 1}, {"tracks", tracks}}.dump();
}

kvn_effect_properties_t properties(int priority = 5)
{
    kvn_effect_properties_t p{};
    p.priority = priority;
    p.volume = 100.0f;
    p.speed = 1.0f;
    p.repeatCount = 1;
    return p;
}

uint64_t received(const VestCore& vest, MessageId id)
{
    const auto stats = vest.stats();
    const auto found = stats.byCommand.find(toByte(id));
    return found == stats.byCommand.end() ? 0 : found->second;
}

// The loudest sample per actuator in what the vest played after `from` blocks.
std::array<double, 20> loudest(const VestCore& vest, std::size_t from = 0)
{
    std::array<double, 20> peak{};
    const auto blocks = vest.blocks();
    for (std::size_t b = from; b < blocks.size(); ++b)
        for (std::size_t a = 0; a < blocks[b].samples.size() && a < peak.size(); ++a)
            for (double v : blocks[b].samples[a])
                peak[a] = std::max(peak[a], std::abs(v));
    return peak;
}

class HandlerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture::install();
        FakeHidapi::reset();
        FakeHidapi::addDevice(kPath, &vest);
        handler = std::make_unique<HandlerCommands>(&context);
        handler->setConnectionCallback(&ConnectionCalls::record, &calls);
    }
    void TearDown() override
    {
        handler.reset();
        FakeHidapi::reset();
    }

    void connect()
    {
        ASSERT_EQ(handler->connectDevice(eUsb, 0), 0);
        ASSERT_EQ(calls.wait(1), (ConnectionCalls::Call{eConnected, eNoError, kSerial}));
    }
    int play(const std::string& document, kvn_effect_properties_t p = properties())
    {
        const int pattern = handler->loadPatternFromJSON(document);
        EXPECT_GE(pattern, 0);
        return handler->playEffect(pattern, p);
    }
    bool stateBecomes(int effect, int state)
    {
        return eventually([&] { return handler->sequenceState(effect) == state; });
    }

    VestCore vest{VestConfig{.serialNumber = kSerial, .version = "KVN-LEGACY 0.9", .deviceType = 0x0122FFFF}};
    SerializedContext context;
    ConnectionCalls calls;
    std::unique_ptr<HandlerCommands> handler;
};

} // namespace

// What the application sets and asks for before any vest is there.
TEST_F(HandlerCommandsTest, SettingsAndRefusalsWithoutAVest)
{
    for (auto [set, stored] : std::vector<std::pair<int, int>>{{150, 100}, {-5, 0}, {42, 42}}) {
        EXPECT_EQ(handler->setGlobalSpatialOffsetPercent(set), 0);
        EXPECT_EQ(handler->getGlobalSpatialOffsetPercent(), stored) << set;
    }

    // The pattern's boost as a percent: 50 log10 of it, the sign kept.
    for (auto [boost, percent] : std::vector<std::pair<double, int>>{{0, 0}, {100, 100}, {-1000, -150}, {20, 65}}) {
        const int id = handler->loadPatternFromJSON(PatternDocuments::pattern({on(0)}, boost));
        ASSERT_GE(id, 0);
        EXPECT_EQ(handler->getPatternSpatialOffsetPercent(id), percent) << boost;
    }
    EXPECT_EQ(handler->getPatternSpatialOffsetPercent(99), 0);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Could not get pattern boost value: Pattern ID 99 not found. Zero provided."));

    // A stop asked twice before the loop takes it is refused the second time.
    const int effect = play(PatternDocuments::pattern({on(0)}));
    ASSERT_EQ(effect, 0);
    EXPECT_EQ(handler->stopEffect(effect, -1.0f), 0);
    EXPECT_EQ(handler->stopEffect(effect, 0.5f), eInvalidParam);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Effect (ID: 0) is already set to stop."));
    EXPECT_EQ(handler->stopEffect(7, 0.0f), eInvalidParam);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Effect (ID: 7) cannot be stopped as it is not found."));

    kvn_effect_properties_t p = properties();
    EXPECT_EQ(handler->playEffect(42, p), eInvalidParam);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Could not play effect: Pattern ID 42 not found."));
    EXPECT_EQ(handler->unloadPattern(42), eInvalidParam);
    EXPECT_EQ(handler->setAccumulationWindowToPattern(0, 42, 1.0f, 1), eInvalidParam);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Could not set an accumulation window: Pattern ID 42 not found."));
    EXPECT_EQ(handler->eraseAccumulationWindowToPattern(42), eInvalidParam);

    // A stop-all waiting refuses pause and resume.
    EXPECT_EQ(handler->stopAll(), 0);
    EXPECT_EQ(handler->pauseAll(), ePriorityCommandPending);
    EXPECT_EQ(handler->resumeAll(), ePriorityCommandPending);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Unable to pause all effects: A priority command is waiting to be processed"));
}

TEST_F(HandlerCommandsTest, SlotStatusDecoding)
{
    const std::array<unsigned char, 5> none{};
    handler->decodeSlotStatus(none.data());
    EXPECT_EQ(handler->slotMasks().boardReserved, 0u);
    EXPECT_EQ(handler->slotMasks().boardMuted, 0xFFFFFC00u);

    // Slot 0 reserved, slot 1 reserved and muted, slot 9 muted, slot 19 reserved.
    const std::array<unsigned char, 5> some{0b00001101, 0, 0, 0, 0b10000000 | 0b01000000};
    handler->decodeSlotStatus(some.data());
    EXPECT_EQ(handler->slotMasks().boardReserved, 0b11u | (1u << 19));
    EXPECT_EQ(handler->slotMasks().boardMuted, 0xFFFFFC00u | 0b10u);
}

TEST_F(HandlerCommandsTest, ConnectsAsksWhoTheVestIsAndDisconnects)
{
    connect();
    EXPECT_EQ(handler->getKorvaneSerialNumber(), kSerial);
    EXPECT_EQ(handler->getKorvaneVersion(), "KVN-LEGACY 0.9");
    EXPECT_EQ(handler->getKorvaneType(), eDeviceType0122FFFF);
    for (auto id : {MessageId::SerialNumber, MessageId::Version, MessageId::DeviceType})
        EXPECT_EQ(received(vest, id), 1u);
    // Logged once the callback has returned.
    EXPECT_TRUE(eventually([] { return LogCapture::has("Sequencer", "SDK Version: 1.6.2"); }));
    EXPECT_TRUE(eventually([] { return LogCapture::has("Sequencer", "Korvane Version: KVN-LEGACY 0.9"); }));

    // Idle, the vest is asked for its slots once a second.
    std::this_thread::sleep_for(3200ms);
    EXPECT_GE(received(vest, MessageId::SlotStatus), 2u);
    EXPECT_LE(received(vest, MessageId::SlotStatus), 4u);

    ASSERT_EQ(handler->disconnectDevice(), 0);
    EXPECT_EQ(calls.wait(2), (ConnectionCalls::Call{eDisconnected, eNoError, kSerial}));
    // Written once the callback has returned.
    EXPECT_TRUE(eventually(
        [] { return LogCapture::has("Sequencer", "Disconnection routine terminated: connectionCallback called."); }));
    EXPECT_EQ(handler->getKorvaneSerialNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(handler->getKorvaneVersion(), "noDeviceConnected");
}

// A vest that does not answer who it is: the connection fails with -13.
TEST_F(HandlerCommandsTest, UnansweredInformationRequestFailsTheConnection)
{
    vest.addFault({.type = FaultType::NoAnswer, .command = toByte(MessageId::Version)});
    ASSERT_EQ(handler->connectDevice(eUsb, 0), 0);
    EXPECT_EQ(calls.wait(1, 15s), (ConnectionCalls::Call{eDisconnected, eConnectionFailed, kSerial}));
    EXPECT_EQ(received(vest, MessageId::Version), 10u);
    EXPECT_EQ(handler->connectionStatus(), eDisconnected);
}

TEST_F(HandlerCommandsTest, EffectIsFeltOnItsActuatorAndStops)
{
    connect();
    const int effect = play(PatternDocuments::pattern({on(3)}));
    ASSERT_EQ(effect, 0);
    ASSERT_TRUE(stateBecomes(effect, Sequence::ePlaying));
    ASSERT_TRUE(eventually([&] { return loudest(vest)[3] > 0.1; }));
    const auto peak = loudest(vest);
    for (std::size_t a = 0; a < peak.size(); ++a) {
        if (a != 3) {
            EXPECT_EQ(peak[a], 0.0) << "actuator " << a;
        }
    }
    EXPECT_TRUE(eventually([&] { return handler->slotMasks().reserved == 1u << 0; }));

    ASSERT_EQ(handler->stopEffect(effect, 0.0f), 0);
    ASSERT_TRUE(stateBecomes(effect, -1));
    EXPECT_GE(received(vest, MessageId::StopSlot), 1u);
    EXPECT_TRUE(eventually([&] { return handler->slotMasks().boardReserved == 0; }));
    const std::size_t after = vest.blocks().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(loudest(vest, after + 2)[3], 0.0) << "silent once stopped";
}

// Ten slots on the vest: the lowest priorities are muted, and a play beyond
// them finds no free slot.
TEST_F(HandlerCommandsTest, TheTenSlotsGoToTheHighestPriorities)
{
    connect();
    const int pattern = handler->loadPatternFromJSON(holdingSlots(4));
    ASSERT_GE(pattern, 0);
    std::vector<int> effects;
    for (int priority : {2, 1, 3}) {
        kvn_effect_properties_t p = properties(priority);
        effects.push_back(handler->playEffect(pattern, p));
    }
    EXPECT_TRUE(stateBecomes(effects[0], Sequence::ePlaying));
    EXPECT_TRUE(stateBecomes(effects[1], Sequence::ePlaying));
    EXPECT_TRUE(stateBecomes(effects[2], Sequence::ePlayingMuted)) << "priority 3 is beyond the ten slots";
    EXPECT_EQ(handler->effectState(effects[2]), eEffectPlaying) << "muted is still playing to the application";

    // The muted one holds slots too: 12 asked of 10, so two plays found none.
    EXPECT_TRUE(eventually([] { return LogCapture::has("Sequence", "Send play msg failed: no slot available"); }));
    const auto masks = handler->slotMasks();
    EXPECT_EQ(masks.reserved, 0x3FFu);
    EXPECT_TRUE(eventually([&] { return handler->slotMasks().boardMuted == handler->slotMasks().mute; }));

    // The plays that found no slot are asked again now and then, not as
    // fast as the link goes.
    const auto before = received(vest, MessageId::PlaySlot);
    std::this_thread::sleep_for(1s);
    EXPECT_LE(received(vest, MessageId::PlaySlot) - before, 15u);
}

// The vest refuses a play's parameters: the effect ends and its pattern is
// unloaded, so it cannot be played again.
TEST_F(HandlerCommandsTest, RefusedParametersUnloadThePattern)
{
    vest.addFault({.type = FaultType::ErrorReport,
                   .command = toByte(MessageId::PlaySlot),
                   .errorCode = static_cast<int8_t>(DeviceError::InvalidParameters)});
    connect();
    const int pattern = handler->loadPatternFromJSON(PatternDocuments::pattern({on(1)}));
    kvn_effect_properties_t p = properties();
    const int effect = handler->playEffect(pattern, p);
    ASSERT_GE(effect, 0);
    ASSERT_TRUE(eventually([&] { return handler->effectState(effect) == -1; }));
    EXPECT_TRUE(LogCapture::has("Sequence", "Send play message failed: invalid parameter in pattern, effect is "
                                            "stopped and pattern discarded."));
    EXPECT_EQ(received(vest, MessageId::PlaySlot), 1u) << "a refusal is not retried";
    EXPECT_EQ(handler->playEffect(pattern, p), eInvalidParam);
    std::map<int, std::string> kept;
    context.copyMap(kept);
    EXPECT_EQ(kept.count(pattern), 0u) << "gone from the instance too: it would come back at the next connection";
}

// A vest that stops answering: the command goes ten times a second apart,
// then the back-end gives up on it.
TEST_F(HandlerCommandsTest, AVestThatStopsAnsweringIsLeftAfterTenSends)
{
    connect();
    const auto before = vest.stats().received;
    vest.addFault({.type = FaultType::NoAnswer});
    const auto silent = std::chrono::steady_clock::now();
    EXPECT_EQ(calls.wait(2, 15s), (ConnectionCalls::Call{eDisconnected, eDeviceNotReachable, kSerial}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - silent).count();
    EXPECT_EQ(vest.stats().received - before, 10u);
    EXPECT_GT(seconds, 9.5);
    EXPECT_LT(seconds, 12.5);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Korvane is not answering, initiate disconnection."));
}

TEST_F(HandlerCommandsTest, LinkLostMidPlayDisconnects)
{
    connect();
    const int effect = play(PatternDocuments::pattern({on(2)}));
    ASSERT_TRUE(stateBecomes(effect, Sequence::ePlaying));
    FakeHidapi::failReads(kPath);
    EXPECT_EQ(calls.wait(2), (ConnectionCalls::Call{eDisconnected, eDeviceNotReachable, kSerial}));
    EXPECT_EQ(handler->effectState(effect), -1);
    EXPECT_EQ(handler->connectionStatus(), eDisconnected);
}

// Pause holds the sequence's clock: the second sample, due 0.6 s in, comes
// the pause's length later.
TEST_F(HandlerCommandsTest, PauseHoldsTheTimelineAndResumeGoesOn)
{
    connect();
    auto first = on(0, 1);
    first.stopCrop = 0.1;
    const int effect = play(PatternDocuments::pattern({first, on(1, 1, 0.6)}));
    ASSERT_TRUE(stateBecomes(effect, Sequence::ePlaying));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(handler->pauseAll(), 0);
    ASSERT_TRUE(eventually([&] { return received(vest, MessageId::PauseAll) == 1; }));
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(received(vest, MessageId::PlaySlot), 1u) << "nothing new is sent while paused";
    ASSERT_EQ(handler->resumeAll(), 0);
    ASSERT_TRUE(eventually([&] { return received(vest, MessageId::PlaySlot) == 2; }, 2s));
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(LogCapture::has("Sequencer", "Processing resume all request."));
    EXPECT_GT(at, 1.35) << "0.6 s of timeline and 0.8 s of pause";
    EXPECT_LT(at, 1.9);
    EXPECT_EQ(received(vest, MessageId::ResumeAll), 1u);
}

// A pause cancelled by a resume before the loop took it pauses nothing; a
// play asked while paused starts at the resume.
TEST_F(HandlerCommandsTest, AResumeCancelsAPendingPauseAndPlaysWaitForTheResume)
{
    // Both asked before any vest is there: the loop takes them only once connected.
    ASSERT_EQ(handler->pauseAll(), 0);
    ASSERT_EQ(handler->resumeAll(), 0);
    connect();
    const int first = play(PatternDocuments::pattern({on(5)}));
    ASSERT_TRUE(stateBecomes(first, Sequence::ePlaying));
    EXPECT_EQ(received(vest, MessageId::PauseAll), 0u);
    EXPECT_TRUE(eventually([&] { return loudest(vest)[5] > 0.1; }));

    ASSERT_EQ(handler->pauseAll(), 0);
    ASSERT_TRUE(eventually([&] { return received(vest, MessageId::PauseAll) == 1; }));
    const int second = play(PatternDocuments::pattern({on(6)}));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(received(vest, MessageId::PlaySlot), 1u) << "nothing is sent while paused";
    EXPECT_EQ(handler->effectState(second), eEffectPlaying) << "waiting is playing to the application";
    ASSERT_EQ(handler->resumeAll(), 0);
    // Playing from the moment the loop starts it, just before its first command leaves.
    ASSERT_TRUE(stateBecomes(second, Sequence::ePlaying));
    EXPECT_TRUE(eventually([&] { return received(vest, MessageId::PlaySlot) == 2; }));
}

// Leaving at the application's request stops what the vest still plays.
TEST_F(HandlerCommandsTest, DisconnectingStopsWhatTheVestPlays)
{
    connect();
    const int effect = play(PatternDocuments::pattern({on(9)}));
    ASSERT_TRUE(stateBecomes(effect, Sequence::ePlaying));
    ASSERT_TRUE(eventually([&] { return loudest(vest)[9] > 0.1; }));
    ASSERT_EQ(handler->disconnectDevice(), 0);
    EXPECT_EQ(calls.wait(2), (ConnectionCalls::Call{eDisconnected, eNoError, kSerial}));
    EXPECT_EQ(received(vest, MessageId::StopAll), 1u);
    std::this_thread::sleep_for(30ms);
    const std::size_t after = vest.blocks().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(loudest(vest, after)[9], 0.0) << "nothing plays on unattended";
}

TEST_F(HandlerCommandsTest, StopAllEndsEveryEffect)
{
    connect();
    std::vector<int> effects;
    for (int a : {4, 5, 6})
        effects.push_back(play(PatternDocuments::pattern({on(a)})));
    for (int effect : effects)
        ASSERT_TRUE(stateBecomes(effect, Sequence::ePlaying));
    ASSERT_EQ(handler->stopAll(), 0);
    for (int effect : effects)
        EXPECT_TRUE(stateBecomes(effect, -1));
    EXPECT_EQ(received(vest, MessageId::StopAll), 1u);
    EXPECT_TRUE(eventually([&] { return handler->slotMasks().boardReserved == 0; }));
    EXPECT_EQ(handler->slotMasks().reserved, 0u);
}

// Within the window the fallback plays, up to the maximum; beyond it plays
// are ignored.
TEST_F(HandlerCommandsTest, AccumulationWindowPlaysTheFallbackThenIgnores)
{
    connect();
    const int main = handler->loadPatternFromJSON(PatternDocuments::pattern({on(7, 1)}));
    const int fallback = handler->loadPatternFromJSON(PatternDocuments::pattern({on(8, 1)}));
    ASSERT_EQ(handler->setAccumulationWindowToPattern(main, fallback, 30.0f, 2), 0);
    kvn_effect_properties_t p = properties();
    EXPECT_GE(handler->playEffect(main, p), 0);
    ASSERT_TRUE(eventually([&] { return loudest(vest)[7] > 0.1; }));
    EXPECT_EQ(loudest(vest)[8], 0.0);
    EXPECT_GE(handler->playEffect(main, p), 0);
    EXPECT_GE(handler->playEffect(main, p), 0);
    EXPECT_EQ(handler->playEffect(main, p), ePlayIgnored);
    EXPECT_TRUE(LogCapture::has("Sequencer", "Max accumulation reached, play event is ignored."));
    EXPECT_TRUE(eventually([&] { return loudest(vest)[8] > 0.1; })) << "the fallback is felt";
}

// The window opens at the main pattern's first play even when the clock
// reads its epoch then (a clock injected near it): the next plays are the
// fallback's, up to the maximum, then ignored.
TEST_F(HandlerCommandsTest, AccumulationWindowOpensAtTheFirstPlayWhateverTheClockReads)
{
    HandlerCommands atEpoch(&context, {}, [] { return std::chrono::steady_clock::time_point{}; });
    const int main = atEpoch.loadPatternFromJSON(PatternDocuments::pattern({on(7, 1)}));
    const int fallback = atEpoch.loadPatternFromJSON(PatternDocuments::pattern({on(8, 1)}));
    ASSERT_EQ(atEpoch.setAccumulationWindowToPattern(main, fallback, 30.0f, 2), 0);
    kvn_effect_properties_t p = properties();
    for (int play = 1; play <= 3; ++play)
        EXPECT_GE(atEpoch.playEffect(main, p), 0) << "play " << play;
    EXPECT_EQ(atEpoch.playEffect(main, p), ePlayIgnored);
}

// Over Bluetooth: the real link code and binding, over a socket pair to the
// emulated vest in place of RFCOMM.
TEST_F(HandlerCommandsTest, ScansConnectsAndPlaysOverBluetooth)
{
    std::vector<std::unique_ptr<BluetoothVestPeer>> peers;
    auto bluetooth = [&](kvn_output_t link) -> std::unique_ptr<IHidCom> {
        if (link != eBluetooth)
            return nullptr;
        return std::make_unique<HidComBT>(
            [](int) { return std::vector<device>{{.address = "00:00:00:00:00:0B", .name = "Korvane Vest"}}; },
            [&](const std::string& address, int channel) {
                return BTSerialPortBinding::Create(address, channel, [&](const std::string&, int) {
                    int pair[2];
                    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
                        return -1;
                    peers.push_back(std::make_unique<BluetoothVestPeer>(vest, pair[1]));
                    return pair[0];
                });
            });
    };
    handler = std::make_unique<HandlerCommands>(&context, bluetooth);
    handler->setConnectionCallback(&ConnectionCalls::record, &calls);

    ASSERT_EQ(handler->scanDevices(eBluetooth), 0);
    ASSERT_TRUE(eventually([&] { return handler->scanStatus() == 0; }));
    kvn_device_info_t* found = handler->getFirstScannedDevice();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->outputType, eBluetooth);
    EXPECT_EQ(found->serialNumber, kSerial);

    ASSERT_EQ(handler->connectDevice(eBluetooth, kSerial), 0);
    ASSERT_EQ(calls.wait(1), (ConnectionCalls::Call{eConnected, eNoError, kSerial}));
    const int effect = play(PatternDocuments::pattern({on(4)}));
    ASSERT_TRUE(stateBecomes(effect, Sequence::ePlaying));
    EXPECT_TRUE(eventually([&] { return loudest(vest)[4] > 0.1; }));
    ASSERT_EQ(handler->disconnectDevice(), 0);
    EXPECT_EQ(calls.wait(2), (ConnectionCalls::Call{eDisconnected, eNoError, kSerial}));
    handler.reset(); // before the peers it talks to
}
