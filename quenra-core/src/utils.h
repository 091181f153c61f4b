#pragma once

#include <cstddef>

namespace qnc::utils {

// round(rate x seconds), halves away from zero; 0 when that is not above 0
// (NaN included); the largest size_t when it reaches 2^64.
std::size_t sample_count(double rate, double seconds);
// samples / rate.
double duration(double rate, std::size_t samples);
// low when x < low, else the smaller of x and high.
double clamp(double x, double low, double high);

} // namespace qnc::utils
