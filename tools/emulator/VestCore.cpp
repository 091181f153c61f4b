/*
 * Plays the protocol side of one emulated vest without any transport. handle checks each incoming
 * message's length, CRC and sync, then sends stream data to receiveStreamData, legacy commands
 * through answerLegacy to LegacyFirmware, and the rest to answer; applyFaults then reshapes the
 * answer according to the configured faults. The transport pulls the vest's own traffic (data
 * requests, stop requests, firmware reports) with nextOutgoingTime and nextOutgoing. Decoded
 * blocks, from stream data or from firmware playback, pass through deliver to the CSV record, the
 * observer and a bounded history. Public methods take m_lock and usually advance the firmware to
 * m_now() first, so earlier playback is delivered under the settings it played under.
 */
#include "tools/emulator/VestCore.h"

#include <algorithm>
#include <cmath>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"
#include "tools/emulator/LegacyFirmware.h"
#include "tools/emulator/StreamDecoder.h"

namespace korvane::emulator {

namespace {

// Appends four bytes in the byte order Framing::writeU32 uses.
void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    out.resize(out.size() + 4);
    Framing::writeU32(out.data() + out.size() - 4, value);
}

} // namespace

bool Fault::appliesTo(uint8_t identifier) const
{
    // A remaining count of 0 means used up; a negative command matches every identifier.
    if (remaining == 0 || (command >= 0 && command != identifier))
        return false;
    // A NoFreeSlot fault applies only to PlaySlot.
    return type != FaultType::NoFreeSlot || is(identifier, MessageId::PlaySlot);
}

// m_now can be replaced through setClock; every timing decision here goes through it.
VestCore::VestCore(VestConfig config, uint32_t seed)
    : m_now([] { return std::chrono::steady_clock::now(); }),
      m_config(std::move(config)),
      m_random(seed),
      m_firmware(std::make_unique<LegacyFirmware>(
          m_config.actuatorCount,
          [this](const DecodedBlock& block, std::chrono::steady_clock::time_point start) { deliver(block, start); }))
{
}

VestCore::~VestCore() = default;

std::optional<Outgoing> VestCore::handle(const uint8_t* data, std::size_t length)
{
    std::lock_guard lock(m_lock);
    m_firmware->advance(m_now());
    ++m_stats.received;
    // The drop is drawn before any check, so a dropped message is not judged at all. For example,
    // with a fraction of 0.25, about one message in four vanishes.
    if (m_dropFraction > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_dropFraction) {
        ++m_stats.dropped;
        return std::nullopt;
    }
    // Shorter input gets no answer, not even an error report.
    if (length < 5) {
        ++m_stats.badMessages;
        return std::nullopt;
    }
    const uint8_t identifier = data[0];
    // Stream data of the exact length skips the checks below, because StreamDecoder::decode checks
    // CRC and sync itself and it never gets an answer. Stream data of any other length falls
    // through and gets InvalidCommand.
    if (is(identifier, MessageId::StreamData) && static_cast<int>(length) == Framing::requestLength(identifier)) {
        receiveStreamData(data, length);
        return std::nullopt;
    }
    const int expected = Framing::requestLength(identifier);
    // Covers identifiers with no known request length (negative) and a wrong length; error reports
    // like these skip the faults.
    if (expected < 0 || static_cast<std::size_t>(expected) != length) {
        ++m_stats.badMessages;
        return errorReport(static_cast<int8_t>(DeviceError::InvalidCommand));
    }
    if (!Framing::crcMatches(data, length)) {
        ++m_stats.badMessages;
        return errorReport(static_cast<int8_t>(DeviceError::InvalidCrc));
    }
    if (data[1] != Framing::kSync0 || data[2] != Framing::kSync1) {
        ++m_stats.badMessages;
        return errorReport(static_cast<int8_t>(DeviceError::InvalidSync));
    }
    // Counted per command only once length, CRC and sync have passed.
    ++m_stats.byCommand[identifier];
    if (LegacyFirmware::handles(identifier))
        return answerLegacy(data, length);
    auto message = answer(identifier);
    if (!message)
        return std::nullopt;
    return applyFaults(identifier, std::move(*message));
}

std::optional<std::vector<uint8_t>> VestCore::answer(uint8_t identifier)
{
    const auto request = static_cast<MessageId>(identifier);
    const MessageId reply = answerTo(request);
    switch (request) {
    case MessageId::SerialNumber: {
        std::vector<uint8_t> payload;
        putU32(payload, m_config.serialNumber);
        return Framing::frame(reply, payload);
    }
    case MessageId::Version: {
        // Fixed 100-byte payload: a shorter version string is zero-padded and a longer one is cut
        // at 100 bytes.
        std::vector<uint8_t> payload(100, 0);
        std::copy_n(m_config.version.begin(), std::min<std::size_t>(m_config.version.size(), 100), payload.begin());
        return Framing::frame(reply, payload);
    }
    case MessageId::DeviceType: {
        std::vector<uint8_t> payload;
        putU32(payload, m_config.deviceType);
        return Framing::frame(reply, payload);
    }
    case MessageId::Ping:
        return Framing::frame(reply, {});
    case MessageId::Discovery:
        return Framing::frame(reply, {m_config.discoveryFlags, 0, 0, 0, 0});
    case MessageId::Bind:
        m_bound = true;
        return Framing::frame(reply, {0});
    case MessageId::Release:
        m_bound = false;
        return Framing::frame(reply, {0});
    case MessageId::StreamStatus:
        return Framing::frame(reply, {static_cast<uint8_t>(m_config.statusCode), m_config.actuatorCount});
    case MessageId::StreamStart:
        startStream();
        return Framing::frame(reply, {0});
    case MessageId::StreamStop:
        m_streaming = false;
        return Framing::frame(reply, {0});
    // answerTo must be usable as a constant here; the host's answer to the vest's own stop request
    // ends streaming and is not answered.
    case answerTo(MessageId::StreamStop): // the host's answer to our stop request
        ++m_streamStats.stopAnswers;
        m_streaming = false;
        return std::nullopt;
    default:
        // Stream data and the host's answers to the vest's own messages need no answer.
        return std::nullopt;
    }
}

// Faults act in list order, and each one that applies uses up one of its remaining count. NoAnswer
// and ErrorReport return at once, so faults later in the list are neither applied nor counted.
// Late delays add up.
std::optional<Outgoing> VestCore::applyFaults(uint8_t identifier, std::vector<uint8_t> message)
{
    Outgoing out;
    for (auto& fault : m_faults) {
        if (!fault.appliesTo(identifier))
            continue;
        if (fault.remaining > 0)
            --fault.remaining;
        switch (fault.type) {
        case FaultType::NoAnswer:
            return std::nullopt;
        case FaultType::Late:
            out.delay += fault.delay;
            break;
        case FaultType::WrongCrc:
            message.back() ^= 0x01;
            break;
        case FaultType::WrongLength:
            message.pop_back();
            break;
        case FaultType::ErrorReport:
            return errorReport(fault.errorCode);
        // Each Split sends the first half (size / 2) as its own chunk and goes on with the rest: a
        // 12-byte message with two Splits leaves as 6, 3 and 3 bytes. Later faults touch only the
        // remainder.
        case FaultType::Split: {
            const auto middle = message.begin() + static_cast<std::ptrdiff_t>(message.size() / 2);
            out.chunks.emplace_back(message.begin(), middle);
            message.erase(message.begin(), middle);
            break;
        }
        case FaultType::NoFreeSlot:
            break; // the firmware answered "no free slot" already (answerLegacy)
        }
    }
    // The final part always goes last, after any split-off chunks.
    out.chunks.push_back(std::move(message));
    ++m_stats.answered;
    return out;
}

// One chunk with no delay, counted as answered.
std::optional<Outgoing> VestCore::errorReport(int8_t code)
{
    ++m_stats.answered;
    return Outgoing{{Framing::frame(MessageId::ErrorReport, {static_cast<uint8_t>(code)})}, {}};
}

// Decides, without touching counts, what the firmware should do before applyFaults runs. For
// example, NoFreeSlot followed by NoAnswer in the list still gives Refuse.
VestCore::Verdict VestCore::legacyVerdict(uint8_t identifier) const
{
    // The faults in the order applyFaults takes them: the first that
    // swallows or replaces the answer decides.
    Verdict verdict = Verdict::CarryOut;
    for (const auto& fault : m_faults) {
        if (!fault.appliesTo(identifier))
            continue;
        if (fault.type == FaultType::NoAnswer || fault.type == FaultType::ErrorReport)
            return Verdict::Refuse;
        if (fault.type == FaultType::NoFreeSlot)
            verdict = Verdict::NoFreeSlot;
    }
    return verdict;
}

std::optional<Outgoing> VestCore::answerLegacy(const uint8_t* data, std::size_t length)
{
    const uint8_t identifier = data[0];
    std::vector<uint8_t> message;
    // The verdict comes first so that a refused command never reaches m_firmware->handle and
    // leaves the firmware's state unchanged.
    switch (legacyVerdict(identifier)) {
    case Verdict::CarryOut:
        message = m_firmware->handle(data, length, m_now());
        break;
    case Verdict::NoFreeSlot:
        message = m_firmware->refuse(identifier, LegacyFirmware::kNoFreeSlot);
        break;
    case Verdict::Refuse: // the answer never leaves: only the faults' counts move
        message = m_firmware->refuse(identifier, LegacyFirmware::kInvalidParameters);
        break;
    }
    // Counts, drops or replaces the answer exactly as for any other command.
    return applyFaults(identifier, std::move(message));
}

void VestCore::addFault(const Fault& fault)
{
    std::lock_guard lock(m_lock);
    m_faults.push_back(fault);
}

void VestCore::setDropFraction(double fraction)
{
    std::lock_guard lock(m_lock);
    // A negative fraction never drops and anything above 1 drops every message.
    m_dropFraction = std::clamp(fraction, 0.0, 1.0);
}

VestConfig VestCore::config() const
{
    std::lock_guard lock(m_lock);
    return m_config;
}

bool VestCore::bound() const
{
    std::lock_guard lock(m_lock);
    return m_bound;
}

bool VestCore::streaming() const
{
    std::lock_guard lock(m_lock);
    return m_streaming;
}

VestStats VestCore::stats() const
{
    std::lock_guard lock(m_lock);
    return m_stats;
}

namespace {

// The encoding the host must choose for a request, computed the vest's own
// way: the longest request each encoding carries in one 1000-byte payload.
struct ExpectedEncoding {
    uint8_t formatByte;
    double rate;
    uint16_t sampleCount;
};

// The limits are the longest duration in µs each format fits for n actuators. For example, with 16
// actuators: 15625, 31250, 62500, 125000 and 250000.
ExpectedEncoding expectedEncoding(uint32_t duration, unsigned actuators)
{
    const float n = static_cast<float>(std::max(1u, actuators));
    const uint32_t limits[5] = {
        static_cast<uint32_t>(1e9f / (2000.0f * 2.0f * n)), static_cast<uint32_t>(1e9f / (2000.0f * n)),
        static_cast<uint32_t>(2e9f / (2000.0f * n)),        static_cast<uint32_t>(2e9f / (1000.0f * n)),
        static_cast<uint32_t>(2e9f / (500.0f * n)),
    };
    // Durations beyond limits[3] get format 5 at 500 Hz, capped at limits[4].
    ExpectedEncoding e{5, 500.0, 0};
    if (duration <= limits[0])
        e = {15, 2000.0, 0};
    else if (duration <= limits[1])
        e = {14, 2000.0, 0};
    else if (duration <= limits[2])
        e = {13, 2000.0, 0};
    else if (duration <= limits[3])
        e = {9, 1000.0, 0};
    else
        duration = std::min(duration, limits[4]);
    const float product = static_cast<float>(duration) * static_cast<float>(e.rate);
    // For example, 20000 µs with 16 actuators falls between 15625 and 31250, giving format 14 at
    // 2000 Hz and 20000 × 2000 × 1e-6 = 40 samples.
    const auto count = static_cast<uint32_t>(std::floor(static_cast<double>(product) * 1e-6));
    // What one 1000-byte payload holds in that encoding.
    const unsigned rowsOfBytes = 1000 / std::max(1u, actuators);
    // Format 15 fits half a sample per byte row, 14 one and the others two. With 16 actuators
    // there are 62 rows, so the capacities are 31, 62 and 124. Zero actuators count as one.
    const unsigned capacity = e.formatByte == 15 ? rowsOfBytes / 2 : e.formatByte == 14 ? rowsOfBytes : 2 * rowsOfBytes;
    e.sampleCount = static_cast<uint16_t>(std::min(count, capacity));
    return e;
}

} // namespace

// Timestamps restart at the configured start value, outstanding requests are forgotten and the
// first request is due at once; m_asking is left as it is.
void VestCore::startStream()
{
    m_streaming = true;
    m_stopWanted = false;
    m_clock = m_config.stream.startTimestamp;
    m_nextDuration = 0;
    m_pending.clear();
    m_nextRequest = m_now();
}

std::optional<std::chrono::steady_clock::time_point> VestCore::nextOutgoingTime() const
{
    std::lock_guard lock(m_lock);
    const auto stream = nextStreamTime();
    const auto firmware = m_firmware->nextDue();
    if (stream && firmware)
        return std::min(*stream, *firmware);
    // Either time may be absent; with both absent there is nothing to wait for.
    return stream ? stream : firmware;
}

std::optional<std::chrono::steady_clock::time_point> VestCore::nextStreamTime() const
{
    if (!m_streaming)
        return std::nullopt;
    // A wanted stop is due at once; it does not depend on m_asking.
    if (m_stopWanted)
        return m_now();
    if (!m_asking)
        return std::nullopt;
    return m_nextRequest;
}

std::optional<std::vector<uint8_t>> VestCore::nextOutgoing(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(m_lock);
    m_firmware->advance(now);
    // Stream messages come first, then one firmware report per call; the transport calls until
    // nothing is left.
    if (auto message = nextStreamMessage(now))
        return message;
    return m_firmware->takeReport();
}

std::optional<std::vector<uint8_t>> VestCore::nextStreamMessage(std::chrono::steady_clock::time_point now)
{
    if (!m_streaming)
        return std::nullopt;
    if (m_stopWanted) {
        // A vest that asks to stop asks for nothing more.
        m_stopWanted = false;
        m_streaming = false;
        return Framing::frame(MessageId::StreamStop, {});
    }
    if (!m_asking || now < m_nextRequest || m_config.stream.durations.empty())
        return std::nullopt;

    // Durations cycle: with {10000, 20000} the requests ask for 10000, 20000, 10000 and so on.
    const uint32_t duration = m_config.stream.durations[m_nextDuration++ % m_config.stream.durations.size()];
    std::vector<uint8_t> payload;
    putU32(payload, m_clock);
    putU32(payload, duration);
    // Keyed by the request's timestamp, which the host's answer must carry to match. m_clock then
    // advances by the duration, so with start 0 and 10000 µs each, timestamps run 0, 10000, 20000.
    m_pending[m_clock] = {now, duration};
    m_clock += duration;
    const auto interval = m_config.stream.interval.count() > 0 ? m_config.stream.interval
                                                               : std::chrono::microseconds(duration);
    // Keep the vest's own pace even if this call came late.
    m_nextRequest = std::max(m_nextRequest + interval, now);
    ++m_streamStats.requests;
    if (m_observer.request)
        m_observer.request(now, duration);
    return Framing::frame(MessageId::DataRequest, payload);
}

// Checks run in order: decode, a matching outstanding request, format byte, sample count. Each
// refusal counts as a bad message and sets lastError. It leaves the request outstanding, so a
// later correct answer can still match.
void VestCore::receiveStreamData(const uint8_t* data, std::size_t length)
{
    const auto now = m_now();
    auto refuse = [&](std::string why) {
        ++m_streamStats.badMessages;
        m_streamStats.lastError = std::move(why);
    };
    std::string error;
    auto decoded = StreamDecoder::decode(data, length, m_config.actuatorCount, error);
    if (!decoded) {
        refuse(error);
        return;
    }
    auto pending = m_pending.find(decoded->timestamp);
    if (pending == m_pending.end()) {
        refuse("timestamp " + std::to_string(decoded->timestamp) + " answers no request");
        return;
    }
    const auto expected = expectedEncoding(pending->second.duration, m_config.actuatorCount);
    if (decoded->formatByte != expected.formatByte) {
        refuse("format byte " + std::to_string(decoded->formatByte) + " where " +
               std::to_string(expected.formatByte) + " fits");
        return;
    }
    if (decoded->sampleCount != expected.sampleCount) {
        refuse("sample count " + std::to_string(decoded->sampleCount) + " where " +
               std::to_string(expected.sampleCount) + " was asked");
        return;
    }

    DecodedBlock block;
    block.timestamp = decoded->timestamp;
    block.formatByte = decoded->formatByte;
    block.sampleCount = decoded->sampleCount;
    block.sampleRate = expected.rate;
    block.samples = std::move(decoded->samples);
    block.latency = std::chrono::duration_cast<std::chrono::microseconds>(now - pending->second.sent);
    const auto interval = m_config.stream.interval.count() > 0 ? m_config.stream.interval
                                                               : std::chrono::microseconds(pending->second.duration);
    // Late means the answer came more than one interval after its request: with 10 ms, an answer
    // 12 ms after sending is late.
    block.late = now > pending->second.sent + interval;
    m_pending.erase(pending);

    ++m_streamStats.answers;
    if (block.late)
        ++m_streamStats.lateAnswers;
    deliver(std::move(block), now);
}

// Order: CSV record, then observer, then history; the history keeps the newest 6000 blocks.
void VestCore::deliver(DecodedBlock block, std::chrono::steady_clock::time_point arrival) const
{
    record(block);
    if (m_observer.block)
        m_observer.block(block, arrival);
    m_blocks.push_back(std::move(block));
    // Keep memory bounded on long runs: the most recent minute at 100 blocks/s.
    if (m_blocks.size() > 6000)
        m_blocks.pop_front();
}

void VestCore::record(const DecodedBlock& block) const
{
    if (!m_record.is_open())
        return;
    // One CSV line per sample row: timestamp, format, rate, row index, then one value per
    // actuator, with 0.0 where an actuator has fewer samples. The flush keeps the file readable
    // during a run.
    for (std::size_t i = 0; i < block.sampleCount; ++i) {
        m_record << block.timestamp << ',' << static_cast<int>(block.formatByte) << ',' << block.sampleRate << ','
                 << i;
        for (const auto& actuator : block.samples)
            m_record << ',' << (i < actuator.size() ? actuator[i] : 0.0);
        m_record << '\n';
    }
    m_record.flush();
}

bool VestCore::recordTo(const std::string& path)
{
    std::lock_guard lock(m_lock);
    m_firmware->advance(m_now()); // what played before goes where it was going
    // Truncates any earlier file. If opening fails the stream stays closed and record writes
    // nothing.
    m_record.open(path, std::ios::out | std::ios::trunc);
    if (!m_record)
        return false;
    // A header row as korvane render's CSV has, then one line per sample row.
    m_record << "timestamp_us,format_byte,sample_rate_hz,row";
    for (unsigned a = 0; a < m_config.actuatorCount; ++a)
        m_record << ",a" << a;
    m_record << '\n';
    return true;
}

void VestCore::setStreamObserver(StreamObserver observer)
{
    std::lock_guard lock(m_lock);
    m_firmware->advance(m_now()); // what played before goes to the observer it played under
    m_observer = std::move(observer);
}

void VestCore::setClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    std::lock_guard lock(m_lock);
    m_now = std::move(clock);
}

int VestCore::fillSlots(int count)
{
    std::lock_guard lock(m_lock);
    return m_firmware->fill(count, m_now());
}

// StreamStart or any legacy command makes its sender the destination for the vest's own messages;
// the server checks this on the first byte before handle.
bool VestCore::claimsOwnMessages(uint8_t identifier)
{
    return is(identifier, MessageId::StreamStart) || LegacyFirmware::handles(identifier);
}

void VestCore::setAsking(bool asking)
{
    std::lock_guard lock(m_lock);
    // Resuming sets the next request to now, so time spent paused does not produce a backlog;
    // pausing keeps outstanding requests.
    if (asking && !m_asking)
        m_nextRequest = m_now();
    m_asking = asking;
}

void VestCore::requestStop()
{
    std::lock_guard lock(m_lock);
    // The next nextOutgoing then sends StreamStop and ends streaming; nextOutgoingTime reports it
    // as due now.
    m_stopWanted = true;
}

void VestCore::jumpClock(uint32_t microseconds)
{
    std::lock_guard lock(m_lock);
    // Moves the timestamp of the next request forward, leaving a gap in the timestamps the host
    // sees.
    m_clock += microseconds;
}

StreamStats VestCore::streamStats() const
{
    std::lock_guard lock(m_lock);
    return m_streamStats;
}

std::vector<DecodedBlock> VestCore::blocks() const
{
    std::lock_guard lock(m_lock);
    // Advances the firmware first, so playback up to now is in the history.
    m_firmware->advance(m_now());
    return {m_blocks.begin(), m_blocks.end()};
}

} // namespace korvane::emulator
