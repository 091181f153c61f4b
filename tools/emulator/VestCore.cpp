#include "tools/emulator/VestCore.h"

#include <algorithm>
#include <cmath>

#include "tools/emulator/StreamDecoder.h"
#include "transport/Crc16.h"

namespace korvane::emulator {

namespace {

// Device error codes carried by an 0xFF report.
constexpr int8_t kInvalidCrc = -1;
constexpr int8_t kInvalidCommand = -2;
constexpr int8_t kInvalidSync = -3;

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

VestCore::VestCore(VestConfig config, uint32_t seed) : m_config(std::move(config)), m_random(seed) {}

std::vector<uint8_t> VestCore::frame(uint8_t identifier, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> message;
    message.reserve(payload.size() + 5);
    message.push_back(identifier);
    message.push_back(0xAD);
    message.push_back(0xDE);
    for (uint8_t byte : payload)
        message.push_back(byte);
    const uint16_t crc = crc16(message.data(), message.size());
    message.push_back(static_cast<uint8_t>(crc & 0xFF));
    message.push_back(static_cast<uint8_t>(crc >> 8));
    return message;
}

int VestCore::requestLength(uint8_t identifier)
{
    switch (identifier) {
    case 0x01: return 518;  // play a pattern in a slot
    case 0x02: return 10;   // stop a slot
    case 0x06: return 8;    // mute mask
    case 0x95: return 6;    // the host's answer to the vest's stop request
    case 0x96: return 1012; // stream data
    default:
        if (identifier >= 0x03 && identifier <= 0x15 && identifier != 0x0C && identifier != 0x0D &&
            identifier != 0x0E && identifier != 0x0F)
            return 5;
        return -1;
    }
}

std::optional<Outgoing> VestCore::handle(const uint8_t* data, std::size_t length)
{
    std::lock_guard lock(m_lock);
    ++m_stats.received;
    if (m_dropFraction > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_dropFraction) {
        ++m_stats.dropped;
        return std::nullopt;
    }
    if (length < 5) {
        ++m_stats.badMessages;
        return std::nullopt;
    }
    const uint8_t identifier = data[0];
    if (identifier == 0x96 && length == 1012) {
        receiveStreamData(data, length);
        return std::nullopt;
    }
    const int expected = requestLength(identifier);
    if (expected < 0 || static_cast<std::size_t>(expected) != length) {
        ++m_stats.badMessages;
        return errorReport(kInvalidCommand);
    }
    const uint16_t stored = static_cast<uint16_t>(data[length - 2] | (data[length - 1] << 8));
    if (crc16(data, length - 2) != stored) {
        ++m_stats.badMessages;
        return errorReport(kInvalidCrc);
    }
    if (data[1] != 0xAD || data[2] != 0xDE) {
        ++m_stats.badMessages;
        return errorReport(kInvalidSync);
    }
    ++m_stats.byCommand[identifier];
    auto message = answer(identifier);
    if (!message)
        return std::nullopt;
    return applyFaults(identifier, std::move(*message));
}

std::optional<std::vector<uint8_t>> VestCore::answer(uint8_t identifier)
{
    const uint8_t reply = static_cast<uint8_t>(identifier + 0x80);
    switch (identifier) {
    case 0x08: {
        std::vector<uint8_t> payload;
        putU32(payload, m_config.serialNumber);
        return frame(reply, payload);
    }
    case 0x09: {
        std::vector<uint8_t> payload(100, 0);
        std::copy_n(m_config.version.begin(), std::min<std::size_t>(m_config.version.size(), 100), payload.begin());
        return frame(reply, payload);
    }
    case 0x0A: {
        std::vector<uint8_t> payload;
        putU32(payload, m_config.deviceType);
        return frame(reply, payload);
    }
    case 0x0B:
        return frame(reply, {});
    case 0x10:
        return frame(reply, {m_config.discoveryFlags, 0, 0, 0, 0});
    case 0x11:
        m_bound = true;
        return frame(reply, {0});
    case 0x12:
        m_bound = false;
        return frame(reply, {0});
    case 0x13:
        return frame(reply, {static_cast<uint8_t>(m_config.statusCode), m_config.actuatorCount});
    case 0x14:
        startStream();
        return frame(reply, {0});
    case 0x15:
        m_streaming = false;
        return frame(reply, {0});
    case 0x95: // the host's answer to our stop request
        ++m_streamStats.stopAnswers;
        m_streaming = false;
        return std::nullopt;
    default:
        // Stream data and the host's answers to the vest's own messages need no answer.
        return std::nullopt;
    }
}

std::optional<Outgoing> VestCore::applyFaults(uint8_t identifier, std::vector<uint8_t> message)
{
    Outgoing out;
    for (auto& fault : m_faults) {
        if ((fault.command >= 0 && fault.command != identifier) || fault.remaining == 0)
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
        case FaultType::Split: {
            const auto middle = message.begin() + static_cast<std::ptrdiff_t>(message.size() / 2);
            out.chunks.emplace_back(message.begin(), middle);
            message.erase(message.begin(), middle);
            break;
        }
        }
    }
    out.chunks.push_back(std::move(message));
    ++m_stats.answered;
    return out;
}

std::optional<Outgoing> VestCore::errorReport(int8_t code)
{
    ++m_stats.answered;
    return Outgoing{{frame(0xFF, {static_cast<uint8_t>(code)})}, {}};
}

void VestCore::addFault(const Fault& fault)
{
    std::lock_guard lock(m_lock);
    m_faults.push_back(fault);
}

void VestCore::clearFaults()
{
    std::lock_guard lock(m_lock);
    m_faults.clear();
}

void VestCore::setDropFraction(double fraction)
{
    std::lock_guard lock(m_lock);
    m_dropFraction = std::clamp(fraction, 0.0, 1.0);
}

VestConfig VestCore::config() const
{
    std::lock_guard lock(m_lock);
    return m_config;
}

void VestCore::setConfig(const VestConfig& config)
{
    std::lock_guard lock(m_lock);
    m_config = config;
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

ExpectedEncoding expectedEncoding(uint32_t duration, unsigned actuators)
{
    const float n = static_cast<float>(std::max(1u, actuators));
    const uint32_t limits[5] = {
        static_cast<uint32_t>(1e9f / (2000.0f * 2.0f * n)), static_cast<uint32_t>(1e9f / (2000.0f * n)),
        static_cast<uint32_t>(2e9f / (2000.0f * n)),        static_cast<uint32_t>(2e9f / (1000.0f * n)),
        static_cast<uint32_t>(2e9f / (500.0f * n)),
    };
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
    const auto count = static_cast<uint32_t>(std::floor(static_cast<double>(product) * 1e-6));
    // What one 1000-byte payload holds in that encoding.
    const unsigned rowsOfBytes = 1000 / std::max(1u, actuators);
    const unsigned capacity = e.formatByte == 15 ? rowsOfBytes / 2 : e.formatByte == 14 ? rowsOfBytes : 2 * rowsOfBytes;
    e.sampleCount = static_cast<uint16_t>(std::min(count, capacity));
    return e;
}

} // namespace

void VestCore::startStream()
{
    m_streaming = true;
    m_stopWanted = false;
    m_clock = m_config.stream.startTimestamp;
    m_nextDuration = 0;
    m_pending.clear();
    m_nextRequest = std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point> VestCore::nextOutgoingTime() const
{
    std::lock_guard lock(m_lock);
    if (!m_streaming)
        return std::nullopt;
    if (m_stopWanted)
        return std::chrono::steady_clock::now();
    if (!m_asking)
        return std::nullopt;
    return m_nextRequest;
}

std::optional<std::vector<uint8_t>> VestCore::nextOutgoing(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(m_lock);
    if (!m_streaming)
        return std::nullopt;
    if (m_stopWanted) {
        // A vest that asks to stop asks for nothing more.
        m_stopWanted = false;
        m_streaming = false;
        return frame(0x15, {});
    }
    if (!m_asking || now < m_nextRequest || m_config.stream.durations.empty())
        return std::nullopt;

    const uint32_t duration = m_config.stream.durations[m_nextDuration++ % m_config.stream.durations.size()];
    std::vector<uint8_t> payload;
    putU32(payload, m_clock);
    putU32(payload, duration);
    m_pending[m_clock] = {now, duration};
    m_clock += duration;
    const auto interval = m_config.stream.interval.count() > 0 ? m_config.stream.interval
                                                               : std::chrono::microseconds(duration);
    // Keep the vest's own pace even if this call came late.
    m_nextRequest = std::max(m_nextRequest + interval, now);
    ++m_streamStats.requests;
    if (m_observer.request)
        m_observer.request(now, duration);
    return frame(0x16, payload);
}

void VestCore::receiveStreamData(const uint8_t* data, std::size_t length)
{
    const auto now = std::chrono::steady_clock::now();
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
    block.late = now > pending->second.sent + interval;
    m_pending.erase(pending);

    ++m_streamStats.answers;
    if (block.late)
        ++m_streamStats.lateAnswers;
    record(block);
    if (m_observer.block)
        m_observer.block(block, now);
    m_blocks.push_back(std::move(block));
    // Keep memory bounded on long runs: the most recent minute at 100 blocks/s.
    if (m_blocks.size() > 6000)
        m_blocks.pop_front();
}

void VestCore::record(const DecodedBlock& block)
{
    if (!m_record.is_open())
        return;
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
    m_record.open(path, std::ios::out | std::ios::trunc);
    if (!m_record)
        return false;
    m_record << "# one line per sample row: timestamp_us,format_byte,sample_rate_hz,row";
    for (unsigned a = 0; a < m_config.actuatorCount; ++a)
        m_record << ",a" << a;
    m_record << '\n';
    return true;
}

void VestCore::setStreamObserver(StreamObserver observer)
{
    std::lock_guard lock(m_lock);
    m_observer = std::move(observer);
}

void VestCore::setAsking(bool asking)
{
    std::lock_guard lock(m_lock);
    if (asking && !m_asking)
        m_nextRequest = std::chrono::steady_clock::now();
    m_asking = asking;
}

void VestCore::requestStop()
{
    std::lock_guard lock(m_lock);
    m_stopWanted = true;
}

void VestCore::jumpClock(uint32_t microseconds)
{
    std::lock_guard lock(m_lock);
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
    return {m_blocks.begin(), m_blocks.end()};
}

std::vector<double> VestCore::samples(unsigned actuator) const
{
    std::lock_guard lock(m_lock);
    std::vector<double> all;
    for (const auto& block : m_blocks)
        if (actuator < block.samples.size())
            all.insert(all.end(), block.samples[actuator].begin(), block.samples[actuator].end());
    return all;
}

} // namespace korvane::emulator
