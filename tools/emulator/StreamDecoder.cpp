/*
 * Checks and decodes one fixed-size stream-data message into per-actuator samples relative to full
 * scale, and gives, for a decoded sample value, the range of source values that would encode to
 * it. decode() checks size, CRC, identifier, sync bytes, format byte, actuator count and payload
 * fit in that order, leaving the first refusal's reason in error. The low two format bits pick
 * 16-bit linear (3), 8-bit companded (2) or 4-bit companded (any other value, two samples per
 * byte). sourceInterval() inverts the same encodings with the companding threshold and lookup
 * tables.
 */
#include "tools/emulator/StreamDecoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "protocol/CompandingTables.h"
#include "protocol/Crc16.h"
#include "protocol/Framing.h"
#include "protocol/MessageId.h"
#include "protocol/SampleEncoder.h"

namespace korvane::emulator {

namespace {

constexpr double kFullScale = 32768.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string where(unsigned actuator, std::size_t sample)
{
    return " (actuator " + std::to_string(actuator) + ", sample " + std::to_string(sample) + ")";
}

// Sample rate of a known format byte, 0 for any other.
unsigned sampleRateOf(uint8_t formatByte)
{
    // Three known format bytes play at 2000 Hz, one at 1000 Hz and one at 500 Hz; an unknown byte
    // gives 0, which both decode() and sourceInterval() take as a refusal.
    switch (formatByte) {
    case SampleEncoder::kFormat16Bit:
    case SampleEncoder::kFormat8Bit:
    case SampleEncoder::kFormat4Bit2000Hz: return 2000;
    case SampleEncoder::kFormat4Bit1000Hz: return 1000;
    case SampleEncoder::kFormat4Bit500Hz: return 500;
    default: return 0;
    }
}

template <std::size_t N>
double expand(const std::array<uint16_t, N>& thresholds, int signedCode)
{
    // The code's magnitude indexes the threshold table and the sign is put back afterwards, so
    // code -3 gives -thresholds[3] / 32768.
    const double level = thresholds[static_cast<std::size_t>(std::abs(signedCode))] / kFullScale;
    return signedCode < 0 ? -level : level;
}

// The sources that give code k of this law: m = trunc(|32768 s| + 0.5)
// between T(k) and T(k+1) - 1, so |32768 s| from T(k) - 0.5 up to T(k+1) -
// 0.5; the top code takes everything above.
template <std::size_t N>
std::optional<SourceInterval> companded(const std::array<uint16_t, N>& thresholds,
                                        const std::array<uint8_t, companding::kMagnitudeCount>& table, double decoded)
{
    const double scaled = std::fabs(decoded) * kFullScale;
    // Only exact reconstruction values can come from this law: the scaled magnitude must be an
    // integer below the table size, and the code the table gives for it must map back to that same
    // threshold; anything else yields no interval.
    if (!(scaled < static_cast<double>(companding::kMagnitudeCount)) || scaled != std::floor(scaled))
        return std::nullopt;
    const std::size_t k = table[static_cast<std::size_t>(scaled)];
    if (thresholds[k] != scaled)
        return std::nullopt;
    // Code 0 is symmetric about zero, half a step to each side.
    if (k == 0)
        return SourceInterval{-0.5 / kFullScale, 0.5 / kFullScale};
    const double low = (thresholds[k] - 0.5) / kFullScale;
    // The top code has no next threshold, so its range is unbounded; a negative value mirrors the
    // positive interval.
    const double high = k + 1 < N ? (thresholds[k + 1] - 0.5) / kFullScale : kInfinity;
    if (decoded < 0)
        return SourceInterval{-high, -low};
    return SourceInterval{low, high};
}

} // namespace

std::optional<StreamData> StreamDecoder::decode(const uint8_t* message, std::size_t length, unsigned actuatorCount,
                                                std::string& error)
{
    auto refuse = [&error](std::string reason) -> std::optional<StreamData> {
        error = std::move(reason);
        return std::nullopt;
    };
    if (message == nullptr || length != kMessageSize)
        return refuse("stream data of " + std::to_string(message ? length : 0) + " bytes, expected " +
                      std::to_string(kMessageSize));
    // The CRC is stored little-endian in bytes 1010 and 1011 and covers bytes 0 to 1009; it is
    // checked before the identifier, so a corrupted message is reported as a CRC mismatch first.
    const uint16_t stored = static_cast<uint16_t>(message[1010] | message[1011] << 8);
    const uint16_t computed = crc16(message, 1010);
    if (stored != computed)
        return refuse("stream data CRC " + hex(stored, 4) + " where " + hex(computed, 4) + " was computed");
    if (!is(message[0], MessageId::StreamData))
        return refuse("identifier " + hex(message[0], 2) + " is not stream data (0x96)");
    if (message[1] != Framing::kSync0 || message[2] != Framing::kSync1)
        return refuse("stream data sync bytes " + hex(message[1], 2) + " " + hex(message[2], 2) +
                      " where 0xAD 0xDE belong");

    StreamData data;
    data.formatByte = message[3];
    data.sampleRate = sampleRateOf(data.formatByte);
    if (data.sampleRate == 0)
        return refuse("unknown format byte " + std::to_string(data.formatByte));
    if (actuatorCount == 0)
        return refuse("stream data for a vest without actuators");
    // Header layout: format at byte 3, a 32-bit little-endian timestamp in bytes 4 to 7, a 16-bit
    // little-endian sample count in bytes 8 and 9.
    data.timestamp = static_cast<uint32_t>(message[4]) | static_cast<uint32_t>(message[5]) << 8 |
                     static_cast<uint32_t>(message[6]) << 16 | static_cast<uint32_t>(message[7]) << 24;
    data.sampleCount = static_cast<uint16_t>(message[8] | message[9] << 8);

    const unsigned encoding = data.formatByte & 0x03u;
    const std::size_t n = data.sampleCount;
    // A row holds one sample per actuator, two bytes each for 16-bit. With low bits 1, each byte
    // carries two samples, so an odd count rounds up: 5 samples for 20 actuators need 3 rows of 20
    // bytes, 60 bytes.
    const std::size_t rowBytes = encoding == 3 ? 2u * actuatorCount : actuatorCount;
    const std::size_t rows = encoding == 1 ? (n + 1) / 2 : n;
    if (rows * rowBytes > kPayloadSize)
        return refuse(std::to_string(n) + " samples per actuator need " + std::to_string(rows * rowBytes) +
                      " bytes for " + std::to_string(actuatorCount) + " actuators; the payload holds " +
                      std::to_string(kPayloadSize));

    const uint8_t* payload = message + kPayloadOffset;
    // Every actuator gets n zeroed samples before filling; a count of zero yields empty vectors
    // and still succeeds.
    data.samples.assign(actuatorCount, std::vector<double>(n));
    for (std::size_t r = 0; r < rows; ++r) {
        const uint8_t* row = payload + r * rowBytes;
        for (unsigned j = 0; j < actuatorCount; ++j) {
            switch (encoding) {
            case 3: {
                // Little-endian signed 16-bit divided by 32768, so -32768 maps to exactly -1.
                const auto v = static_cast<int16_t>(row[2 * j] | row[2 * j + 1] << 8);
                data.samples[j][r] = v / kFullScale;
                break;
            }
            case 2: {
                const auto code = static_cast<int8_t>(row[j]);
                // 0x80 is refused, leaving a range symmetric about zero whose magnitudes index
                // kThresholds8.
                if (code == -128)
                    return refuse("8-bit code 0x80 is no valid code" + where(j, r));
                data.samples[j][r] = expand(companding::kThresholds8, code);
                break;
            }
            default: {
                // Two samples per byte, the earlier in the high nibble.
                for (std::size_t half = 0; half < 2; ++half) {
                    const std::size_t i = 2 * r + half;
                    // A padding nibble past the last sample must be zero; its error names the last
                    // real sample's index.
                    const unsigned nibble = half == 0 ? row[j] >> 4 : row[j] & 0x0Fu;
                    if (i >= n) {
                        if (nibble != 0)
                            return refuse("padding nibble " + hex(nibble, 1) + " after the last sample" +
                                          where(j, i - 1));
                        continue;
                    }
                    if (nibble == 8)
                        return refuse("4-bit code 0x8 is no valid code" + where(j, i));
                    // Nibbles are 4-bit two's complement: 0x9 to 0xF give -7 to -1.
                    const int code = nibble >= 8 ? static_cast<int>(nibble) - 16 : static_cast<int>(nibble);
                    data.samples[j][i] = expand(companding::kThresholds4, code);
                }
                break;
            }
            }
        }
    }
    // Success clears any earlier reason.
    error.clear();
    return data;
}

std::optional<SourceInterval> StreamDecoder::sourceInterval(uint8_t formatByte, double decoded)
{
    // Unknown format bytes have no interval.
    if (sampleRateOf(formatByte) == 0)
        return std::nullopt;
    switch (formatByte & 0x03u) {
    case 3: {
        // v = s x 32768 rounded to nearest (ties to even), saturated at both ends.
        const double v = decoded * kFullScale;
        // Accepted only if decoded x 32768 is an integer within int16; the interval spans half a
        // step to each side and is unbounded at -32768 and 32767, where saturation folds larger
        // sources in. E.g. 0.5 gives v 16384 and sources from 16383.5 / 32768 to 16384.5 / 32768.
        if (v != std::floor(v) || v < -32768.0 || v > 32767.0)
            return std::nullopt;
        const double low = v == -32768.0 ? -kInfinity : (v - 0.5) / kFullScale;
        const double high = v == 32767.0 ? kInfinity : (v + 0.5) / kFullScale;
        return SourceInterval{low, high};
    }
    case 2: return companded(companding::kThresholds8, companding::table_16_to_8, decoded);
    default: return companded(companding::kThresholds4, companding::table_16_to_4, decoded);
    }
}

} // namespace korvane::emulator
