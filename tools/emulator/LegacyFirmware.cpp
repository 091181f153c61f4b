/*
 * Emulates the vest's slot firmware: each request is carried out at its `now`, and time between
 * calls is turned into 10 ms blocks of 20 rows that mix every playing slot's rows. `handle` and
 * `fill` first call `advance`, so blocks due before a request are rendered with the state the
 * request found. `renderBlock` hands each block to the sink, frees the slots whose player ended,
 * and queues a status report for `takeReport`. Every answer is framed with the five status bytes
 * from `status`; play and stop answers put a result byte before them.
 */
#include "tools/emulator/LegacyFirmware.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"
#include "tools/emulator/LegacyPlayCommand.h"

namespace korvane::emulator {

namespace {

// A stop request: byte 3 the slot, bytes 4-7 the fade-out time (seconds, float).
constexpr std::size_t kStopSlot = 3;
constexpr std::size_t kStopFade = 4;
// A mute request: bytes 3-5 the mask's 24 low bits; the firmware uses ten.
constexpr std::size_t kMuteMask = 3;
// Ten low bits set: (1 << 10) - 1 = 1023, 0x3FF.
constexpr uint16_t kAllSlots = (1u << LegacyFirmware::kSlots) - 1;

} // namespace

// Both row buffers are actuators × kBlockRows (20) doubles, zeroed; renderBlock reuses them for
// every block.
LegacyFirmware::LegacyFirmware(unsigned actuators, BlockSink sink)
    : m_actuators(actuators),
      m_sink(std::move(sink)),
      m_slotRows(actuators, std::vector<double>(kBlockRows)),
      m_mix(actuators, std::vector<double>(kBlockRows))
{
}

bool LegacyFirmware::handles(uint8_t identifier)
{
    // Relies on the firmware's identifiers forming one contiguous range.
    return identifier >= toByte(MessageId::PlaySlot) && identifier <= toByte(MessageId::SlotStatus);
}

std::vector<uint8_t> LegacyFirmware::handle(const uint8_t* data, std::size_t length, Clock::time_point now)
{
    // Advancing first renders the blocks due before this request with the state from before it.
    advance(now);
    const uint8_t identifier = data[0];
    // An unknown identifier or a length other than the framing's for it gets the
    // invalid-parameters refusal.
    if (!handles(identifier) || Framing::requestLength(identifier) != static_cast<int>(length))
        return refuse(identifier, kInvalidParameters);
    switch (static_cast<MessageId>(identifier)) {
    case MessageId::PlaySlot:
        return play(data, length);
    case MessageId::StopSlot:
        return stop(data);
    case MessageId::ResumeAll:
        m_paused = false;
        break;
    case MessageId::StopAll:
        // Frees every slot at once, with no fade, including those held by fill; the mute mask
        // stays.
        for (auto& slot : m_slots)
            slot.reset();
        break;
    case MessageId::PauseAll:
        m_paused = true;
        break;
    case MessageId::MuteSlots:
        // Only the two low bytes are read, and bits 10 to 15 are cleared: 0xFF, 0x07 gives 0x7FF &
        // 0x3FF = 0x3FF.
        m_muteMask = static_cast<uint16_t>((data[kMuteMask] | (data[kMuteMask + 1] << 8)) & kAllSlots);
        break;
    default: // the slot status request
        break;
    }
    // Pause, resume, stop-all, mute and status answers carry no result byte, only the status.
    return answer(identifier, std::nullopt);
}

std::vector<uint8_t> LegacyFirmware::refuse(uint8_t identifier, uint8_t result) const
{
    // Only play and stop answers have a result byte; any other refusal is the bare status.
    const bool withResult = is(identifier, MessageId::PlaySlot) || is(identifier, MessageId::StopSlot);
    return answer(identifier, withResult ? std::optional<uint8_t>(result) : std::nullopt);
}

std::vector<uint8_t> LegacyFirmware::play(const uint8_t* data, std::size_t length)
{
    std::string reason;
    // The reason is dropped: any decode failure answers 254.
    const auto command = LegacyPlayCommand::decode(data, length, reason);
    if (!command)
        return answer(data[0], kInvalidParameters);
    // Takes the lowest-numbered free slot.
    const auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return !slot; });
    if (free == m_slots.end())
        return answer(data[0], kNoFreeSlot);

    const auto index = static_cast<std::size_t>(free - m_slots.begin());
    // A fresh Slot, so the fade and gain start from their defaults before the lines below.
    Slot& slot = free->emplace();
    // The host's samples follow one another, so the first wait is the pre-delay.
    slot.player.emplace(std::make_unique<SlotEffect>(*command), command->preDelay,
                        command->preDelay + command->postDelay, command->repeatCount, command->maxDuration, false);
    slot.player->reset(command->startOffset);
    // Volume 100 gives gain 1.0, 255 gives 2.55; the mix is clamped to -1..1 only after summing.
    slot.gain = command->volume / 100.0;
    slot.speed = command->speed;
    // The play's muted flag sets or clears this slot's bit, overriding what an earlier mute
    // request left for it.
    if (command->muted)
        m_muteMask = static_cast<uint16_t>(m_muteMask | (1u << index));
    else
        m_muteMask = static_cast<uint16_t>(m_muteMask & ~(1u << index));
    // A successful play's result byte is the slot index.
    return answer(data[0], static_cast<uint8_t>(index));
}

std::vector<uint8_t> LegacyFirmware::stop(const uint8_t* data)
{
    const uint8_t index = data[kStopSlot];
    if (index >= kSlots)
        return answer(data[0], kInvalidParameters);
    auto& slot = m_slots[index];
    // The four little-endian bytes are reinterpreted as an IEEE float.
    const float seconds = std::bit_cast<float>(Framing::readU32(data, kStopFade));
    // NaN fails every comparison: such a fade, like one shorter than a row, stops at once.
    const double rows = std::min(static_cast<double>(seconds), static_cast<double>(LegacyPlayCommand::kLongestTime)) *
                        kRate;
    if (!slot) {
        // Stopping a free slot is no fault: the host may not know yet that it ended.
    } else if (!slot->player || !(rows >= 1.0)) {
        // A slot held by fill has no player and is freed at once, whatever the fade time.
        slot.reset();
    } else if (slot->fade.is_enabled()) {
        // A new fade-out time for a slot already fading: from the level it has reached.
        slot->fade.overwrite_decay(slot->fade.gain() / rows);
    } else {
        // A first fade starts with a step of 1/rows: 1000 rows gives 0.001.
        slot->fade.reset(1.0 / rows);
    }
    // A stop of a free slot is answered like one that freed it, with the index as result.
    return answer(data[0], index);
}

int LegacyFirmware::fill(int count, Clock::time_point now)
{
    advance(now);
    int taken = 0;
    for (auto& slot : m_slots) {
        // A count of zero or less takes no slot.
        if (taken >= count)
            break;
        if (!slot) {
            // An empty Slot has no player, so it neither renders nor keeps rendering() true.
            slot.emplace();
            ++taken;
        }
    }
    return taken;
}

bool LegacyFirmware::rendering() const
{
    // Slots held by fill have no player and do not count.
    return !m_paused &&
           std::any_of(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot && slot->player; });
}

void LegacyFirmware::advance(Clock::time_point now)
{
    // The first time seen becomes the clock's zero for block timestamps.
    if (!m_origin) {
        m_origin = now;
        m_renderedUntil = now;
    }
    // Only whole blocks are rendered, and the rest carries over: 25 ms gives two blocks and leaves
    // 5 ms; the loop also stops once the last playing slot ends.
    while (rendering() && now - m_renderedUntil >= kBlockDuration)
        renderBlock();
    // Time without anything to play is not rendered: the next block starts
    // when a slot plays again.
    if (!rendering())
        m_renderedUntil = now;
}

void LegacyFirmware::renderBlock()
{
    for (auto& row : m_mix)
        std::fill(row.begin(), row.end(), 0.0);
    bool ended = false;
    for (std::size_t i = 0; i < kSlots; ++i) {
        auto& slot = m_slots[i];
        if (!slot || !slot->player)
            continue;
        // m_slotRows is shared by all slots, so it is zeroed before each slot's fill.
        for (auto& row : m_slotRows)
            std::fill(row.begin(), row.end(), 0.0);
        // Fewer rows reached than the block holds means the slot's player ended within this block.
        const std::size_t reached = slot->player->fill_buffer(kRate, slot->gain, slot->speed, 1.0, slot->fade,
                                                              m_layout, m_transform, m_slotRows, 0, kBlockRows);
        // A muted slot goes on playing, unheard.
        if ((m_muteMask & (1u << i)) == 0)
            for (std::size_t a = 0; a < m_mix.size(); ++a)
                for (std::size_t r = 0; r < kBlockRows; ++r)
                    m_mix[a][r] += m_slotRows[a][r];
        // The fade advances by the block's 20 rows after the fill has used it.
        if (slot->fade.is_enabled())
            slot->fade.decay(kBlockRows);
        if (reached < kBlockRows) {
            slot.reset();
            ended = true;
        }
    }

    DecodedBlock block;
    // The block's start in microseconds since the origin, cut to 32 bits.
    block.timestamp = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(m_renderedUntil - *m_origin).count());
    block.formatByte = DecodedBlock::kSlotsFormat;
    block.sampleCount = kBlockRows;
    block.sampleRate = kRate;
    // The copy is clamped, so m_mix keeps the unclamped sum.
    block.samples = m_mix;
    for (auto& row : block.samples)
        for (double& sample : row)
            sample = std::clamp(sample, -1.0, 1.0);
    if (m_sink)
        m_sink(block, m_renderedUntil);
    // Moved on only after the sink, which gets the block's start time.
    m_renderedUntil += kBlockDuration;

    if (ended) {
        // Built after the ended slots were reset, so its status shows them free.
        m_reports.push_back(answer(toByte(MessageId::SlotStatusReport), std::nullopt));
        // At most 64 reports wait; the oldest goes first.
        if (m_reports.size() > kMaxReports)
            m_reports.pop_front();
    }
}

std::optional<std::vector<uint8_t>> LegacyFirmware::takeReport()
{
    if (m_reports.empty())
        return std::nullopt;
    auto report = std::move(m_reports.front());
    m_reports.pop_front();
    return report;
}

std::optional<LegacyFirmware::Clock::time_point> LegacyFirmware::nextDue() const
{
    // m_renderedUntil is never after the latest advance's now, so a waiting report is due at once.
    if (!m_reports.empty())
        return m_renderedUntil;
    if (rendering())
        return m_renderedUntil + kBlockDuration;
    return std::nullopt;
}

std::array<uint8_t, 5> LegacyFirmware::status() const
{
    uint64_t bits = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        // Slot 0 reserved and slot 1 muted set bits 0 and 3: byte 0 is 0x09.
        if (m_slots[i])
            bits |= uint64_t{1} << (2 * i);
        if ((m_muteMask & (1u << i)) != 0)
            bits |= uint64_t{1} << (2 * i + 1);
    }
    std::array<uint8_t, 5> bytes{};
    // Lowest byte first: bits 0-7 in byte 0, up to bits 32-39 in byte 4.
    for (std::size_t b = 0; b < bytes.size(); ++b)
        bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
    return bytes;
}

std::vector<uint8_t> LegacyFirmware::answer(uint8_t identifier, std::optional<uint8_t> result) const
{
    // The unasked report is its own identifier; the answers are the request's plus 0x80.
    const MessageId reply =
        is(identifier, MessageId::SlotStatusReport) ? MessageId::SlotStatusReport : answerTo(MessageId{identifier});
    const auto bits = status();
    // An optional result byte, then the five status bytes: a play answer's payload is six bytes.
    std::vector<uint8_t> payload(result ? 1 : 0, result.value_or(0));
    payload.reserve(payload.size() + bits.size());
    std::copy(bits.begin(), bits.end(), std::back_inserter(payload));
    return Framing::frame(reply, payload);
}

} // namespace korvane::emulator
