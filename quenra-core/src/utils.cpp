/*
 * Converts between seconds and sample counts at a given rate, and clamps a value to a range.
 */
#include "quenra-core/src/utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qnc::utils {

std::size_t sample_count(double rate, double seconds)
{
    const double samples = std::round(rate * seconds);
    // The negated test sends NaN to 0, as well as zero and negative counts.
    if (!(samples > 0.0))
        return 0;
    // Values at or above 2^64 would overflow the cast, so they are capped.
    if (samples >= 18446744073709551616.0) // 2^64
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(samples);
}

double duration(double rate, std::size_t samples)
{
    return static_cast<double>(samples) / rate;
}

double clamp(double x, double low, double high)
{
    return x < low ? low : std::min(x, high);
}

} // namespace qnc::utils
