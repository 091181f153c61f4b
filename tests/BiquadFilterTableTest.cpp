/*
 * Checks the stored table of low-pass biquad cascades and the lookup that picks an entry by
 * frequency. A double-precision response, the product of every section's response, is bisected for
 * its half-power point and compared with 30 Hz plus the entry index. Each coefficient must be a
 * float value, each pole pair must be complex and inside the unit circle, and the gain must sit in
 * section zero. Entry 100 is compared with design_low_pass(130.0) instead of the closed-form
 * numerator. The lookup maps a frequency to floor(f) minus 30, clamped to entries 0 and 969.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "quenra-core/src/biquad_filters.h"
#include "quenra-core/src/haptic_library.h"

using qnc::library::BiquadFilter;
using qnc::library::biquad_filter;
using qnc::library::get_filtering_coefficients;
using qnc::library::kFilterCount;

namespace {

// Sample rate used to place a frequency on the unit circle; the cutoff checks only hold at the
// rate the table was designed for.
constexpr double kFs = 8000.0;

// |H| of the cascade at f Hz, in double.
double magnitude(const BiquadFilter& filter, double f)
{
    // z1 is z^-1 = e^(-j2πf/fs); for example, f = 2000 Hz gives an angle of -π/2, so z1 = -j.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / kFs);
    std::complex<double> h = 1.0;
    // Each section is {b0, b1, b2, a1, a2} with a0 taken as 1.
    for (const auto& [b0, b1, b2, a1, a2] : filter)
        h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    return std::abs(h);
}

// The frequency where |H| falls through 1/sqrt(2), by bisection over the band.
double minus_3db_point(const BiquadFilter& filter)
{
    // 1/sqrt(2) ≈ 0.7071 is the -3 dB amplitude.
    const double half_power = 1.0 / std::sqrt(2.0);
    double low = 0.0;
    // 3999 Hz, just under Nyquist; the two EXPECTs require |H| above half power at DC and below it
    // here, so a crossing lies between the bounds.
    double high = kFs / 2.0 - 1.0;
    EXPECT_GT(magnitude(filter, low), half_power);
    EXPECT_LT(magnitude(filter, high), half_power);
    // Sixty halvings shrink the 3999 Hz interval far below the 0.05 and 0.01 Hz tolerances used.
    for (int step = 0; step < 60; ++step) {
        const double mid = (low + high) / 2.0;
        (magnitude(filter, mid) >= half_power ? low : high) = mid;
    }
    // low is always a point still at or above half power.
    return low;
}

// True when the double survives a round trip through float unchanged.
bool single_precision(double value)
{
    return static_cast<double>(static_cast<float>(value)) == value;
}

} // namespace

// For example, entry 100 must have its cutoff at 130 Hz within 0.05 Hz, and the DC gain must be 1
// within 1e-3.
TEST(BiquadFilterTable, EveryEntryHasUnitGainAndItsCutoffAtThirtyPlusItsIndexHz)
{
    for (std::size_t k = 0; k < kFilterCount; ++k) {
        SCOPED_TRACE(k);
        const BiquadFilter& filter = biquad_filter(k);
        EXPECT_NEAR(magnitude(filter, 0.0), 1.0, 1e-3);
        EXPECT_NEAR(minus_3db_point(filter), 30.0 + static_cast<double>(k), 0.05);
    }
}

TEST(BiquadFilterTable, EveryEntryIsStableSinglePrecisionAndOrdered)
{
    for (std::size_t k = 0; k < kFilterCount; ++k) {
        SCOPED_TRACE(k);
        const BiquadFilter& filter = biquad_filter(k);
        // Starting at 0 means the first section only needs a positive a2.
        double previous_a2 = 0.0;
        for (std::size_t s = 0; s < filter.size(); ++s) {
            const auto& [b0, b1, b2, a1, a2] = filter[s];
            for (double c : filter[s])
                EXPECT_TRUE(single_precision(c)) << "section " << s << " holds " << c;
            // Complex poles of radius sqrt(a2) inside the unit circle.
            EXPECT_LT(a2, 1.0);
            // a1² < 4·a2 makes z² + a1·z + a2 have complex roots of radius sqrt(a2), so a2 < 1
            // keeps them inside the circle.
            EXPECT_LT(a1 * a1, 4.0 * a2);
            // From the pole pair farthest from the unit circle to the nearest.
            EXPECT_GT(a2, previous_a2) << "section " << s;
            previous_a2 = a2;
            // The gain sits in the first section only.
            if (s == 0)
                EXPECT_LT(b0, 1e-3);
            else
                EXPECT_EQ(b0, 1.0);
        }
        // Entry 100 skips only the closed-form numerator checks below.
        if (k == 100)
            continue; // recorded from another design route; see the next test
        // The first section's numerator is g·(1 + 2z^-1 + z^-2), a double zero at z = -1, with 2g
        // rounded to float; the later sections carry 1, 2, 1 and no gain.
        const double g = filter[0][0];
        EXPECT_EQ(filter[0][1], static_cast<double>(static_cast<float>(2.0 * g)));
        EXPECT_EQ(filter[0][2], g);
        for (std::size_t s = 1; s < filter.size(); ++s) {
            EXPECT_EQ(filter[s][1], 2.0);
            EXPECT_EQ(filter[s][2], 1.0);
        }
    }
}

// Entry 100 is kept as recorded; the pole-zero design must agree with it in
// everything but the numerator noise of its root finding.
TEST(BiquadFilterTable, RecordedEntry100AgreesWithTheDesignAt130Hz)
{
    const BiquadFilter designed = qnc::library::design_low_pass(130.0);
    const BiquadFilter& recorded = biquad_filter(100);

    // The overall gains agree to one part per million.
    EXPECT_NEAR(designed[0][0] / recorded[0][0], 1.0, 1e-6);
    for (std::size_t s = 0; s < designed.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_NEAR(designed[s][3], recorded[s][3], 1e-5);
        EXPECT_NEAR(designed[s][4], recorded[s][4], 1e-5);
        // In section 0 the numerator tolerance scales with its tiny gain; elsewhere it is an
        // absolute 0.05.
        const double scale = s == 0 ? recorded[0][0] : 1.0;
        EXPECT_NEAR(designed[s][1], recorded[s][1], 0.05 * scale);
        EXPECT_NEAR(designed[s][2], recorded[s][2], 0.05 * scale);
    }
    // The magnitudes must agree within 1e-4 every 5 Hz from DC to 1995 Hz.
    for (double f = 0.0; f < 2000.0; f += 5.0)
        EXPECT_NEAR(magnitude(designed, f), magnitude(recorded, f), 1e-4) << f << " Hz";
    EXPECT_NEAR(minus_3db_point(designed), 130.0, 0.01);
    EXPECT_NEAR(minus_3db_point(recorded), 130.0, 0.01);
}

TEST(BiquadFilterTable, FrequencySelectsTheEntryBelowItClampedToTheTable)
{
    const struct {
        double frequency;
        std::size_t entry;
    } cases[] = {
        {-5.0, 0}, {0.0, 0}, {29.9, 0}, {30.0, 0}, {30.99, 0}, {31.0, 1}, {130.5, 100},
        {998.99, 968}, {999.0, 969}, {999.5, 969}, {1000.0, 969}, {5000.0, 969},
    };
    // The test compares addresses, so the lookup must return a reference into the table itself.
    for (const auto& c : cases)
        EXPECT_EQ(&get_filtering_coefficients(c.frequency), &biquad_filter(c.entry)) << c.frequency << " Hz";
}
