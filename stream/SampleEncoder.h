#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "handlers/AbstractCore.h"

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

    // Encodes core.get_buffer_size() samples of each actuator from the
    // source's last compute() into payload, in the format's encoding; returns
    // the bytes written. Rows are actuatorCount entries wide: actuators the
    // source does not have are sent as 0, source channels beyond the
    // actuator count are not sent. Never writes past kPayloadSize bytes: the
    // sample count is capped at sampleCapacity (whole rows only; later
    // samples are dropped), so an actuator count whose one row would not fit
    // writes nothing. Bytes past those written are left as they were. An
    // unknown encoding writes nothing.
    static std::size_t fillPayload(uint8_t formatByte, AbstractCore& core, unsigned actuatorCount, uint8_t* payload);
};
