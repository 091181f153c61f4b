// The stored signals of the audio-to-haptics synthesis, as generated at build time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ash/Signal.h"

namespace {

using ash::BaseSignal;
namespace Signal = ash::Signal;

struct Expected {
    const char* name;
    const BaseSignal& signal;
    std::size_t length;
    bool endsAtZero;     // the last sample is exactly 0 (the first always is)
    double extreme;      // the exact maximum (or, when negative, minimum)
};

const Expected kTable[] = {
    {"sinus", Signal::sinus, 1000, false, 1.0},
    {"gauss_diff2", Signal::gauss_diff2, 1000, false, -1.0},
    {"bouncy_kick", Signal::bouncy_kick, 5848, true, 1.0},
    {"bouncy_snare", Signal::bouncy_snare, 3366, true, 1.0},
    {"bouncy_hats", Signal::bouncy_hats, 1352, true, 1.0},
    {"rough_kick", Signal::rough_kick, 6108, true, -1.0},
    {"rough_snare", Signal::rough_snare, 2189, true, 1.0},
    {"rough_hats", Signal::rough_hats, 2212, true, 1.0},
    {"slick_kick", Signal::slick_kick, 1782, true, 1.0},
    {"slick_snare", Signal::slick_snare, 710, true, 1.0},
    {"slick_hats", Signal::slick_hats, 390, true, 1.0},
};

std::vector<double> samples(const BaseSignal& s)
{
    return {s.data, s.data + s.length};
}

// Where the signal changes sign, interpolated between samples, in samples.
std::vector<double> zeroCrossings(const BaseSignal& s)
{
    std::vector<double> at;
    for (std::size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0.0 && s[i] > 0.0) || (s[i - 1] > 0.0 && s[i] < 0.0))
            at.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    return at;
}

// The signal linearly resampled to n points over the same normalised time,
// as the synthesis stretches a pulse to its duration.
std::vector<double> resampled(const BaseSignal& s, std::size_t n)
{
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k) / static_cast<double>(n - 1) * static_cast<double>(s.size() - 1);
        const auto i = std::min(static_cast<std::size_t>(x), s.size() - 2);
        out[k] = s[i] + (s[i + 1] - s[i]) * (x - static_cast<double>(i));
    }
    return out;
}

TEST(AshSignals, ShapeEndsAndExtremes)
{
    for (const Expected& e : kTable) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.signal.data, nullptr);
        ASSERT_EQ(e.signal.size(), e.length);
        const auto s = samples(e.signal);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](double x) { return std::isfinite(x); }));
        EXPECT_EQ(s.front(), 0.0);
        if (e.endsAtZero) {
            EXPECT_EQ(s.back(), 0.0);
        }
        const double max = *std::max_element(s.begin(), s.end());
        const double min = *std::min_element(s.begin(), s.end());
        if (e.extreme > 0.0) {
            EXPECT_EQ(max, 1.0);
            EXPECT_GE(min, -1.0);
        } else {
            EXPECT_EQ(min, -1.0);
            EXPECT_LT(max, 1.0);
        }
    }
}

TEST(AshSignals, SinusIsOnePeriod)
{
    for (std::size_t i : {0u, 1u, 125u, 250u, 333u, 500u, 750u, 999u})
        EXPECT_NEAR(Signal::sinus[i], std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 1000.0), 1e-15) << i;
    EXPECT_EQ(Signal::sinus[250], 1.0);
}

TEST(AshSignals, GaussDiff2IsTheShiftedHat)
{
    const BaseSignal& g = Signal::gauss_diff2;
    EXPECT_EQ(g[500], -1.0);
    EXPECT_NEAR(g[293], 0.4426, 5e-5);
    EXPECT_NEAR(g[707], 0.4426, 5e-5);
    // The side lobes are the largest samples, and the hat is symmetric.
    EXPECT_EQ(*std::max_element(g.data, g.data + g.size()), std::max(g[293], g[707]));
    for (std::size_t i : {1u, 100u, 293u, 400u, 499u})
        EXPECT_EQ(g[i], g[1000 - i]) << i;
    // The formula at a point off the landmarks.
    const auto h = [](double i) {
        const double t = (i - 500.0) * std::numbers::pi / 375.0;
        return (t * t - 1.0) * std::exp(-t * t / 2.0);
    };
    EXPECT_NEAR(g[420], (h(420) - h(0)) / (1.0 + h(0)), 1e-12);
}

// A kick's pitch falls: every half cycle is longer than the one before, and
// the last at least half as long again as the first.
TEST(AshSignals, KicksFallInPitch)
{
    for (const auto& [name, kick] : {std::pair{"bouncy_kick", Signal::bouncy_kick},
                                     std::pair{"rough_kick", Signal::rough_kick},
                                     std::pair{"slick_kick", Signal::slick_kick}}) {
        SCOPED_TRACE(name);
        const auto crossings = zeroCrossings(kick);
        ASSERT_GE(crossings.size(), 5u) << "a kick is a few cycles";
        std::vector<double> halfCycles;
        for (std::size_t k = 1; k < crossings.size(); ++k)
            halfCycles.push_back(crossings[k] - crossings[k - 1]);
        for (std::size_t k = 1; k < halfCycles.size(); ++k)
            EXPECT_GT(halfCycles[k], halfCycles[k - 1]) << "half cycle " << k;
        EXPECT_GE(halfCycles.back(), 1.5 * halfCycles.front());
    }
}

// The bouncy, rough and slick pulses of one instrument are different shapes,
// not one shape rescaled: compared on one time axis, each pair differs by a
// clear margin (the RMS of the difference, in units of the peak).
TEST(AshSignals, FamiliesOfAnInstrumentDiffer)
{
    struct Family {
        const char* name;
        const BaseSignal* kick;
        const BaseSignal* snare;
        const BaseSignal* hats;
    };
    const Family families[] = {
        {"bouncy", &Signal::bouncy_kick, &Signal::bouncy_snare, &Signal::bouncy_hats},
        {"rough", &Signal::rough_kick, &Signal::rough_snare, &Signal::rough_hats},
        {"slick", &Signal::slick_kick, &Signal::slick_snare, &Signal::slick_hats},
    };
    constexpr std::size_t kPoints = 2048;
    for (const auto member : {&Family::kick, &Family::snare, &Family::hats}) {
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t b = a + 1; b < 3; ++b) {
                const auto x = resampled(*(families[a].*member), kPoints);
                const auto y = resampled(*(families[b].*member), kPoints);
                double sum = 0.0;
                for (std::size_t k = 0; k < kPoints; ++k)
                    sum += (x[k] - y[k]) * (x[k] - y[k]);
                const double rms = std::sqrt(sum / kPoints);
                EXPECT_GT(rms, 0.2) << families[a].name << " and " << families[b].name << " of one instrument";
            }
        }
    }
}

} // namespace
