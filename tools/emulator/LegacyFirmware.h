#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "quenra-core/src/fade_out.h"
#include "quenra-core/src/layout.h"
#include "quenra-core/src/repeat_mgr.h"
#include "quenra-core/src/spatial_transform.h"
#include "tools/emulator/DecodedBlock.h"
#include "tools/emulator/SlotEffect.h"

namespace korvane::emulator {

// The vest's legacy firmware: ten slots that play effects on their own,
// driven by the requests 0x01 to 0x07, and what they play, rendered in 10 ms
// blocks at 2000 Hz as time passes. Time comes only from the `now`
// arguments: each call first renders the blocks due by then. While no slot
// plays (or while paused) there is nothing to render and a call costs
// nothing. Not thread-safe.
class LegacyFirmware {
public:
    using Clock = std::chrono::steady_clock;
    // Receives every rendered block with the time its first row plays.
    using BlockSink = std::function<void(const DecodedBlock& block, Clock::time_point start)>;

    static constexpr std::size_t kSlots = 10;
    static constexpr uint8_t kNoFreeSlot = 255;        // result of a play that found no free slot
    static constexpr uint8_t kInvalidParameters = 254; // result of a play or stop the firmware refuses
    static constexpr double kRate = 2000.0;
    static constexpr std::size_t kBlockRows = 20;
    static constexpr std::chrono::milliseconds kBlockDuration{10};
    // Reports waiting to leave; the oldest go first when a front end never takes them.
    static constexpr std::size_t kMaxReports = 64;

    LegacyFirmware(unsigned actuators, BlockSink sink);

    // Whether this is a request of the firmware's (0x01 to 0x07).
    static bool handles(uint8_t identifier);

    // Carries out one request of the firmware's, already checked for length,
    // sync word and CRC, at now; returns the framed answer.
    std::vector<uint8_t> handle(const uint8_t* data, std::size_t length, Clock::time_point now);
    // The answer to a request the firmware does not carry out: the status as
    // it stands, with result as byte 3 of a play or stop answer.
    std::vector<uint8_t> refuse(uint8_t identifier, uint8_t result) const;
    // Holds up to count free slots as another host's effects would: silent,
    // without end, freed by any stop. Returns how many it took.
    int fill(int count, Clock::time_point now);

    // Renders every block due by now.
    void advance(Clock::time_point now);
    // The next slot status report (0xA0) waiting to leave: one follows each
    // block in which slots ended on their own (their plays, window or fade over).
    std::optional<std::vector<uint8_t>> takeReport();
    // When the next report or block is due; nothing while neither is.
    std::optional<Clock::time_point> nextDue() const;
    // 40 bits, little-endian: bit 2i tells that slot i is reserved, bit 2i+1
    // that it is muted. Bits of slots 10 to 19 stay clear.
    std::array<uint8_t, 5> status() const;

private:
    struct Slot {
        // Declared, so that clang sees a default-constructible Slot while
        // LegacyFirmware is still incomplete (std::optional<Slot>::emplace).
        Slot() {}

        std::optional<qnc::RepeatMgr<SlotEffect>> player; // nothing for a slot held by fill
        double gain = 0.0;                                // volume / 100
        double speed = 1.0;
        qnc::FadeOut fade;
    };

    std::vector<uint8_t> play(const uint8_t* data, std::size_t length);
    std::vector<uint8_t> stop(const uint8_t* data);
    std::vector<uint8_t> answer(uint8_t identifier, std::optional<uint8_t> result) const;
    // Some slot plays and the firmware is not paused.
    bool rendering() const;
    void renderBlock();

    unsigned m_actuators;
    BlockSink m_sink;
    std::array<std::optional<Slot>, kSlots> m_slots;
    uint16_t m_muteMask = 0; // bit i: slot i muted; kept whether the slot is reserved or not
    bool m_paused = false;
    std::optional<Clock::time_point> m_origin; // the firmware clock's zero: the first time seen
    Clock::time_point m_renderedUntil{};
    std::deque<std::vector<uint8_t>> m_reports;
    // The engine's fillers take a layout and a transform; slots use neither.
    qnc::Layout m_layout;
    qnc::SpatialTransform m_transform;
    std::vector<std::vector<double>> m_slotRows; // one slot's block, [actuator][row]
    std::vector<std::vector<double>> m_mix;      // the sum of the slots
};

} // namespace korvane::emulator
