// The band filters' designs and the resampler that plays the stored signals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "ash/ButterworthDesigns.h"
#include "ash/IIRFilter.h"
#include "ash/Resampler.h"
#include "ash/Signal.h"

using namespace ash;

namespace {

using Design = const SOSCoefficients<double>& (*)(int);

struct Row {
    const char* name;
    Design design;
    int rate;
    std::array<double, 6> expected;
};

// Coefficients from the usual Butterworth design routine in section form.
const Row kRows[] = {
    {"lp_2_1000", butter_lp_2_1000<double>, 4000,
     {0.2928932188134524, 0.5857864376269049, 0.2928932188134524, 1, -1.1102230246251565e-16, 0.1715728752538099}},
    {"lp_2_1000", butter_lp_2_1000<double>, 48000,
     {0.003916126660547369, 0.007832253321094738, 0.003916126660547369, 1, -1.815341082704568, 0.8310055893467575}},
    {"lp_2_150", butter_lp_2_150<double>, 500,
     {0.39133577250176854, 0.7826715450035371, 0.39133577250176854, 1, 0.3695273773512412, 0.19581571265583306}},
    {"lp_2_150", butter_lp_2_150<double>, 48000,
     {9.506002944922908e-05, 0.00019012005889845816, 9.506002944922908e-05, 1, -1.9722337291952663,
      0.9726139693130632}},
    {"bp_1_5500to7500", butter_bp_1_5500to7500<double>, 44100,
     {0.1254519934497456, 0, -0.1254519934497456, 1, -1.061898700975693, 0.7490960131005087}},
    {"bp_1_4800to5800", butter_bp_1_4800to5800<double>, 16000,
     {0.16591068104035053, 0, -0.16591068104035053, 1, 0.8310764174230997, 0.6681786379192992}},
    {"hp_2_10000", butter_hp_2_10000<double>, 48000,
     {0.3739778801690636, -0.7479557603381272, 0.3739778801690636, 1, -0.30756635979220975, 0.18834516088404465}},
    {"hp_2_6500", butter_hp_2_6500<double>, 16000,
     {0.06049850763094054, -0.12099701526188109, 0.06049850763094054, 1, 1.1939133677205782, 0.43590739824434044}},
};

std::array<double, 6> values(const SOSCoefficients<double>::Section& s)
{
    return {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
}

// Distance in units in the last place, at the scale of the value (or of 1 for
// values near 0, where a coefficient's rounding is relative to its neighbours).
double ulps(double got, double want)
{
    const double scale = std::max(std::fabs(want), 1.0);
    return std::fabs(got - want) / (std::nextafter(scale, 2 * scale) - scale);
}

} // namespace

TEST(AshDesigns, CoefficientsEqualTheDesignRuleToAFewUlp)
{
    double worst = 0;
    for (const Row& row : kRows) {
        const auto& sections = row.design(row.rate).sections();
        ASSERT_EQ(sections.size(), 1u) << row.name << " at " << row.rate;
        const auto got = values(sections[0]);
        for (std::size_t i = 0; i < 6; ++i) {
            const double d = ulps(got[i], row.expected[i]);
            worst = std::max(worst, d);
            EXPECT_LE(d, 4.0) << row.name << " at " << row.rate << ", coefficient " << i << ": " << got[i];
        }
    }
    RecordProperty("largest_difference_ulp", std::to_string(worst));
    std::printf("largest difference: %.1f ulp\n", worst);
}

TEST(AshDesigns, FloatTablesAreTheDoubleValuesRounded)
{
    const auto& d = butter_lp_2_150<double>(48000).sections()[0];
    const auto& f = butter_lp_2_150<float>(48000).sections()[0];
    EXPECT_EQ(f.b0, static_cast<float>(d.b0));
    EXPECT_EQ(f.a1, static_cast<float>(d.a1));
    EXPECT_EQ(f.a2, static_cast<float>(d.a2));
}

TEST(AshDesigns, OnlyRatesWhoseHalfLiesAboveEveryEdgeHaveASection)
{
    const struct {
        const char* name;
        Design design;
        int lowestWorkingRate;
    } designs[] = {{"lp_2_1000", butter_lp_2_1000<double>, 4000},
                   {"lp_2_150", butter_lp_2_150<double>, 500},
                   {"bp_1_5500to7500", butter_bp_1_5500to7500<double>, 16000},
                   {"bp_1_4800to5800", butter_bp_1_4800to5800<double>, 16000},
                   {"hp_2_10000", butter_hp_2_10000<double>, 32000},
                   {"hp_2_6500", butter_hp_2_6500<double>, 16000}};
    for (const auto& d : designs) {
        for (int rate : {500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000})
            EXPECT_EQ(d.design(rate).isEmpty(), rate < d.lowestWorkingRate) << d.name << " at " << rate;
        // Any other rate has the empty default.
        for (int rate : {0, 22050, 192000, -1})
            EXPECT_TRUE(d.design(rate).isEmpty()) << d.name << " at " << rate;
    }
    // The same table every time: shared, built once.
    EXPECT_EQ(&butter_hp_2_10000<double>(44100), &butter_hp_2_10000<double>(44100));
}

TEST(AshIIRFilter, FiltersInCascadeAndKeepsItsStateAcrossCalls)
{
    IIRFilter<double> filter(butter_lp_2_1000<double>(4000));
    std::vector<double> impulse = {1, 0, 0, 0, 0, 0};
    filter.filter(impulse);
    EXPECT_DOUBLE_EQ(impulse[0], 0.2928932188134524);

    // Filtering in two calls equals filtering at once.
    IIRFilter<double> whole(butter_lp_2_150<double>(48000)), split(butter_lp_2_150<double>(48000));
    std::vector<double> signal(100);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.3 * static_cast<double>(i)) + (i % 7 == 0 ? 0.5 : 0.0);
    std::vector<double> a = signal, first(signal.begin(), signal.begin() + 37), second(signal.begin() + 37, signal.end());
    whole.filter(a);
    split.filter(first);
    split.filter(second);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(a, first);

    // reset() forgets the state; no section leaves the samples alone.
    whole.reset();
    std::vector<double> again = {1, 0, 0};
    whole.filter(again);
    EXPECT_DOUBLE_EQ(again[0], butter_lp_2_150<double>(48000).sections()[0].b0);
    IIRFilter<double> none;
    std::vector<double> untouched = signal;
    none.filter(untouched);
    EXPECT_EQ(untouched, signal);
}

TEST(AshSOSCoefficients, AListOfAnotherSizeEndsTheFilter)
{
    const SOSCoefficients<float> sos({{1, 2, 1, 1, 0.5, 0.25}, {1, 2, 3, 4, 5}, {1, 2, 1, 1, 0, 0}});
    ASSERT_EQ(sos.sections().size(), 1u);
    EXPECT_EQ(sos.sections()[0].a2, 0.25f);
    EXPECT_TRUE(SOSCoefficients<double>({}).isEmpty());
}

TEST(AshResampler, RatesMustBePositive)
{
    Resampler<double> r;
    r.reconfigure(1000, 44100);
    for (double bad : {0.0, -1.0, std::nan("")}) {
        r.setInputSampleRate(bad);
        r.setOutputSampleRate(bad);
        r.reconfigure(bad, 8000);
        EXPECT_EQ(r.getInputSampleRate(), 1000);
        EXPECT_EQ(r.getOutputSampleRate(), 44100);
    }
}

TEST(AshResampler, PlaysTheSineTableAtAnyRateWithoutAPhaseJump)
{
    // 1000 samples per second into 44100: the table's period lasts one
    // second, 44.1 output samples per table entry.
    Resampler<double> slow;
    slow.reconfigure(1000, 44100);
    std::vector<double> out(441);
    std::size_t position = 0, count = 0;
    ASSERT_TRUE(slow.process(Signal::sinus, position, out, count));
    for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(out[k], std::sin(2 * M_PI * static_cast<double>(k) / 44100.0), 2e-5) << k;
    EXPECT_NEAR(static_cast<double>(position) + slow.phase(), 10.0, 1e-9); // ten table entries read

    // 80 periods per second, chunk after chunk, pass after pass of the table:
    // one continuous 80 Hz sine.
    Resampler<double> fast;
    fast.reconfigure(80 * 1000, 44100);
    position = 0;
    std::vector<double> all;
    for (int chunk = 0; chunk < 10; ++chunk) {
        std::vector<double> part(882);
        count = 0;
        while (!fast.process(Signal::sinus, position, part, count)) {
        }
        all.insert(all.end(), part.begin(), part.end());
    }
    for (std::size_t k = 0; k < all.size(); ++k)
        ASSERT_NEAR(all[k], std::sin(2 * M_PI * 80.0 * static_cast<double>(k) / 44100.0), 1e-4) << k;
}

TEST(AshResampler, ASignalEndsThenItsTailIsFlushedTowardsZero)
{
    static const double kRamp[] = {0.0, 0.5, 1.0, 1.0};
    const BaseSignal ramp{kRamp, 4};
    Resampler<double> r; // step 1: sample for sample
    std::vector<double> out(8, -9);
    std::size_t position = 0, count = 0;
    EXPECT_FALSE(r.process(ramp, position, out, count));
    EXPECT_EQ(count, 3u); // the last pair would run past the end
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(r.remainingData());
    EXPECT_TRUE(r.flush(out, count)); // one step from the carried 1.0 to 0
    EXPECT_EQ((std::vector<double>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count))),
              (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
    EXPECT_FALSE(r.remainingData());
    EXPECT_EQ(r.phase(), 0.0);
}

TEST(AshResampler, APhaseJustBelowZeroReadsThePositionItself)
{
    // A ramp played pass after pass at a step a hair under 1: the second pass
    // starts at phase -0.003, inside the tolerance. Its first sample is the
    // ramp's 0, not the 1 one step further on.
    static const double kRamp[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const BaseSignal ramp{kRamp, 10};
    Resampler<double> r;
    r.reconfigure(0.9997, 1.0);
    std::vector<double> out(12);
    std::size_t position = 0, count = 0;
    EXPECT_FALSE(r.process(ramp, position, out, count));
    ASSERT_EQ(count, 10u);
    EXPECT_NEAR(r.phase(), -0.003, 1e-9);
    EXPECT_TRUE(r.process(ramp, position, out, count));
    EXPECT_EQ(out[10], 0.0);
    EXPECT_NEAR(out[11], 0.9967, 1e-9); // and from there on step by step
}
