/*
 * Exercises three stages of playback, first one at a time and then together. The biquad cascade is
 * Filter with its per-run FilterData state. The Resampler interpolates linearly and is fed
 * ResamplerData requests. PlaybackGenerator crops a library signal, described in JSON with crops
 * in seconds, and fills caller buffers at a chosen output rate and gain. The generator tests
 * expect it to pick a filter entry from the output Nyquist frequency and the signal's band, then
 * resample from 8000 Hz. Engine log lines are captured through a callback, so tests can assert
 * which errors, if any, were reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/filter.h"
#include "quenra-core/src/haptic_library.h"
#include "quenra-core/src/log.h"
#include "quenra-core/src/resampler.h"
#include "quenra-core/src/signal_generator.h"

using qnc::Filter;
using qnc::FilterData;
using qnc::PlaybackGenerator;
using qnc::Resampler;
using qnc::ResamplerData;
using qnc::library::BiquadFilter;
using qnc::library::biquad_filter;

namespace {

constexpr std::size_t kSine = 123;   // "Essentials/sine.csv": 3057 samples, 107-112 Hz
constexpr std::size_t kBullet = 21;  // "Avatar/Contacts/bullet-2.csv": 1535 samples, 0-145 Hz
// This signal is long enough for the crops of 0.5 s (4000 samples) and 0.25 s used below.
constexpr std::size_t kLong = 0;     // 19385 samples

// Builds the JSON a PlaybackGenerator is constructed from. The crops are in seconds, and the crop
// tests expect a stopCrop of 0 to mean the signal's end.
nlohmann::json sample(std::uint64_t index, double start_crop = 0.0, double stop_crop = 0.0)
{
    return {{"signalIndex", index}, {"startCrop", start_crop}, {"stopCrop", stop_crop}};
}

const float* signal(std::size_t index)
{
    return qnc::library::data(index, 0);
}

// A deterministic, busy input: two sines and a slow ramp.
std::vector<float> test_input(std::size_t n)
{
    std::vector<float> input(n);
    for (std::size_t i = 0; i < n; ++i)
        input[i] = static_cast<float>(0.6 * std::sin(0.07 * i) + 0.3 * std::sin(1.3 * i) + 0.001 * i);
    return input;
}

// `filter` run from a zero state over input[0 .. n-1].
std::vector<float> filtered(const float* input, std::size_t n, const BiquadFilter& filter)
{
    // A fresh FilterData starts from a zero state. Samples are requested in order 0 to n - 1,
    // because the filter keeps only its two latest outputs; the test at 474 checks that limit.
    FilterData data;
    data.set_coefficients(filter);
    data.set_input_data(input);
    std::vector<float> output(n);
    for (std::size_t i = 0; i < n; ++i)
        output[i] = Filter::compute_filtered_sample(data, i);
    return output;
}

// Engine log lines received while a LogCapture lives.
std::vector<std::pair<int, std::string>> g_log_lines;

// An RAII guard. It saves the log level and lowers it to kInfo so errors reach the callback, which
// appends each message to the global g_log_lines. The destructor unhooks the callback and restores
// the level. Because the list is global, only one guard should be alive at a time.
struct LogCapture {
    LogCapture() : m_level(qnc::log::level())
    {
        g_log_lines.clear();
        qnc::log::set_level(qnc::log::kInfo);
        qnc::log::set_callback(
            [](int level, const char*, const char* message) { g_log_lines.emplace_back(level, message); });
    }
    ~LogCapture()
    {
        qnc::log::set_callback(nullptr);
        qnc::log::set_level(m_level);
    }
    int m_level;
};

} // namespace

// ---------------------------------------------------------------- Filter

TEST(SignalPlaybackFilter, CascadeFollowsTheFrequencyResponseOfItsSections)
{
    const BiquadFilter& filter = biquad_filter(100); // 130 Hz
    for (double f : {60.0, 130.0, 200.0}) {
        SCOPED_TRACE(f);
        // z1 is e^(−jω), the delay z⁻¹ on the unit circle at f. Multiplying each section's ratio
        // gives the cascade's response H.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / 8000.0);
        std::complex<double> h = 1.0;
        // Each section is stored as b0, b1, b2, a1, a2, with a0 taken as 1.
        for (const auto& [b0, b1, b2, a1, a2] : filter)
            h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);

        // Two seconds of a unit sine; the amplitude of the second, once the
        // filter has settled, by projection on a whole number of periods.
        std::vector<float> input(16000);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * f * i / 8000.0));
        const std::vector<float> output = filtered(input.data(), input.size(), filter);
        double in_phase = 0.0;
        double quadrature = 0.0;
        // Only the second second is used, samples 8000 to 15999. Over one second, 60, 130 and 200
        // Hz each complete whole periods, so the sine and cosine sums separate cleanly. The
        // amplitude is then 2 / 8000 × the magnitude of the pair.
        for (std::size_t i = 8000; i < 16000; ++i) {
            in_phase += output[i] * std::sin(2.0 * std::numbers::pi * f * i / 8000.0);
            quadrature += output[i] * std::cos(2.0 * std::numbers::pi * f * i / 8000.0);
        }
        const double amplitude = std::hypot(in_phase, quadrature) * 2.0 / 8000.0;
        // The measured gain must match |H| within 0.1 % relative.
        EXPECT_NEAR(amplitude / std::abs(h), 1.0, 1e-3) << "|H| = " << std::abs(h);
    }
}

TEST(SignalPlaybackFilter, DisabledPassesTheInputAndZeroInputFromRestIsSilent)
{
    const std::vector<float> input = test_input(64);
    FilterData data;
    data.set_coefficients(biquad_filter(0));

    // With the filter disabled, each output equals its input bit for bit.
    data.m_enabled = false;
    data.set_input_data(input.data());
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(Filter::compute_filtered_sample(data, i), input[i]) << i;

    data.m_enabled = true;
    // Enabled with zero input, a filter starting from rest yields exact zeros, whatever the input
    // holds.
    data.m_zero_input = true;
    data.set_input_data(input.data());
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(Filter::compute_filtered_sample(data, i), 0.0f) << i;
}

TEST(SignalPlaybackFilter, StateCarriesAcrossBlocksUntilNewCoefficientsRestartIt)
{
    const BiquadFilter& filter = biquad_filter(300);
    const std::vector<float> input = test_input(200);
    const std::vector<float> whole = filtered(input.data(), input.size(), filter);

    FilterData data;
    data.set_coefficients(filter);
    // The second block's indices restart at 0 against a new input pointer, yet the outputs match
    // the one-pass run. This shows that set_input_data keeps the recursion state.
    for (std::size_t block : {0, 100}) {
        data.set_input_data(input.data() + block);
        for (std::size_t i = 0; i < 100; ++i)
            ASSERT_EQ(Filter::compute_filtered_sample(data, i), whole[block + i]) << block + i;
    }

    // Setting the coefficients again restarts from the zero state, so the output repeats the start
    // of the one-pass run.
    data.set_coefficients(filter);
    data.set_input_data(input.data());
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(Filter::compute_filtered_sample(data, i), whole[i]) << i;
}

TEST(SignalPlaybackFilter, TheTwoLatestOutputsAreKeptAndOlderOnesAreAnError)
{
    const BiquadFilter& filter = biquad_filter(50);
    const std::vector<float> input = test_input(20);
    const std::vector<float> expected = filtered(input.data(), input.size(), filter);
    LogCapture log;

    FilterData data;
    data.set_coefficients(filter);
    data.set_input_data(input.data());
    // Asking for index 9 first makes the filter run up to it. Index 8 is still one of the two kept
    // outputs, and 9 can be read again, all without any log line.
    EXPECT_EQ(Filter::compute_filtered_sample(data, 9), expected[9]);
    EXPECT_EQ(Filter::compute_filtered_sample(data, 8), expected[8]);
    EXPECT_EQ(Filter::compute_filtered_sample(data, 9), expected[9]);
    EXPECT_TRUE(g_log_lines.empty());

    // Index 7 is older than the two kept outputs. The call returns 0 and logs exactly one error.
    EXPECT_EQ(Filter::compute_filtered_sample(data, 7), 0.0f);
    ASSERT_EQ(g_log_lines.size(), 1u);
    EXPECT_EQ(g_log_lines[0].first, qnc::log::kError);
    EXPECT_EQ(g_log_lines[0].second, "Invalid filtered index");

    // The refused request left the filter where it was.
    EXPECT_EQ(Filter::compute_filtered_sample(data, 10), expected[10]);
}

// ------------------------------------------------------------- Resampler

namespace {

// output is trimmed to the count the request generated; used is how many input samples it
// consumed.
struct Resampled {
    std::vector<float> output;
    std::size_t used = 0;
};

// One request through `resampler` with its filter switched off.
Resampled resample(Resampler& resampler, const float* input, std::size_t size, double ratio, std::size_t out_size,
                   bool has_next = false, float next = 0.0f)
{
    Resampled result;
    // NaN marks slots that were never written, so any such slot inside output_gen() would fail the
    // comparisons.
    result.output.assign(out_size, std::numeric_limits<float>::quiet_NaN());
    ResamplerData data;
    data.set_input_data(input, size, has_next, next);
    data.set_output_data(result.output.data(), out_size);
    // The output rate is 8000 / ratio, so ratio is the input step per output sample; for example,
    // ratio 0.5 gives a 16000 Hz output.
    data.set_sample_rates(8000.0, 8000.0 / ratio);
    // A zero-width band at 0 Hz lies below the output Nyquist frequency. By the expectations at
    // 642 that leaves the filter disabled, so outputs are plain interpolation.
    resampler.configure_internal_filter(8000.0 / ratio, 0.0, 0.0, data);
    EXPECT_EQ(resampler.process(data), 0);
    result.output.resize(data.output_gen());
    result.used = data.input_used();
    return result;
}

} // namespace

TEST(SignalPlaybackResampler, InterpolatesLinearlyAndPastTheBlockTowardsTheNextValue)
{
    const std::vector<float> input = {0.0f, 10.0f, 20.0f, 40.0f};
    const struct {
        double ratio;
        std::size_t out_size;
        bool has_next;
        std::vector<float> output;
        std::size_t used;
        double position;
    } cases[] = {
        {0.5, 10, false, {0, 5, 10, 15, 20, 30}, 3, 0.0},         // stops at the last sample
        {0.5, 10, true, {0, 5, 10, 15, 20, 30, 40, 60}, 4, 0.0},  // then towards next = 80
        {1.0, 10, true, {0, 10, 20, 40}, 4, 0.0},
        {1.5, 10, true, {0, 15, 40}, 4, 0.5},
        {0.5, 3, true, {0, 5, 10}, 1, 0.5},                       // the output is full first
    };
    // Take ratio 1.5 with next: positions 0, 1.5 and 3 give 0, 15 and 40. The next position, 4.5,
    // lies beyond index 4, which holds next, so 4 inputs are used and 0.5 is carried. Without
    // next, the last sample has no right neighbour, so ratio 0.5 stops at position 2.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " out " << c.out_size << " next " << c.has_next);
        Resampler resampler;
        const Resampled r = resample(resampler, input.data(), input.size(), c.ratio, c.out_size, c.has_next, 80.0f);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.used, c.used);
        // The carried position is relative to the first input of the following request.
        EXPECT_EQ(resampler.position(), c.position);
    }
}

TEST(SignalPlaybackResampler, PositionsJustBelowAWholeIndexSnapToIt)
{
    const std::vector<float> input = {0.0f, 1e6f, 2e6f};
    const struct {
        double ratio;
        float second_output;
    } cases[] = {
        {0.999996, 1e6f},                    // within 1e-5 of index 1: that sample
        {1.0 - 2e-5, 0.99998f * 1e6f},       // beyond: interpolated between 0 and 1
        {1.000005, 1e6f + 0.000005f * 1e6f}, // just above: interpolated between 1 and 2
    };
    // used is the whole part of the position after the last output. With ratio 0.999996, 1.999992
    // snaps to 2. With 1 − 2e-5, 1.99996 stays below 2 and gives 1. With 1.000005, 2.00001 gives
    // 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        Resampler resampler;
        const Resampled r = resample(resampler, input.data(), input.size(), c.ratio, 2);
        ASSERT_EQ(r.output.size(), 2u);
        // Near 1e6, float spacing is about 0.06, so a tolerance of 0.1 allows for one rounding
        // step.
        EXPECT_NEAR(r.output[1], c.second_output, 0.1);
        // Snapping also decides how much input the request used.
        EXPECT_EQ(r.used, c.ratio > 0.99999 ? 2u : 1u);
    }
}

TEST(SignalPlaybackResampler, ConsecutiveRequestsContinueTheSameSampleGrid)
{
    const std::vector<float> input = test_input(1000);
    // 8000 / 3000 and 7 / 3 have no exact binary form, so the fractional position carried between
    // requests must reproduce the one-request grid.
    for (double ratio : {1.25, 8000.0 / 3000.0, 0.3, 7.0 / 3.0}) {
        SCOPED_TRACE(ratio);
        Resampler one;
        const Resampled whole = resample(one, input.data(), input.size(), ratio, 200, true, 0.0f);

        Resampler two;
        const Resampled first = resample(two, input.data(), input.size(), ratio, 100, true, 0.0f);
        // The second request starts where the first stopped consuming, and the resampler supplies
        // the carried fraction.
        const Resampled second =
            resample(two, input.data() + first.used, input.size() - first.used, ratio, 100, true, 0.0f);
        ASSERT_EQ(whole.output.size(), 200u);
        ASSERT_EQ(first.output.size() + second.output.size(), 200u);
        for (std::size_t j = 0; j < 200; ++j)
            ASSERT_NEAR(whole.output[j], j < 100 ? first.output[j] : second.output[j - 100], 1e-6) << j;
        EXPECT_EQ(first.used + second.used, whole.used);
    }
}

TEST(SignalPlaybackResampler, RequestValidity)
{
    const std::vector<float> input(4, 1.0f);
    std::vector<float> output(4);
    // The base request has input and output set, with nothing used or generated, and the "as
    // built" case expects it to be valid.
    const auto valid_request = [&] {
        ResamplerData data;
        data.set_input_data(input.data(), input.size(), false, 0.0f);
        data.set_output_data(output.data(), output.size());
        return data;
    };
    // The ratio bounds of 0.001 and 1000 are inclusive. An infinite output rate gives ratio 8000 /
    // ∞ = 0. A null pointer is accepted only with size 0. Any nonzero used or generated count
    // marks the request as already processed.
    const struct {
        const char* what;
        void (*change)(ResamplerData&);
        bool valid;
    } cases[] = {
        {"as built", [](ResamplerData&) {}, true},
        {"ratio 0.001", [](ResamplerData& d) { d.m_ratio = 0.001; }, true},
        {"ratio 1000", [](ResamplerData& d) { d.m_ratio = 1000.0; }, true},
        {"ratio below 0.001", [](ResamplerData& d) { d.m_ratio = 0.000999; }, false},
        {"ratio above 1000", [](ResamplerData& d) { d.m_ratio = 1000.5; }, false},
        {"ratio 0 (speed 0)", [](ResamplerData& d) { d.set_sample_rates(8000.0, INFINITY); }, false},
        {"ratio NaN", [](ResamplerData& d) { d.m_ratio = NAN; }, false},
        {"no input", [](ResamplerData& d) { d.m_input = nullptr; }, false},
        {"no input, size 0", [](ResamplerData& d) { d.set_input_data(nullptr, 0, false, 0.0f); }, true},
        {"no output", [](ResamplerData& d) { d.m_output = nullptr; }, false},
        {"no output, size 0", [](ResamplerData& d) { d.set_output_data(nullptr, 0); }, true},
        {"input used", [](ResamplerData& d) { d.m_input_used = 1; }, false},
        {"output generated", [](ResamplerData& d) { d.m_output_generated = 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResamplerData data = valid_request();
        c.change(data);
        EXPECT_EQ(data.is_valid(), c.valid);
    }

    // A request processed once is spent: processing it again is refused and
    // writes nothing.
    Resampler resampler;
    ResamplerData data = valid_request();
    resampler.configure_internal_filter(8000.0, 0.0, 0.0, data);
    ASSERT_EQ(resampler.process(data), 0);
    // Filling with −7 shows any write made by the refused second call.
    std::fill(output.begin(), output.end(), -7.0f);
    EXPECT_EQ(resampler.process(data), Resampler::kInvalidRequest);
    EXPECT_EQ(output, std::vector<float>(4, -7.0f));
}

TEST(SignalPlaybackResampler, FilterFollowsTheOutputNyquistFrequency)
{
    const struct {
        double rate;
        float min_f;
        float max_f;
        bool enabled;
        bool zero_input;
        std::size_t entry; // checked when filtering
    } cases[] = {
        {2000.0, 107, 112, false, false, 0}, // band below Nyquist 1000 Hz
        {200.0, 107, 112, true, true, 0},    // band above Nyquist 100 Hz: silence
        {250.0, 0, 145, true, false, 95},    // Nyquist 125 Hz inside the band
        {300.0, 150, 150, true, false, 120}, // a band at Nyquist is filtered
    };
    // Only the filter setup is inspected. A single input sample is enough, and the filter must
    // read straight from the resampler's input pointer.
    const float input = 0.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Resampler resampler;
        ResamplerData data;
        data.set_input_data(&input, 1, false, 0.0f);
        resampler.configure_internal_filter(c.rate, c.min_f, c.max_f, data);
        const FilterData& filter = resampler.filter();
        EXPECT_EQ(filter.m_input, &input);
        EXPECT_EQ(filter.m_enabled, c.enabled);
        EXPECT_EQ(filter.m_zero_input, c.zero_input);
        // Coefficients are compared only in the cases where the filter really runs on the signal.
        if (c.enabled && !c.zero_input) {
            const BiquadFilter& expected = biquad_filter(c.entry);
            EXPECT_TRUE(std::equal(filter.m_coefficients.begin(), filter.m_coefficients.end(), expected.begin(),
                                   expected.end()));
        }
    }
}

// ------------------------------------------------------ PlaybackGenerator

TEST(SignalPlaybackGenerator, CropIsKeptInsideTheSignal)
{
    // Crop start and stop are seconds × 8000, so 0.1 and 0.2 give 800 and 1600. Index 204 equals
    // the signal count, so it and 2³¹ name no signal.
    const struct {
        std::uint64_t index;
        double start_crop;
        double stop_crop;
        std::size_t start;
        std::size_t stop;
    } cases[] = {
        {kSine, 0.0, 0.0, 0, 3057},      // 0 stops at the end
        {kSine, 0.1, 0.2, 800, 1600},
        {kSine, 0.0, 10.0, 0, 3057},     // stop beyond the end: cut
        {kSine, 1.0, 0.0, 3057, 3057},   // start beyond the end: empty
        {kLong, 0.5, 0.25, 4000, 4000},  // stop before start: raised to it
        {204, 0.0, 0.0, 0, 0},           // no such signal: silent
        {1u << 31, 0.1, 0.2, 0, 0},
    };
    // Neither the clamped crops nor the unknown signals may produce a log line.
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.start_crop << "-" << c.stop_crop);
        PlaybackGenerator generator(sample(c.index, c.start_crop, c.stop_crop));
        EXPECT_EQ(generator.start(), c.start);
        EXPECT_EQ(generator.stop(), c.stop);
        EXPECT_EQ(generator.current(), c.start);
        // Duration is the count of cropped samples at the 8000 Hz library rate.
        EXPECT_DOUBLE_EQ(generator.duration(), (c.stop - c.start) / 8000.0);
        std::vector<float> buffer(64);
        // Ratio 1; every non-empty crop here holds at least 64 samples, so the buffer fills.
        EXPECT_EQ(generator.generate_buffer(8000.0, 1.0f, buffer), c.stop > c.start ? 64u : 0u);
    }
    EXPECT_TRUE(g_log_lines.empty());
}

TEST(SignalPlaybackGenerator, AtTheLibraryRateItReturnsTheCroppedSamplesScaledByTheGain)
{
    // The comparison can be exact: at ratio 1 each output lands on a whole index, and the 107–112
    // Hz band is far below 4000 Hz, so no filtering applies. The negative gain also checks the
    // sign.
    for (float gain : {1.0f, -0.25f}) {
        SCOPED_TRACE(gain);
        PlaybackGenerator generator(sample(kSine, 0.1, 0.2));
        std::vector<float> buffer(1000);
        ASSERT_EQ(generator.generate_buffer(8000.0, gain, buffer), 800u);
        for (std::size_t i = 0; i < 800; ++i)
            ASSERT_EQ(buffer[i], signal(kSine)[800 + i] * gain) << i;
        // The timestamp counts signal time from the crop start: 800 samples make 0.1 s.
        EXPECT_DOUBLE_EQ(generator.timestamp(), 0.1);
        // Once the crop is exhausted, further calls return 0.
        EXPECT_EQ(generator.generate_buffer(8000.0, gain, buffer), 0u);
    }
}

TEST(SignalPlaybackGenerator, LastSamplesInterpolateTowardsWhatFollowsTheCropThenItEnds)
{
    const float* x = signal(kSine);
    // A crop that ends where the signal is far from 0, so that the sample
    // after it and the silence after the signal's end tell apart.
    std::size_t after = 1600;
    // The search starts at sample 1600, the crop's start, and stops at the first sample of
    // magnitude 0.1 or more.
    while (std::fabs(x[after]) < 0.1f)
        ++after;
    const struct {
        double stop_crop;
        std::size_t last;
        float next;
    } cases[] = {
        {after / 8000.0, after - 1, x[after]}, // the sample after the crop
        {0.0, 3056, 0.0f},                     // the signal's end: towards silence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop_crop);
        PlaybackGenerator generator(sample(kSine, 0.1, c.stop_crop));
        // At 16000 Hz, each input from 800 to last gives two outputs, the last of them halfway
        // towards next. When last is 3056, that is 2 × 2257 = 4514 outputs.
        const std::size_t expected = 2 * (c.last + 1 - 800); // ratio 0.5
        std::vector<float> buffer(expected + 100);
        ASSERT_EQ(generator.generate_buffer(16000.0, 1.0f, buffer), expected);
        EXPECT_EQ(buffer[expected - 3], x[c.last - 1] + 0.5f * (x[c.last] - x[c.last - 1]));
        EXPECT_EQ(buffer[expected - 2], x[c.last]);
        EXPECT_EQ(buffer[expected - 1], x[c.last] + 0.5f * (c.next - x[c.last]));
        // After the halfway sample towards next, the generator has nothing left to produce.
        EXPECT_EQ(generator.generate_buffer(16000.0, 1.0f, buffer), 0u);
    }
}

TEST(SignalPlaybackGenerator, BandAboveNyquistIsSilenceBelowIsPlainInterpolation)
{
    const float* x = signal(kSine);
    {
        // Nyquist 1000 Hz lies above the 107-112 Hz band: no filter.
        PlaybackGenerator generator(sample(kSine));
        std::vector<float> buffer(1000);
        ASSERT_EQ(generator.generate_buffer(2000.0, 1.0f, buffer), 765u); // indices 0, 4, ..., 3056
        // Equality is exact: ratio 4 lands on whole indices, and the filter is off.
        for (std::size_t j = 0; j < 765; ++j)
            ASSERT_EQ(buffer[j], x[4 * j]) << j;
    }
    {
        // Nyquist 100 Hz lies below the band: the filter is fed zeros.
        PlaybackGenerator generator(sample(kSine));
        // Prefilling with 1 makes the written zeros visible.
        std::vector<float> buffer(50, 1.0f);
        ASSERT_EQ(generator.generate_buffer(200.0, 1.0f, buffer), 50u);
        EXPECT_EQ(buffer, std::vector<float>(50, 0.0f));
    }
}

TEST(SignalPlaybackGenerator, BandAcrossNyquistIsLowPassedRestartingEachBuffer)
{
    // Signal 21 (0-145 Hz) at 250 Hz: entry 95 (125 Hz), ratio 32, so every
    // output sample is one filtered input sample.
    const float* x = signal(kBullet);
    PlaybackGenerator generator(sample(kBullet));
    std::vector<float> buffer(20);
    // The second buffer starts at input 640 = 20 × 32. It matches a run filtered from zero at x +
    // 640, which shows the filter restarting with each buffer.
    for (std::size_t offset : {0u, 640u}) {
        SCOPED_TRACE(offset);
        const std::vector<float> expected = filtered(x + offset, 640, biquad_filter(95));
        // Entry 96 is the adjacent table entry. Differing from it shows that entry 95 itself was
        // chosen.
        const std::vector<float> neighbour = filtered(x + offset, 640, biquad_filter(96));
        ASSERT_EQ(generator.generate_buffer(250.0, 1.0f, buffer), 20u);
        bool differs_from_neighbour = false;
        for (std::size_t j = 0; j < 20; ++j) {
            ASSERT_EQ(buffer[j], expected[32 * j]) << j;
            differs_from_neighbour |= buffer[j] != neighbour[32 * j];
        }
        EXPECT_TRUE(differs_from_neighbour);
    }
}

TEST(SignalPlaybackGenerator, HalfBuffersContinueTheWholeBuffersGrid)
{
    // The crop starts at 0.05 s, which is sample 400. At 3000 Hz, the ratio 8 / 3 leaves a
    // fraction to carry between the halves.
    PlaybackGenerator whole(sample(kSine, 0.05));
    PlaybackGenerator halves(sample(kSine, 0.05));
    std::vector<float> one(300);
    std::vector<float> half(150);
    ASSERT_EQ(whole.generate_buffer(3000.0, 1.0f, one), 300u);
    for (std::size_t part = 0; part < 2; ++part) {
        ASSERT_EQ(halves.generate_buffer(3000.0, 1.0f, half), 150u);
        for (std::size_t j = 0; j < 150; ++j)
            ASSERT_NEAR(half[j], one[150 * part + j], 1e-6) << part << " " << j;
    }
    EXPECT_DOUBLE_EQ(halves.timestamp(), whole.timestamp());
    EXPECT_EQ(halves.current(), whole.current());
}

TEST(SignalPlaybackGenerator, ResetSeeksIntoTheCroppedRange)
{
    // t is clamped into the crop. Negative values give 0. A t of 0.1 s or more reaches the stop at
    // 1600, yet the timestamp keeps the requested value.
    const struct {
        double t;
        double timestamp;
        std::size_t current;
    } cases[] = {
        {-1.0, 0.0, 800}, {0.0, 0.0, 800}, {0.05, 0.05, 1200}, {0.1, 0.1, 1600}, {5.0, 5.0, 1600}, {1e300, 1e300, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        PlaybackGenerator generator(sample(kSine, 0.1, 0.2));
        std::vector<float> buffer(100);
        generator.generate_buffer(3000.0, 1.0f, buffer); // somewhere else first
        generator.reset(c.t);
        EXPECT_EQ(generator.timestamp(), c.timestamp);
        EXPECT_EQ(generator.current(), c.current);
        // At the stop there is nothing left to play, so those cases end here.
        if (c.current == 1600)
            continue;
        // 100 samples at 2000 per second are 0.05 s of signal time.
        ASSERT_EQ(generator.generate_buffer(2000.0, 1.0f, buffer), 100u);
        // At 2000 Hz the filter is off, so the first output is exactly the sample at the seek
        // position.
        EXPECT_EQ(buffer[0], signal(kSine)[c.current]);
        EXPECT_DOUBLE_EQ(generator.timestamp(), c.timestamp + 0.05);
    }
}

TEST(SignalPlaybackGenerator, RateOutsideTheResamplersRangeProducesNothing)
{
    // A speed of 0 asks for an infinite rate; the others are beyond the
    // 0.001-1000 ratio range.
    for (double rate : {std::numeric_limits<double>::infinity(), 7.9, 8.1e6}) {
        SCOPED_TRACE(rate);
        PlaybackGenerator generator(sample(kSine));
        std::vector<float> buffer(16, 3.0f);
        // 7.9 Hz gives a ratio of about 1013, above 1000, and 8.1e6 Hz gives about 0.00099, below
        // 0.001. Each refusal leaves the buffer, timestamp and position untouched.
        EXPECT_EQ(generator.generate_buffer(rate, 1.0f, buffer), 0u);
        EXPECT_EQ(buffer, std::vector<float>(16, 3.0f));
        EXPECT_EQ(generator.timestamp(), 0.0);
        EXPECT_EQ(generator.current(), 0u);
    }
}

TEST(SignalPlaybackGenerator, ProducingBuffersKeepsTheCallersStorage)
{
    // Unfiltered, silenced and low-passed playback, each to the signal's end:
    // the buffer is written in place, never resized or reallocated.
    const struct {
        std::size_t index;
        double rate;
    } cases[] = {{kSine, 2000.0}, {kSine, 200.0}, {kBullet, 250.0}, {kSine, 44100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PlaybackGenerator generator(sample(c.index));
        std::vector<float> buffer(16);
        const float* storage = buffer.data();
        const std::size_t capacity = buffer.capacity();
        std::size_t full_buffers = 0;
        // A short count means the signal's end was reached, which ends the loop.
        while (generator.generate_buffer(c.rate, 0.5f, buffer) == buffer.size())
            ++full_buffers;
        EXPECT_GT(full_buffers, 0u);
        // The same data pointer and capacity show the buffer was filled in place.
        EXPECT_EQ(buffer.data(), storage);
        EXPECT_EQ(buffer.capacity(), capacity);
        EXPECT_EQ(buffer.size(), 16u);
    }
}
