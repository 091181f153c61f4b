#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace korvane::emulator {

// One block of samples the vest plays: a stream-data message as the vest
// decoded it, or a block the legacy firmware rendered from its slots.
struct DecodedBlock {
    // The format byte of the blocks the legacy firmware renders (2000 Hz, unquantised).
    static constexpr uint8_t kSlotsFormat = 0;

    uint32_t timestamp = 0;
    uint8_t formatByte = 0;
    uint16_t sampleCount = 0;
    double sampleRate = 0;
    std::vector<std::vector<double>> samples; // [actuator][sample]
    std::chrono::microseconds latency{0};     // from the data request to this answer
    bool late = false;                        // arrived after the next request was due
};

} // namespace korvane::emulator
