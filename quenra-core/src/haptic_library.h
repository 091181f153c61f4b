#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The built-in signal library: 204 single-precision signals at 8000 samples
// per second, each with a name and the band of frequencies it holds, and the
// table of anti-aliasing low-pass filters used when a signal is played at
// another rate. Both tables are constant data shared by every engine.
namespace qnc::library {

// One biquad section: b0, b1, b2, a1, a2 (a0 is 1).
using BiquadSection = std::array<double, 5>;
// An eighth-order low-pass: four sections, the first carrying the gain.
using BiquadFilter = std::array<BiquadSection, 4>;

constexpr std::size_t kSignalCount = 204;
constexpr unsigned kSampleRate = 8000;
constexpr std::size_t kFilterCount = 970;
constexpr double kLowestCutoff = 30.0; // Hz, the cutoff of filter entry 0

std::size_t signal_count();
unsigned sample_rate();

// The accessors do not check i: callers keep it below signal_count().
uint64_t size(std::size_t i);
const char* name(std::size_t i);
float min_frequency(std::size_t i);
float max_frequency(std::size_t i);
// Sample offset of signal i, pointing straight into the constant data.
const float* data(std::size_t i, std::size_t offset = 0);

// Filter entry k has its -3 dB point at 30 + k Hz for 8000 Hz sampling.
const BiquadFilter& biquad_filter(std::size_t entry);
// The entry for a cutoff frequency: 0 below 31 Hz, floor(frequency - 30)
// up to 969 (every frequency of 999 Hz or more).
const BiquadFilter& get_filtering_coefficients(double frequency);

} // namespace qnc::library
