#pragma once

// The built-in signals as linked into the library: one constant block of
// float samples at 8000 per second (signal_blob.cpp) and the generated table
// that says where each signal lies in it.

#include <cstddef>
#include <cstdint>

// The first sample of the block and the block's size in bytes, as linked;
// defined in assembly.
extern "C" {
__attribute__((visibility("hidden"))) extern const float qnc_signal_samples_begin[];
__attribute__((visibility("hidden"))) extern const uint64_t qnc_signal_samples_bytes;
}

namespace qnc::library::detail {

struct SignalEntry {
    uint64_t offset; // index of the signal's first sample in the block
    uint64_t size;   // samples
    const char* name;
    float min_frequency; // Hz
    float max_frequency; // Hz
};

constexpr std::size_t kSignalTableSize = 204;

extern const SignalEntry kSignalTable[kSignalTableSize];
// Samples in the block: the sum of every entry's size.
extern const uint64_t kTotalSamples;

} // namespace qnc::library::detail
