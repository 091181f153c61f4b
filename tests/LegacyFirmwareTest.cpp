/*
 * Tests an emulated legacy vest, from the command encoder to the wire. Play commands are built by
 * the host's own legacy Pattern encoder, then checked against LegacyPlayCommand's decoder and fed
 * to VestCore. The tests read VestCore's answers, its unprompted end-of-slot reports and the
 * blocks it renders. The Firmware fixture drives VestCore on a clock that only the test moves. It
 * gathers every rendered block through a stream observer and, like a front end, drains reports
 * every 5 ms. Status words pack two bits per slot, reserved then muted, and the last two tests
 * carry the same exchange over a fake hidapi device and a loopback UDP server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <hidapi.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/UniqueFd.h"
#include "legacy/Pattern.h"
#include "protocol/Framing.h"
#include "quenra-core/src/haptic_library.h"
#include "support/FakeHidapi.h"
#include "support/PatternDocuments.h"
#include "tools/emulator/LegacyFirmware.h"
#include "tools/emulator/LegacyPlayCommand.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr unsigned kSine = 123;                  // 107-112 Hz
// 3057 / 8000 is about 0.382 s; every expected end time in the tests below is built from it.
constexpr double kSineSeconds = 3057.0 / 8000.0; // its length

// What the host's legacy back-end sets at play, besides the sample.
struct Play {
    // Percent; the encoder multiplies it with the track's volume, so 100 leaves the track volume
    // as it is.
    float volume = 100.0f;
    float speed = 1.0f;
    bool muted = false;
    float offset = 0.0f;
};

// A sample felt on these actuators with these weights (percent).
json sampleOn(const std::map<int, double>& weights, PatternDocuments::Sample s = {})
{
    // Always 20 entries, all zero except the named actuators; indices passed in must be below 20.
    s.weights.assign(20, 0.0);
    for (const auto& [actuator, weight] : weights)
        s.weights[static_cast<std::size_t>(actuator)] = weight;
    return PatternDocuments::sample(s);
}

// The play command the host's legacy back-end sends for the sample, the
// only one of a one-track pattern.
std::vector<uint8_t> playCommand(const json& sample, const Play& play = {})
{
    // A one-track pattern at track volume 100, so the command's volume byte is the play volume
    // alone.
    const json document = {{"duration", 1},
                           {"tracks", json::array({{{"volume", 100}, {"samples", json::array({sample})}}})}};
    int error = -1;
    const auto pattern = Pattern::make(document.dump(), error);
    if (!pattern) {
        // A failure is recorded but the test goes on; callers get an empty vector, which
        // wellFramed rejects.
        ADD_FAILURE() << "the host refuses the pattern: " << error;
        return {};
    }
    unsigned char out[Track::kCommandSize] = {};
    TransformationParameters transform;
    // Play volume, speed, mute and offset reach the encoder; the trailing 0, 0, true mean no
    // global offset, no effect boost, and the pattern's own boost used, in the order the pattern
    // tests name them.
    pattern->fillDataVector(0, 0, play.volume, play.speed, play.muted, play.offset, transform, 0, 0, true, out);
    // The vest checks the CRC over the full buffer, so it is stored last, after every byte is
    // final.
    Framing::storeCrc(out, sizeof out);
    return {out, out + sizeof out};
}

void putFloat(std::vector<uint8_t>& bytes, std::size_t offset, float value)
{
    // Stores the float's raw bits, not a converted integer, so NaN, infinity and 1e-38 reach the
    // decoder unchanged.
    Framing::writeU32(bytes.data() + offset, std::bit_cast<uint32_t>(value));
}

bool wellFramed(const std::vector<uint8_t>& message, uint8_t identifier, std::size_t length)
{
    // Exact length first so the indexing that follows stays inside the message; then identifier,
    // the 0xAD 0xDE marker and the CRC over all bytes.
    return message.size() == length && message[0] == identifier && message[1] == 0xAD && message[2] == 0xDE &&
           Framing::crcMatches(message.data(), length);
}

// The 40 status bits of a message, from offset on.
uint64_t statusAt(const std::vector<uint8_t>& message, std::size_t offset)
{
    // Low byte first: bytes 55 55 05 00 00 give 0x55555.
    uint64_t bits = 0;
    // Bytes past the end read as zero, so a short or empty answer yields 0 instead of reading out
    // of range.
    for (std::size_t b = 0; b < 5 && offset + b < message.size(); ++b)
        bits |= uint64_t{message[offset + b]} << (8 * b);
    return bits;
}

bool reserved(uint64_t status, int slot)
{
    // Slot s owns bits 2s and 2s+1; for slot 3 that is bit 6 for reserved and bit 7 for muted.
    return ((status >> (2 * slot)) & 1) != 0;
}

bool muted(uint64_t status, int slot)
{
    return ((status >> (2 * slot + 1)) & 1) != 0;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A vest on a clock the test steps, watched as the live view watches it.
class Firmware : public ::testing::Test {
protected:
    // A rendered block with the clock time at which it started, as the observer hands them over.
    struct Played {
        Clock::time_point start;
        DecodedBlock block;
    };
    using Reports = std::vector<std::pair<Clock::time_point, std::vector<uint8_t>>>;

    Firmware()
    {
        // The vest's whole notion of time is this member, so nothing runs on its own: time passes
        // only through run or a direct step of now.
        vest.setClock([this] { return now; });
        StreamObserver observer;
        // Every block the vest renders lands here in order, whether rendered while polling or on
        // demand through blocks().
        observer.block = [this](const DecodedBlock& block, Clock::time_point start) {
            played.push_back({start, block});
        };
        vest.setStreamObserver(std::move(observer));
    }

    // The answer, its pieces joined; empty when none leaves.
    std::vector<uint8_t> send(const std::vector<uint8_t>& request)
    {
        // No value means the vest sent no answer at all; its pieces are concatenated so a test can
        // index one message.
        auto out = vest.handle(request.data(), request.size());
        std::vector<uint8_t> joined;
        if (out)
            for (const auto& chunk : out->chunks)
                joined.insert(joined.end(), chunk.begin(), chunk.end());
        return joined;
    }
    std::vector<uint8_t> send(MessageId request, const std::vector<uint8_t>& payload = {})
    {
        return send(Framing::frame(request, payload));
    }
    std::vector<uint8_t> stop(uint8_t slot, float fade)
    {
        // Five bytes: the slot in byte 0, then the fade in seconds as raw float bits in bytes 1 to
        // 4, which overwrite the slot-valued fill.
        std::vector<uint8_t> payload(5, slot);
        Framing::writeU32(payload.data() + 1, std::bit_cast<uint32_t>(fade));
        return send(MessageId::StopSlot, payload);
    }
    // A status answer has no result byte, so its bits start at offset 3; play and stop answers
    // start theirs at 4.
    uint64_t status() { return statusAt(send(MessageId::SlotStatus), 3); }

    // Lets time pass as a front end polling the vest every 5 ms would; the
    // reports it sends on its own, with the times they were taken.
    Reports run(Clock::duration span)
    {
        Reports reports;
        // The last step is clipped to until, so a 1250 ms span ends exactly on time and the time
        // stamps stay on a 5 ms grid.
        for (const auto until = now + span; now < until;) {
            now = std::min(until, now + 5ms);
            // Drains every message due at this step; a report is stamped with the step time, up to
            // 5 ms after it fell due.
            while (auto message = vest.nextOutgoing(now))
                reports.emplace_back(now, std::move(*message));
        }
        return reports;
    }

    // The largest magnitude an actuator played in the blocks starting in [from, to).
    double peak(std::size_t actuator, Clock::time_point from, Clock::time_point to) const
    {
        // Blocks are filtered by start time only, so a block that starts just before from is not
        // counted even if it overlaps the window.
        double largest = 0.0;
        for (const auto& [start, block] : played)
            if (start >= from && start < to)
                for (double sample : block.samples.at(actuator))
                    largest = std::max(largest, std::fabs(sample));
        return largest;
    }

    // An hour past the steady clock's epoch, so subtracting a span from any test time stays at or
    // after the epoch.
    Clock::time_point now = Clock::time_point{} + 1h;
    VestCore vest;
    std::vector<Played> played;
};

} // namespace

TEST(PlayCommand, DecodesWhatTheHostEncodes)
{
    // Every timing field differs from its default, so a field written to or read from the wrong
    // offset shows up as a mismatch.
    json sample = sampleOn({}, {.maxDuration = 4, .preDelay = 0.25, .postDelay = 0.5, .repeatCount = 3,
                                .signalIndex = 42, .speed = 1.5, .startCrop = 0.1, .stopCrop = 0.3});
    std::vector<double> first(20, 0.0), second(20, 0.0);
    first[0] = 100;
    first[5] = 40;
    second[19] = 200;
    sample["spatKeyframes"] = json::array({{{"timestamp", 0}, {"weights", first}},
                                           {{"timestamp", 0.75}, {"weights", second}}});
    sample["repeatSpat"] = true;
    // The play's volume and speed multiply the sample's; mute and offset come only from the play.
    const auto bytes = playCommand(sample, {.volume = 80, .speed = 2, .muted = true, .offset = 0.125f});

    std::string reason;
    const auto command = LegacyPlayCommand::decode(bytes.data(), bytes.size(), reason);
    ASSERT_TRUE(command) << reason;
    EXPECT_EQ(command->signal, 42);
    // Track 100 % times play 80 % gives 80; intensities in the keys are passed through unscaled.
    EXPECT_EQ(command->volume, 80); // track 100 % x effect 80 %
    EXPECT_EQ(command->repeatCount, 3);
    EXPECT_TRUE(command->muted);
    EXPECT_TRUE(command->spatialRepeat);
    EXPECT_FLOAT_EQ(command->maxDuration, 4.0f);
    EXPECT_FLOAT_EQ(command->preDelay, 0.25f);
    EXPECT_FLOAT_EQ(command->postDelay, 0.5f);
    EXPECT_FLOAT_EQ(command->speed, 3.0f); // sample 1.5 x effect 2
    EXPECT_FLOAT_EQ(command->startOffset, 0.125f);
    EXPECT_FLOAT_EQ(command->startCrop, 0.1f);
    EXPECT_FLOAT_EQ(command->stopCrop, 0.3f);
    ASSERT_EQ(command->keys.size(), 2u);
    EXPECT_FLOAT_EQ(command->keys[0].timestamp, 0.0f);
    EXPECT_FLOAT_EQ(command->keys[1].timestamp, 0.75f);
    // Weights map one to one onto intensity bytes: 100, 40 and 200 come back as the same values.
    std::array<uint8_t, 20> expectedFirst{}, expectedSecond{};
    expectedFirst[0] = 100;
    expectedFirst[5] = 40;
    expectedSecond[19] = 200;
    EXPECT_EQ(command->keys[0].intensities, expectedFirst);
    EXPECT_EQ(command->keys[1].intensities, expectedSecond);
}

TEST(PlayCommand, RefusesWhatTheFirmwareCannotPlay)
{
    json sample = sampleOn({{0, 100}});
    // Gives the valid command two keys, at 0 and 0.75, so the later cases can put key 0 after key
    // 1.
    sample["spatKeyframes"].push_back({{"timestamp", 0.75}, {"weights", std::vector<double>(20, 50.0)}});
    const auto valid = playCommand(sample);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    using Bytes = std::vector<uint8_t>;

    // Each case spoils one field of the valid command; reason is a piece of text the decoder's
    // message must contain.
    const struct {
        std::function<void(Bytes&)> spoil;
        const char* reason;
    } cases[] = {
        {[](Bytes& b) { b[7] = 21; }, "21 keys"},
        {[](Bytes& b) { b[7] = 255; }, "255 keys"},
        {[&](Bytes& b) { putFloat(b, 20, nan); }, "speed"},
        {[](Bytes& b) { putFloat(b, 20, 0.0f); }, "speed"},
        {[](Bytes& b) { putFloat(b, 20, 1000.0f); }, "speed"},
        {[&](Bytes& b) { putFloat(b, 8, infinity); }, "max duration"},
        {[](Bytes& b) { putFloat(b, 12, -1.0f); }, "pre-delay"},
        {[&](Bytes& b) { putFloat(b, 16, nan); }, "post-delay"},
        {[](Bytes& b) { putFloat(b, 24, -0.5f); }, "start offset"},
        {[](Bytes& b) { putFloat(b, 32, 1e6f); }, "stop crop"},
        {[&](Bytes& b) { putFloat(b, 36, nan); }, "key 0 time stamp"},
        {[](Bytes& b) { putFloat(b, 36, 1.0f); }, "comes before"},
        {[](Bytes& b) { b.pop_back(); }, "518 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Bytes bytes = valid;
        c.spoil(bytes);
        std::string reason;
        EXPECT_FALSE(LegacyPlayCommand::decode(bytes.data(), bytes.size(), reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // A wrong length cannot be framed into a whole command, so only full-size spoiled commands
        // go on to the vest.
        if (bytes.size() != LegacyPlayCommand::kSize)
            continue;
        // The vest answers "invalid parameters" and plays nothing.
        VestCore vest;
        // The CRC is stored again so the vest refuses the command for its fields, not for a broken
        // checksum.
        Framing::storeCrc(bytes.data(), bytes.size());
        const auto answer = vest.handle(bytes.data(), bytes.size());
        ASSERT_TRUE(answer);
        ASSERT_TRUE(wellFramed(answer->chunks.at(0), 0x81, 11));
        EXPECT_EQ(answer->chunks[0][3], LegacyFirmware::kInvalidParameters);
        // A status of zero shows the refused play reserved no slot.
        EXPECT_EQ(statusAt(answer->chunks[0], 4), 0u);
    }

    // A signal the library lacks is no fault: it plays silence.
    VestCore vest;
    const auto unknownSignal = playCommand(sampleOn({{0, 100}}, {.signalIndex = 250}));
    const auto answer = vest.handle(unknownSignal.data(), unknownSignal.size());
    ASSERT_TRUE(answer);
    // Result 0 means slot 0 was taken, the same as any accepted play.
    EXPECT_EQ(answer->chunks.at(0)[3], 0);
}

TEST(PlayCommand, AnyBytesDecodeSafelyAndOnlyValidOnesPass)
{
    // Random commands whose fields often sit near the limits.
    const float pool[] = {0.0f, 0.5f, 1.0f, 0.01f, 100.0f, 86400.0f, -1.0f, 1e-3f, 1e6f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    // A fixed seed gives the same 20000 commands on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Picks are 0 through the pool's size inclusive; the extra value leaves the random bytes at
    // that field.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool)); // the last: random bits
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> bytes(LegacyPlayCommand::kSize);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(byte(random));
        bytes[0] = 0x01;
        // Key counts run 0 to 23, so some commands claim more keys than the limit of 20.
        bytes[7] = static_cast<uint8_t>(i % 24);
        // Steps 4 bytes through the seven header floats at 8 to 32, then 24 bytes through each
        // key's time stamp from 36; it stops at the last claimed key or at the buffer end.
        for (std::size_t at = 8; at < 36 + 24u * bytes[7] && at + 4 <= bytes.size(); at += at < 36 ? 4 : 24) {
            const std::size_t choice = pick(random);
            if (choice < std::size(pool))
                putFloat(bytes, at, at >= 36 ? 0.1f * static_cast<float>((at - 36) / 24) : pool[choice]);
        }
        std::string reason;
        const auto command = LegacyPlayCommand::decode(bytes.data(), bytes.size(), reason);
        // Every refusal must carry a reason; refused commands are not checked further.
        if (!command) {
            EXPECT_FALSE(reason.empty());
            continue;
        }
        ++accepted;
        // Every accepted command must respect each limit the decoder claims to enforce.
        ASSERT_LE(command->keys.size(), 20u);
        ASSERT_TRUE(command->speed >= 0.01f && command->speed <= 100.0f) << command->speed;
        for (float time : {command->maxDuration, command->preDelay, command->postDelay, command->startOffset,
                           command->startCrop, command->stopCrop})
            ASSERT_TRUE(time >= 0.0f && time <= 86400.0f) << time;
        for (std::size_t k = 1; k < command->keys.size(); ++k)
            ASSERT_LE(command->keys[k - 1].timestamp, command->keys[k].timestamp);
    }
    // Guards against a generator that never yields a valid command, which would let every check
    // above pass vacuously.
    EXPECT_GT(accepted, 0);
}

TEST_F(Firmware, TenPlaysThenNoFreeSlot)
{
    // A repeat count of 0 keeps the slot playing until it is stopped.
    const auto endless = playCommand(sampleOn({{0, 100}}, {.repeatCount = 0}));
    for (int slot = 0; slot < 10; ++slot) {
        const auto answer = send(endless);
        ASSERT_TRUE(wellFramed(answer, 0x81, 11));
        // Slots are handed out lowest first, and the answer's byte 3 names the slot taken.
        EXPECT_EQ(answer[3], slot);
        EXPECT_TRUE(reserved(statusAt(answer, 4), slot));
    }
    const auto full = send(endless);
    ASSERT_TRUE(wellFramed(full, 0x81, 11));
    EXPECT_EQ(full[3], LegacyFirmware::kNoFreeSlot);
    // 0x55555 has bits 0, 2 up to 18 set: ten reserved bits and no mute bits.
    EXPECT_EQ(statusAt(full, 4), 0x55555u); // ten reserved, none muted, 10-19 clear

    // A stop without fade frees the slot at once; the next play takes it.
    const auto stopped = stop(4, 0.0f);
    ASSERT_TRUE(wellFramed(stopped, 0x82, 11));
    EXPECT_EQ(stopped[3], 4);
    EXPECT_FALSE(reserved(statusAt(stopped, 4), 4));
    // The lowest free slot is reused, so the freed slot 4 is taken before any higher one.
    EXPECT_EQ(send(endless)[3], 4);
    // Stopping a free slot changes nothing; a slot the firmware lacks is invalid.
    EXPECT_EQ(send(MessageId::StopAll).size(), 10u);
    EXPECT_EQ(stop(2, 1.0f)[3], 2);
    // Slots run 0 to 9, so 10 is out of range even with no fade.
    EXPECT_EQ(stop(10, 0.0f)[3], LegacyFirmware::kInvalidParameters);
    EXPECT_EQ(status(), 0u);
}

TEST(Faults, ThatRefuseAPlayLeaveTheSlotsAlone)
{
    const auto play = playCommand(sampleOn({{0, 100}}, {.repeatCount = 0}));
    const struct {
        const char* name;
        Fault fault;
        // Identifier 0x81 is the play answer and 0xFF an error report.
        int answer; // identifier of the answer, -1 for none
        int result; // its byte 3
        bool played;
    } cases[] = {
        {"no free slot", {.type = FaultType::NoFreeSlot, .command = 0x01, .remaining = 1}, 0x81, 255, false},
        {"no free slot, any request", {.type = FaultType::NoFreeSlot, .command = -1, .remaining = 1}, 0x81, 255, false},
        {"error report", {.type = FaultType::ErrorReport, .command = 0x01, .remaining = 1, .errorCode = -4}, 0xFF,
         0xFC, false},
        {"no answer", {.type = FaultType::NoAnswer, .command = 0x01, .remaining = 1}, -1, 0, false},
        {"late answer", {.type = FaultType::Late, .command = 0x01, .remaining = 1, .delay = 300ms}, 0x81, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VestCore target;
        // remaining = 1: the fault acts on one matching request and then is spent.
        target.addFault(c.fault);
        const auto out = target.handle(play.data(), play.size());
        ASSERT_EQ(out.has_value(), c.answer >= 0);
        if (out) {
            EXPECT_EQ(out->chunks.at(0).at(0), c.answer);
            EXPECT_EQ(out->chunks[0].at(3), c.result);
        }
        const auto request = Framing::request(MessageId::SlotStatus);
        const auto answer = target.handle(request.data(), request.size());
        // Even the any-request fault was used up by the play, so this request is answered
        // normally.
        ASSERT_TRUE(answer); // the status request is not spoiled, even by a fault on every request
        ASSERT_TRUE(wellFramed(answer->chunks.at(0), 0x87, 10));
        EXPECT_EQ(reserved(statusAt(answer->chunks[0], 3), 0), c.played);
        // The fault is spent: the next play is carried out.
        const auto again = target.handle(play.data(), play.size());
        ASSERT_TRUE(again);
        // Slot 1 if the faulted play went through, else slot 0.
        EXPECT_EQ(again->chunks.at(0)[3], c.played ? 1 : 0);
    }
}

TEST_F(Firmware, FilledSlotsLeaveTheRestToPlays)
{
    // Holds slots 0 to 8 and returns how many it took.
    EXPECT_EQ(vest.fillSlots(9), 9);
    const auto play = playCommand(sampleOn({{0, 100}}, {.repeatCount = 0}));
    EXPECT_EQ(send(play)[3], 9);
    EXPECT_EQ(send(play)[3], LegacyFirmware::kNoFreeSlot);
    // With all ten slots busy it takes none and returns 0.
    EXPECT_EQ(vest.fillSlots(3), 0);
    // A held slot has nothing to fade: any stop frees it at once.
    EXPECT_FALSE(reserved(statusAt(stop(3, 2.0f), 4), 3));
    EXPECT_EQ(send(play)[3], 3);
}

TEST_F(Firmware, StopWithFadeFreesTheSlotOnceFaded)
{
    const auto start = now;
    ASSERT_EQ(send(playCommand(sampleOn({{4, 100}}, {.repeatCount = 0})))[3], 0);
    // An endless play emits no reports of its own while it runs.
    EXPECT_TRUE(run(500ms).empty());
    const auto stopAt = now;
    const auto answer = stop(0, 0.5f);
    ASSERT_TRUE(wellFramed(answer, 0x82, 11));
    EXPECT_EQ(answer[3], 0);
    // Still reserved while the 0.5 s fade runs; it is freed when the fade ends.
    EXPECT_TRUE(reserved(statusAt(answer, 4), 0)); // fading

    const auto reports = run(1s);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(wellFramed(reports[0].second, 0xA0, 10));
    EXPECT_FALSE(reserved(statusAt(reports[0].second, 3), 0));
    // The 0.016 s tolerance covers the 5 ms polling step plus a 10 ms block.
    EXPECT_NEAR(seconds(reports[0].first - stopAt), 0.5, 0.016);

    // A linear fade: about 0.9 then 0.3 of the level at the start of the windows.
    const double full = peak(4, start + 300ms, stopAt);
    const double early = peak(4, stopAt + 50ms, stopAt + 150ms);
    const double late = peak(4, stopAt + 350ms, stopAt + 450ms);
    EXPECT_GT(full, 0.1);
    // A window's peak is at its start: 50 ms into a 0.5 s linear fade leaves 1 - 0.05 / 0.5 = 0.9,
    // and at 350 ms 0.3.
    EXPECT_NEAR(early / full, 0.9, 0.1);
    EXPECT_NEAR(late / full, 0.3, 0.1);
    // Nothing is rendered on the actuator once the fade has ended.
    EXPECT_EQ(peak(4, stopAt + 510ms, now), 0.0);
}

TEST_F(Firmware, ASlotThatEndsOnItsOwnIsReportedOnce)
{
    using S = PatternDocuments::Sample;
    const struct {
        const char* name;
        S sample;
        Play play;
        // Expected end in seconds after the play, built from kSineSeconds (0.382 s).
        double end; // seconds after the play
    } cases[] = {
        {"one play", {.repeatCount = 1}, {}, kSineSeconds},
        {"plays and delays", {.preDelay = 0.1, .postDelay = 0.2, .repeatCount = 2}, {}, 0.1 + kSineSeconds + 0.3 + kSineSeconds},
        {"window", {.maxDuration = 0.6, .repeatCount = 0}, {}, 0.6},
        {"faster", {.repeatCount = 3}, {.speed = 2}, 3 * kSineSeconds / 2},
        {"slower delays too", {.preDelay = 0.1, .repeatCount = 1}, {.speed = 0.5f}, 2 * (0.1 + kSineSeconds)},
        {"cropped", {.repeatCount = 1, .startCrop = 0.05, .stopCrop = 0.25}, {}, 0.2},
        {"from an offset", {.repeatCount = 1}, {.offset = 0.3f}, kSineSeconds - 0.3},
        {"signal the library lacks", {.preDelay = 0.1, .postDelay = 0.1, .repeatCount = 2, .signalIndex = 250}, {},
         0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = now;
        const auto answer = send(playCommand(sampleOn({{0, 100}}, c.sample), c.play));
        ASSERT_EQ(answer.at(3), 0);
        // A fresh play is due within one block, so a front end that sleeps until the next due time
        // still wakes to render it.
        const auto due = vest.nextOutgoingTime();
        ASSERT_TRUE(due);
        EXPECT_LE(*due - now, LegacyFirmware::kBlockDuration); // the next block wakes the front end

        const auto reports = run(3s);
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(wellFramed(reports[0].second, 0xA0, 10));
        EXPECT_EQ(statusAt(reports[0].second, 3), 0u);
        const double end = seconds(reports[0].first - start);
        // The report may arrive up to 2 ms early for block rounding, and up to 16 ms late for the
        // polling step plus a block.
        EXPECT_GE(end, c.end - 0.002);
        EXPECT_LE(end, c.end + 0.016);
        // Once over, nothing is due and nothing more is rendered.
        EXPECT_FALSE(vest.nextOutgoingTime());
        const auto blocks = played.size();
        run(1s);
        EXPECT_EQ(played.size(), blocks);
    }
}

TEST_F(Firmware, PlaysOfNothingSoughtFarAheadEndAtOnce)
{
    // A start crop past the signal's end, a post-delay of 1e-38 s, 70 plays
    // and a start 12103 s in: that is far beyond the last play, so the slot
    // is over in its first block (it once counted its way through 2^31 plays).
    auto command = playCommand(sampleOn({{0, 100}}, {.repeatCount = 70}));
    // Offset 16 is the post-delay, 24 the start offset and 28 the start crop.
    putFloat(command, 16, 1e-38f);
    putFloat(command, 24, 12103.0f);
    putFloat(command, 28, 12689.0f);
    // The edits changed the bytes, so the CRC is stored again before sending.
    Framing::storeCrc(command.data(), command.size());
    ASSERT_EQ(send(command).at(3), 0);
    const auto reports = run(50ms);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(statusAt(reports[0].second, 3), 0u);
}

TEST_F(Firmware, PauseFreezesThePlaysAndResumeGoesOn)
{
    // The default sample plays the signal once, so the slot ends about 0.382 s of playing time
    // after the start.
    ASSERT_EQ(send(playCommand(sampleOn({{0, 100}})))[3], 0);
    run(200ms);
    const auto paused = send(MessageId::PauseAll);
    ASSERT_TRUE(wellFramed(paused, 0x85, 10));
    EXPECT_TRUE(reserved(statusAt(paused, 3), 0));

    const auto blocks = played.size();
    EXPECT_TRUE(run(5s).empty());
    EXPECT_EQ(played.size(), blocks);
    // While paused nothing is due, so a front end waiting on nextOutgoingTime sleeps until
    // resumed.
    EXPECT_FALSE(vest.nextOutgoingTime());
    EXPECT_TRUE(reserved(status(), 0));

    ASSERT_TRUE(wellFramed(send(MessageId::ResumeAll), 0x83, 10));
    const auto resumed = now;
    const auto reports = run(1s);
    ASSERT_EQ(reports.size(), 1u);
    // 200 ms had played before the pause, so about 0.182 s remain after the resume.
    const double rest = seconds(reports[0].first - resumed);
    EXPECT_GE(rest, kSineSeconds - 0.2 - 0.002);
    EXPECT_LE(rest, kSineSeconds - 0.2 + 0.016);
    EXPECT_GT(peak(0, resumed, resumed + 100ms), 0.1); // it goes on where it was
}

TEST_F(Firmware, StopAllFreesEverySlotWithoutReports)
{
    // Three endless plays take slots 0 to 2.
    for (int actuator : {1, 2, 3})
        send(playCommand(sampleOn({{actuator, 100}}, {.repeatCount = 0})));
    run(100ms);
    const auto answer = send(MessageId::StopAll);
    ASSERT_TRUE(wellFramed(answer, 0x84, 10));
    EXPECT_EQ(statusAt(answer, 3), 0u);
    const auto blocks = played.size();
    // StopAll sends no end reports and renders nothing more.
    EXPECT_TRUE(run(500ms).empty());
    EXPECT_EQ(played.size(), blocks);
    EXPECT_EQ(send(playCommand(sampleOn({{1, 100}})))[3], 0);
}

TEST_F(Firmware, AMutedSlotIsSilentButKeepsItsTime)
{
    const auto start = now;
    send(playCommand(sampleOn({{2, 100}}, {.maxDuration = 0.4, .repeatCount = 0}))); // slot 0
    send(playCommand(sampleOn({{9, 100}}, {.repeatCount = 0})));                     // slot 1
    // A three-byte mask; bit 0 set mutes slot 0 only.
    const auto answer = send(MessageId::MuteSlots, {0x01, 0x00, 0x00});
    ASSERT_TRUE(wellFramed(answer, 0x86, 10));
    const uint64_t bits = statusAt(answer, 3);
    EXPECT_TRUE(reserved(bits, 0) && muted(bits, 0));
    EXPECT_TRUE(reserved(bits, 1) && !muted(bits, 1));

    EXPECT_TRUE(run(200ms).empty());
    // The muted slot's actuator 2 renders exact zeros while slot 1 plays on actuator 9.
    EXPECT_EQ(peak(2, start, now), 0.0);
    EXPECT_GT(peak(9, start, now), 0.1);

    // An all-zero mask unmutes every slot.
    send(MessageId::MuteSlots, {0x00, 0x00, 0x00});
    const auto unmuted = now;
    const auto reports = run(400ms);
    EXPECT_GT(peak(2, unmuted, unmuted + 150ms), 0.1);
    // Its window ran on while it was muted.
    ASSERT_EQ(reports.size(), 1u);
    // Its 0.4 s window is counted from the start, muting included, so it ends on time instead of
    // 0.2 s late.
    EXPECT_NEAR(seconds(reports[0].first - start), 0.4, 0.016);
    EXPECT_FALSE(reserved(statusAt(reports[0].second, 3), 0));
    EXPECT_TRUE(reserved(statusAt(reports[0].second, 3), 1));

    // A play the host sends muted is muted from the start.
    EXPECT_EQ(send(playCommand(sampleOn({{2, 100}}), {.muted = true}))[3], 0);
    EXPECT_TRUE(muted(status(), 0));
}

TEST_F(Firmware, PlaysTheSignalOnTheKeyedActuatorsOnly)
{
    double libraryPeak = 0.0;
    // The loudest absolute value in the library's data for the signal, which a play at intensity
    // 100 and volume 100 should reproduce.
    for (uint64_t i = 0; i < qnc::library::size(kSine); ++i)
        libraryPeak = std::max(libraryPeak, std::fabs(static_cast<double>(qnc::library::data(kSine)[i])));
    const std::string csv = testing::TempDir() + "legacy-firmware-blocks.csv";
    ASSERT_TRUE(vest.recordTo(csv));

    send(playCommand(sampleOn({{3, 100}, {7, 50}}, {.repeatCount = 0})));
    // Slot 0 sets actuators 3 and 7 by weight; slot 1 sets actuator 12 at full weight but half
    // volume.
    send(playCommand(sampleOn({{12, 100}}, {.repeatCount = 0}), {.volume = 50}));
    // A front end that never polls: asking for the blocks renders them.
    now += 300ms;
    const auto blocks = vest.blocks();
    // 300 ms makes 30 blocks of 10 ms: 20 samples at 2000 Hz each.
    ASSERT_EQ(blocks.size(), 30u);

    std::vector<double> peaks(20, 0.0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // Block time stamps advance by 10000 units per block with no gaps.
        EXPECT_EQ(blocks[b].timestamp, blocks[0].timestamp + 10000 * b);
        EXPECT_EQ(blocks[b].formatByte, DecodedBlock::kSlotsFormat);
        EXPECT_EQ(blocks[b].sampleRate, 2000.0);
        ASSERT_EQ(blocks[b].samples.size(), 20u);
        for (std::size_t a = 0; a < 20; ++a) {
            ASSERT_EQ(blocks[b].samples[a].size(), 20u);
            for (double sample : blocks[b].samples[a])
                peaks[a] = std::max(peaks[a], std::fabs(sample));
        }
    }
    // The 5 % tolerance leaves room for the signal being resampled to the block rate.
    EXPECT_NEAR(peaks[3], libraryPeak, 0.05 * peaks[3]);             // intensity 100: the signal's own level
    EXPECT_NEAR(peaks[7] / peaks[3], 0.5, 0.01);                     // intensity 50
    EXPECT_NEAR(peaks[12] / peaks[3], 0.5, 0.01);                    // volume 50
    for (std::size_t a : {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19})
        EXPECT_EQ(peaks[a], 0.0) << "actuator " << a;
    // Rendering on demand still reports each block to the observer, once per block.
    EXPECT_EQ(played.size(), blocks.size()); // the observer saw them too

    // The recorder got every row: a header, then 20 rows a block.
    std::ifstream file(csv);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(file, line))
        rows.push_back(line);
    // One header line plus 20 rows per block: 1 + 30 x 20 = 601.
    ASSERT_EQ(rows.size(), 1 + 600u);
    double recordedPeak = 0.0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::stringstream row(rows[r]);
        std::string cell;
        // Stops after the cell at index 7, that is four leading columns and then actuators 0 to 3,
        // so cell ends as actuator 3's value.
        for (int column = 0; column <= 4 + 3 && std::getline(row, cell, ','); ++column) {
        }
        recordedPeak = std::max(recordedPeak, std::fabs(std::stod(cell))); // actuator 3's column
    }
    // 1e-5 allows for the values being rounded when written as text.
    EXPECT_NEAR(recordedPeak, peaks[3], 1e-5);
}

TEST_F(Firmware, KeysMoveTheSignalOnTheSignalClock)
{
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "spatial repeat" : "last key holds");
        // No initial weights: only the two keys below place the signal.
        json sample = sampleOn({}, {.repeatCount = 0});
        std::vector<double> first(20, 0.0), second(20, 0.0);
        first[0] = 100;
        second[1] = 100;
        sample["spatKeyframes"] = json::array({{{"timestamp", 0}, {"weights", first}},
                                               {{"timestamp", 1.0}, {"weights", second}}});
        sample["repeatSpat"] = repeat;
        const auto start = now;
        ASSERT_EQ(send(playCommand(sample))[3], 0);
        // 1250 ms covers both keys and 250 ms past the last one.
        run(1250ms);
        const auto ratio = [&](Clock::duration from, Clock::duration to) {
            // The denominator is kept at least 1e-12 so a silent actuator 1 gives a large ratio
            // instead of dividing by zero.
            return peak(0, start + from, start + to) / std::max(peak(1, start + from, start + to), 1e-12);
        };
        EXPECT_GT(ratio(0ms, 100ms), 5.0);    // on the first key's actuator
        EXPECT_LT(ratio(900ms, 1000ms), 0.2); // moved to the second's
        // With spatial repeat the keys start over on the signal's clock after 1 s, bringing the
        // signal back to actuator 0.
        if (repeat)
            EXPECT_GT(ratio(1010ms, 1100ms), 5.0); // and over again
        else
            EXPECT_EQ(peak(0, start + 1010ms, start + 1200ms), 0.0); // the last holds
        // Frees slot 0 so the next pass plays in slot 0 again, on a vest with no other play
        // running.
        send(MessageId::StopAll);
    }
}

TEST(Links, TheReportArrivesOverTheUsbDouble)
{
    VestCore vest;
    struct Registered {
        // The destructor clears the fake device registry even when an assertion returns early.
        explicit Registered(VestCore& vest) { FakeHidapi::addDevice("/dev/hidraw-legacy", &vest); }
        ~Registered() { FakeHidapi::reset(); }
    } registered(vest);
    // The device is closed by hid_close when the pointer leaves scope.
    std::unique_ptr<hid_device, decltype(&hid_close)> usb(hid_open_path("/dev/hidraw-legacy"), &hid_close);
    ASSERT_TRUE(usb);

    const auto play = playCommand(sampleOn({{0, 100}}, {.maxDuration = 0.05, .repeatCount = 0}));
    ASSERT_EQ(hid_write(usb.get(), play.data(), play.size()), static_cast<int>(play.size()));
    std::vector<uint8_t> buffer(64);
    // The play answer is 11 bytes.
    ASSERT_EQ(hid_read_timeout(usb.get(), buffer.data(), buffer.size(), 1000), 11);
    EXPECT_EQ(buffer[0], 0x81);
    EXPECT_EQ(buffer[3], 0);

    // This vest runs on the real clock, so timing is checked in wall time.
    const auto sent = Clock::now();
    const int length = hid_read_timeout(usb.get(), buffer.data(), buffer.size(), 2000);
    ASSERT_EQ(length, 10);
    buffer.resize(10);
    ASSERT_TRUE(wellFramed(buffer, 0xA0, 10));
    EXPECT_FALSE(reserved(statusAt(buffer, 3), 0));
    // The 0.05 s window cannot end much sooner than this after the answer was read.
    EXPECT_GE(Clock::now() - sent, 30ms);
}

TEST(Links, TheReportReachesTheWifiHostThatPlayed)
{
    VestCore vest;
    // No discovery ports, so only the data port is opened, on the loopback address.
    UdpVestServer server(vest, {.address = "127.0.0.1", .discoveryPorts = {}});
    // An empty string means the server started.
    ASSERT_EQ(server.start(), "");
    UniqueFd host(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(host.valid());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.dataPort());
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Returns an empty message on timeout or on a failed recv, which wellFramed then rejects.
    const auto receive = [&](int milliseconds) {
        std::vector<uint8_t> message(64);
        pollfd ready{host.get(), POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) != 1)
            return std::vector<uint8_t>{};
        const ssize_t length = ::recv(host.get(), message.data(), message.size(), 0);
        message.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return message;
    };

    const auto play = playCommand(sampleOn({{0, 100}}, {.maxDuration = 0.05, .repeatCount = 0}));
    // The unbound socket is given a port by this send, and that address is where the server must
    // send the answer and the later report.
    ASSERT_EQ(::sendto(host.get(), play.data(), play.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(play.size()));
    const auto answer = receive(1000);
    ASSERT_TRUE(wellFramed(answer, 0x81, 11));
    EXPECT_EQ(answer[3], 0);
    const auto report = receive(2000);
    ASSERT_TRUE(wellFramed(report, 0xA0, 10));
    EXPECT_FALSE(reserved(statusAt(report, 3), 0));
}
