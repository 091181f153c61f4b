// The anti-aliasing filter table: entry k is the low-pass with its -3 dB
// point at 30 + k Hz for 8000 Hz sampling, used when a signal is played at an
// output rate whose Nyquist frequency falls below the signal's band. Every
// entry but one is computed on first use by design_low_pass(); entry 100 is
// recorded data.
#include "quenra-core/src/biquad_filters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace qnc::library {

namespace {

constexpr int kOrder = 8;
constexpr int kSections = kOrder / 2;
static_assert(std::tuple_size_v<BiquadFilter> == kSections);

// Entry 100 (130 Hz) as the table has always held it. It was designed through
// the expanded transfer function with its numerator roots found numerically,
// so its numerators stray from the exact 1, 2, 1 by up to 0.03; no pole-zero
// computation reproduces that noise. Its poles and gain agree
// with design_low_pass(130) to within 3e-6 and its response to within 1e-5,
// so it stays as recorded.
constexpr BiquadFilter kEntry100 = {{
    {3.5754978838786755e-11, 7.261254791890437e-11, 3.68747705981054e-11, -1.8087706565856934, 0.8182395696640015},
    {1.0, 1.9996366500854492, 1.0001120567321777, -1.8341437578201294, 0.8437458276748657},
    {1.0, 1.9691625833511353, 0.9696325063705444, -1.8829596042633057, 0.8928171992301941},
    {1.0, 2.000363349914551, 0.9998879432678223, -1.950793981552124, 0.9610065817832947},
}};
constexpr std::size_t kRecordedEntry = 100;

// The coefficient rounded to single precision, the precision the table keeps.
// The volatile store is deliberate: GCC 12's vectoriser (-O2 and up) turns
// adjacent double-to-float-to-double conversions into plain copies.
double to_single(double value)
{
    volatile float single = static_cast<float>(value);
    return single;
}

using FilterTable = std::array<BiquadFilter, kFilterCount>;

const FilterTable& table()
{
    static const FilterTable filters = [] {
        FilterTable built{};
        for (std::size_t k = 0; k < kFilterCount; ++k)
            built[k] = design_low_pass(kLowestCutoff + static_cast<double>(k));
        built[kRecordedEntry] = kEntry100;
        return built;
    }();
    return filters;
}

} // namespace

BiquadFilter design_low_pass(double cutoff)
{
    using std::numbers::pi;
    const double fs = static_cast<double>(kSampleRate);
    const double k = 2.0 * fs;
    // Pre-warping puts the digital -3 dB point exactly at the cutoff.
    const double warped = k * std::tan(pi * cutoff / fs);

    struct PolePair {
        double radius;
        double a1;
        double a2;
    };
    std::array<PolePair, kSections> pairs{};
    for (int m = 0; m < kSections; ++m) {
        // Upper-half-plane analog pole m of the Butterworth prototype,
        // scaled to the warped cutoff; its conjugate completes the section.
        const double angle = pi * (2.0 * m + 1.0 + kOrder) / (2.0 * kOrder);
        const std::complex<double> s = warped * std::polar(1.0, angle);
        const std::complex<double> z = (k + s) / (k - s);
        pairs[static_cast<std::size_t>(m)] = {std::abs(z), -2.0 * z.real(), std::norm(z)};
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const PolePair& a, const PolePair& b) { return a.radius < b.radius; });

    // Unit gain at DC: each section (1 + 2/z + 1/z^2) / (1 + a1/z + a2/z^2)
    // has gain 4 / (1 + a1 + a2) there.
    double gain = 1.0;
    for (const PolePair& pair : pairs)
        gain *= (1.0 + pair.a1 + pair.a2) / 4.0;

    BiquadFilter filter{};
    for (std::size_t j = 0; j < filter.size(); ++j) {
        const double g = j == 0 ? gain : 1.0;
        filter[j] = {to_single(g), to_single(2.0 * g), to_single(g), to_single(pairs[j].a1), to_single(pairs[j].a2)};
    }
    return filter;
}

const BiquadFilter& biquad_filter(std::size_t entry)
{
    return table()[std::min(entry, kFilterCount - 1)];
}

const BiquadFilter& get_filtering_coefficients(double frequency)
{
    if (!(frequency >= kLowestCutoff))
        return table()[0];
    const double entry = std::floor(frequency - kLowestCutoff);
    if (entry >= static_cast<double>(kFilterCount - 1))
        return table()[kFilterCount - 1];
    return table()[static_cast<std::size_t>(entry)];
}

} // namespace qnc::library
