#include "protocol/SampleEncoder.h"

#include <algorithm>
#include <cmath>

#include "protocol/CompandingTables.h"

namespace {

constexpr float k2000Hz = 2000.0f;
constexpr float k1000Hz = 1000.0f;
constexpr float k500Hz = 500.0f;

// The sample scaled to the 16-bit range, in single precision. Anything
// beyond +-2 saturates anyway; clamping first keeps the conversion to float
// in range.
float scaled(double sample)
{
    const float s = static_cast<float>(std::clamp(sample, -2.0, 2.0));
    return s * 32768.0f;
}

// m = |32768 x s| + 0.5 truncated, at most 32767; NaN is silence.
uint16_t magnitude(double sample)
{
    const float m = std::fabs(scaled(sample)) + 0.5f;
    if (std::isnan(m))
        return 0;
    if (m >= 32767.0f)
        return 32767;
    return static_cast<uint16_t>(m);
}

uint32_t truncated(float microseconds) { return static_cast<uint32_t>(microseconds); }

} // namespace

int16_t SampleEncoder::linear16(double sample)
{
    const float v = scaled(sample);
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    if (std::isnan(v))
        return 0;
    return static_cast<int16_t>(std::nearbyint(v)); // ties to even
}

// Code k of the sample, negated in two's complement for a negative sample.
uint8_t SampleEncoder::companded8(double sample)
{
    const uint8_t k = companding::table_16_to_8[magnitude(sample)];
    return sample < 0.0 ? static_cast<uint8_t>(-k) : k;
}

uint8_t SampleEncoder::companded4(double sample)
{
    const uint8_t k = companding::table_16_to_4[magnitude(sample)];
    return (sample < 0.0 ? static_cast<uint8_t>(-k) : k) & 0x0F;
}

std::array<uint32_t, 5> SampleEncoder::maxEncodingDurations(unsigned actuatorCount)
{
    if (actuatorCount == 0)
        return {};
    // The duration whose samples fill the payload exactly: 1000 bytes x 1e6
    // µs/s over the bytes per second (rate x bytes per row), in single
    // precision.
    const float actuators = static_cast<float>(actuatorCount);
    const float linear16At2000Hz = 1e9f / (k2000Hz * (2.0f * actuators));
    const float companded8At2000Hz = 1e9f / (k2000Hz * actuators);
    const float companded4At2000Hz = 2e9f / (k2000Hz * actuators);
    const float companded4At1000Hz = 2e9f / (k1000Hz * actuators);
    const float companded4At500Hz = 2e9f / (k500Hz * actuators);
    return {truncated(linear16At2000Hz), truncated(companded8At2000Hz), truncated(companded4At2000Hz), truncated(companded4At1000Hz),
            truncated(companded4At500Hz)};
}

SampleEncoder::Choice SampleEncoder::choose(uint32_t requestedUs, const std::array<uint32_t, 5>& limits)
{
    Choice choice;
    uint32_t u = requestedUs;
    if (u <= limits[0]) {
        choice.formatByte = kFormat16Bit;
        choice.rate = k2000Hz;
    } else if (u <= limits[1]) {
        choice.formatByte = kFormat8Bit;
        choice.rate = k2000Hz;
    } else if (u <= limits[2]) {
        choice.formatByte = kFormat4Bit2000Hz;
        choice.rate = k2000Hz;
    } else if (u <= limits[3]) {
        choice.formatByte = kFormat4Bit1000Hz;
        choice.rate = k1000Hz;
    } else {
        choice.formatByte = kFormat4Bit500Hz;
        choice.rate = k500Hz;
        if (u > limits[4]) {
            choice.exceeded = true;
            u = limits[4];
        }
    }
    choice.duration = u;
    // u and u x rate in single precision, the scaling to seconds and the
    // floor in double precision.
    const float uFloat = static_cast<float>(u);
    const float microsamples = uFloat * choice.rate;
    choice.sampleCount = static_cast<uint32_t>(std::floor(static_cast<double>(microsamples) * 1e-6));
    return choice;
}

uint32_t SampleEncoder::sampleCapacity(uint8_t formatByte, unsigned actuatorCount)
{
    if (actuatorCount == 0)
        return 0;
    const std::size_t actuators = actuatorCount;
    switch (formatByte & 0x03u) {
    case kLinear16: return static_cast<uint32_t>(kPayloadSize / (2 * actuators));
    case kCompanded8: return static_cast<uint32_t>(kPayloadSize / actuators);
    case kCompanded4: return static_cast<uint32_t>(2 * (kPayloadSize / actuators));
    default: return 0;
    }
}

uint32_t SampleEncoder::streamedDuration(uint32_t sampleCount, float rate)
{
    if (!(rate > 0.0f))
        return 0;
    const float period = 1e6f / rate; // µs per sample
    const float duration = static_cast<float>(sampleCount) * period;
    return duration < 4294967296.0f ? truncated(duration) : UINT32_MAX;
}
