#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::emulator {

// One stream-data message (0x96) as the vest reads it.
struct StreamData {
    uint8_t formatByte = 0;
    unsigned sampleRate = 0;   // samples per second: 2000, 1000 or 500
    uint32_t timestamp = 0;    // the answered data request's timestamp, µs
    uint16_t sampleCount = 0;  // samples per actuator
    // samples[actuator][i], in -1 to 1: v / 32768 for 16-bit, sign x T(k) /
    // 32768 for a companded code k (the lower edge of the code's interval).
    std::vector<std::vector<double>> samples;
};

// The closed range of source samples that encode to one decoded value;
// either end may be infinite (saturated codes). The host rounds each sample
// to float before it quantises it, so a sample is judged as that float: a
// sample within half a float step outside an edge may still land inside.
struct SourceInterval {
    double low = 0.0;
    double high = 0.0;
    bool contains(double sample) const
    {
        const double asSent = static_cast<float>(std::clamp(sample, -2.0, 2.0));
        return asSent >= low && asSent <= high;
    }
};

class StreamDecoder {
public:
    static constexpr std::size_t kMessageSize = 1012;
    static constexpr std::size_t kPayloadOffset = 10;
    static constexpr std::size_t kPayloadSize = 1000;

    // Checks and decodes a received message for a vest with actuatorCount
    // actuators: length 1012, CRC, identifier and sync, a known format byte
    // (15, 14, 13, 9, 5), a sample count that fits the payload, valid codes
    // (no 8-bit 0x80, no 4-bit 0x8, a zero padding nibble after an odd
    // count). A refused message gives nothing and sets error to the reason.
    static std::optional<StreamData> decode(const uint8_t* message, std::size_t length, unsigned actuatorCount,
                                            std::string& error);

    // The source samples that the host encodes to this decoded value in this
    // format; nothing for an unknown format or a value no code decodes to.
    static std::optional<SourceInterval> sourceInterval(uint8_t formatByte, double decoded);
};

} // namespace korvane::emulator
