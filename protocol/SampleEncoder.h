#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>


// The sample encodings of the vest stream. The vest asks for a duration of
// signal; the host answers with one stream-data message of fixed size:
//
//   offset 0     0x96, 1-2 sync 0xAD 0xDE, 3 format byte,
//          4-7   timestamp of the data request (little-endian),
//          8-9   samples per actuator (little-endian),
//          10    1000-byte payload of sample rows in time order,
//          1010  CRC-16 of bytes 0-1009, low byte first.
//
// The format byte's bits 0-1 select the encoding (3: 16-bit linear, 2: 8-bit
// companded, 1: 4-bit companded, two samples per byte) and bits 2-3 the
// sample rate (3: 2000 Hz, 2: 1000 Hz, 1: 500 Hz). Longer requests use
// coarser encodings so that the samples still fit the payload.
class SampleEncoder {
public:
    static constexpr std::size_t kMessageSize = 1012;
    static constexpr std::size_t kPayloadOffset = 10;
    static constexpr std::size_t kPayloadSize = 1000;

    // The five format bytes, finest first.
    static constexpr uint8_t kFormat16Bit = 15;       // 16-bit linear at 2000 Hz
    static constexpr uint8_t kFormat8Bit = 14;        // 8-bit companded at 2000 Hz
    static constexpr uint8_t kFormat4Bit2000Hz = 13;  // 4-bit companded at 2000 Hz
    static constexpr uint8_t kFormat4Bit1000Hz = 9;   // 4-bit companded at 1000 Hz
    static constexpr uint8_t kFormat4Bit500Hz = 5;    // 4-bit companded at 500 Hz

    // The longest request in microseconds that each format above can carry
    // for this many actuators, in the same order (12500, 25000, 50000,
    // 100000, 200000 for 20 actuators). All zeros for 0 actuators: every
    // request then yields 0 samples.
    static std::array<uint32_t, 5> maxEncodingDurations(unsigned actuatorCount);

    struct Choice {
        uint8_t formatByte = kFormat16Bit;
        float rate = 0.0f;         // samples per second
        uint32_t duration = 0;     // µs the sample count is taken from: the request, or the fifth limit
        bool exceeded = false;     // the request was longer than the fifth limit
        uint32_t sampleCount = 0;  // samples per actuator
    };
    // The finest format whose limit is at least the requested duration, and
    // the number of samples of that duration at its rate. A request beyond
    // the last limit is cut to it (exceeded). The sample count can be one
    // more than a 4-bit payload holds when the actuator count does not
    // divide 1000 evenly (125 for 16 actuators): cap it with sampleCapacity.
    static Choice choose(uint32_t requestedUs, const std::array<uint32_t, 5>& limits);

    // Samples per actuator that fit the payload in this format: 1000 / (2 x
    // actuators) for 16-bit, 1000 / actuators for 8-bit, twice the whole
    // rows of 1000 / actuators for 4-bit. 0 for an unknown encoding or no
    // actuators.
    static uint32_t sampleCapacity(uint8_t formatByte, unsigned actuatorCount);

    // The duration in microseconds of sampleCount samples at rate, in single
    // precision and truncated; 0 for a rate that is not positive.
    static uint32_t streamedDuration(uint32_t sampleCount, float rate);

    // Encodes frames samples of each actuator into payload, in the format's
    // encoding; returns the bytes written. sample(channel, index) reads one
    // sample of the block, nominally in -1 to 1. Rows are actuatorCount
    // entries wide: actuators beyond the block's channels are sent as 0,
    // channels beyond the actuator count are not sent. Never writes past
    // kPayloadSize bytes: the sample count is capped at sampleCapacity (whole
    // rows only; later samples are dropped), so an actuator count whose one
    // row would not fit writes nothing. Bytes past those written are left as
    // they were. An unknown encoding writes nothing.
    template <typename ReadSample>
    static std::size_t fillPayload(uint8_t formatByte, std::size_t frames, unsigned channels, unsigned actuatorCount,
                                   ReadSample&& sample, uint8_t* payload);

    // One sample in each encoding: 16-bit linear (ties to even, saturated),
    // and the 8-bit and 4-bit companded codes (two's complement for a
    // negative sample; the 4-bit code in the low nibble). NaN is silence.
    static int16_t linear16(double sample);
    static uint8_t companded8(double sample);
    static uint8_t companded4(double sample);

private:
    static constexpr unsigned kCompanded4 = 1;
    static constexpr unsigned kCompanded8 = 2;
    static constexpr unsigned kLinear16 = 3;
};

template <typename ReadSample>
std::size_t SampleEncoder::fillPayload(uint8_t formatByte, std::size_t frames, unsigned channels,
                                       unsigned actuatorCount, ReadSample&& sample, uint8_t* payload)
{
    const unsigned encoding = formatByte & 0x03u;
    const std::size_t count = std::min<std::size_t>(frames, sampleCapacity(formatByte, actuatorCount));
    if (count == 0)
        return 0;
    const unsigned sent = std::min(channels, actuatorCount);
    uint8_t* out = payload;
    auto at = [&](unsigned j, std::size_t i) { return sample(j, static_cast<unsigned>(i)); };

    switch (encoding) {
    case kLinear16:
        for (std::size_t i = 0; i < count; ++i) {
            for (unsigned j = 0; j < actuatorCount; ++j) {
                const auto bits = static_cast<uint16_t>(j < sent ? linear16(at(j, i)) : 0);
                *out++ = static_cast<uint8_t>(bits & 0xFF);
                *out++ = static_cast<uint8_t>(bits >> 8);
            }
        }
        break;
    case kCompanded8:
        for (std::size_t i = 0; i < count; ++i)
            for (unsigned j = 0; j < actuatorCount; ++j)
                *out++ = j < sent ? companded8(at(j, i)) : 0;
        break;
    case kCompanded4:
        // Row r: samples 2r (high nibble) and 2r+1 (low nibble); an odd
        // count leaves the last low nibble 0.
        for (std::size_t i = 0; i < count; i += 2) {
            for (unsigned j = 0; j < actuatorCount; ++j) {
                if (j >= sent) {
                    *out++ = 0;
                    continue;
                }
                const uint8_t high = companded4(at(j, i));
                const uint8_t low = i + 1 < count ? companded4(at(j, i + 1)) : 0;
                *out++ = static_cast<uint8_t>(high << 4 | low);
            }
        }
        break;
    default:
        break;
    }
    return static_cast<std::size_t>(out - payload);
}
