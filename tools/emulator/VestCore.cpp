#include "tools/emulator/VestCore.h"

#include <algorithm>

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
        m_streaming = true;
        return frame(reply, {0});
    case 0x15:
        m_streaming = false;
        return frame(reply, {0});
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

} // namespace korvane::emulator
