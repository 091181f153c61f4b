// Build-time generator of the stored signals of the audio-to-haptics synthesis.
//
//   korvane_ash_make_signals <signals.cpp>
//
// Writes one C++ source defining every ash::Signal as a constant table of
// doubles, printed so that they read back exactly. The file is written whole
// or not at all.
//
// Each percussive waveform is one pulse in normalised time u = i / (N - 1),
// played whole within the pulse's duration; N is only the resolution.
// Frequencies are in cycles per pulse (a 100 ms kick at 8 cycles per pulse
// is 80 Hz). Shared pieces:
//   w(u; a, f)  = sin²(π/2 · u/a) over the attack [0, a], sin²(π/2 · (1 − u)/f)
//                 over the fade [1 − f, 1], 1 between: exactly 0 at both ends.
//   b(u; c, s)  = e^(−((u − c)/s)²), a bump.
//   φ(u)        = 2π (f1 u + (f0 − f1) τ (1 − e^(−u/τ))), the phase of a tone
//                 gliding from f0 down to f1 (time constant τ): a kick's falling pitch.
//   n(u)        = value noise in [−1, 1]: K + 1 random knots, evenly spaced,
//                 joined by half cosines (K sets its bandwidth), from a fixed-seed
//                 splitmix64 generator, so that it is the same everywhere.
//   D(x; g, m)  = tanh(g x), times m on the negative side: lopsided saturation.
// Each pulse is then scaled so that its named extreme is exactly 1 (−1 for
// rough_kick), which must be its largest sample in magnitude.
//
//   sinus         sin(2π i/1000).
//   gauss_diff2   h(t) = (t² − 1) e^(−t²/2), t = (i − 500) π/375, as
//                 (h − h₀) / (1 + h₀) with h₀ that of sample 0: sample 0 is 0,
//                 sample 500 is −1.
//   bouncy: rounded sines whose envelope rebounds in a second, smaller bump.
//     kick   w(u; 0.03, 0.1) (e^(−u/0.22) + 0.5 b(u; 0.55, 0.12)) sin φ(u), f0 8, f1 3, τ 0.2
//     snare  w(u; 0.02, 0.1) (e^(−u/0.16) + 0.4 b(u; 0.5, 0.1)) (0.75 sin(2π·12u) + 0.3 n(u)), K 48
//     hats   w(u; 0.04, 0.1) (b(u; 0.2, 0.11) + 0.45 b(u; 0.533, 0.1)) cos(2π·3(u − 0.2))
//   rough: deterministic noise, either a grain 1 + g n(u) multiplying the tone
//   (which keeps its zero crossings) or added to it, then lopsided saturation.
//     kick   x = −e^(−u/0.3) sin φ(u) (1 + 0.35 n(u)), f0 10, f1 2.5, τ 0.18, K 48;
//            w(u; 0.02, 0.08) times tanh(2.5x) where x < 0, 0.55 tanh(1.5x) elsewhere:
//            inverted, its deep lobes flattened at −1
//     snare  w(u; 0.02, 0.08) D(e^(−u/0.22) (0.5 sin(2π·13u) + 0.6 n(u)); 3, 0.8), K 40
//     hats   w(u; 0.03, 0.3) D(e^(−u/0.14) sin(2π·3u) (1 + 0.4 n(u)); 2.5, 0.7), K 60
//   slick: clean sines, quickly damped, with long smooth fades.
//     kick   w(u; 0.03, 0.35) e^(−u/0.16) sin φ(u), f0 9, f1 3.5, τ 0.2
//     snare  w(u; 0.017, 0.3) e^(−u/0.2) (sin(2π·14u) + 0.12 n(u)), K 24
//     hats   w(u; 0.15, 0.45) e^(−u/0.3) sin(2π·2u)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// splitmix64: tiny, fixed output for a fixed seed on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}

    // Uniform in [-1, 1), from the top 53 bits.
    double symmetric()
    {
        m_state += 0x9E3779B97F4A7C15ull;
        uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
    }

private:
    uint64_t m_state;
};

// Value noise over u in [0, 1]: knots + 1 random values joined by half
// cosines, so that it is smooth and its bandwidth is set by the knot count.
class ValueNoise {
public:
    ValueNoise(uint64_t seed, int knots) : m_knots(static_cast<std::size_t>(knots) + 1)
    {
        Rng rng(seed);
        for (double& k : m_knots)
            k = rng.symmetric();
    }

    double operator()(double u) const
    {
        const double x = u * static_cast<double>(m_knots.size() - 1);
        const auto j = std::min(static_cast<std::size_t>(x), m_knots.size() - 2);
        const double blend = 0.5 - 0.5 * std::cos(kPi * (x - static_cast<double>(j)));
        return m_knots[j] + (m_knots[j + 1] - m_knots[j]) * blend;
    }

private:
    std::vector<double> m_knots;
};

double squaredSine(double x) { return std::sin(x) * std::sin(x); }

// Smooth attack over [0, a] and fade over [1 - f, 1]: exactly 0 at both ends.
double window(double u, double attack, double fade)
{
    double w = 1.0;
    if (u < attack)
        w *= squaredSine(0.5 * kPi * u / attack);
    if (1.0 - u < fade)
        w *= squaredSine(0.5 * kPi * (1.0 - u) / fade);
    return w;
}

// A Gaussian bump centred on c with width s.
double bump(double u, double c, double s)
{
    const double z = (u - c) / s;
    return std::exp(-z * z);
}

// Phase of a tone gliding from f0 to f1 cycles per pulse with time constant tau.
double chirpPhase(double u, double f0, double f1, double tau)
{
    return 2.0 * kPi * (f1 * u + (f0 - f1) * tau * (1.0 - std::exp(-u / tau)));
}

// Saturation with a different gain on each side.
double lopsided(double x, double drive, double negativeScale)
{
    const double y = std::tanh(drive * x);
    return x < 0.0 ? negativeScale * y : y;
}

// Samples shape(u) at u = i / (n - 1), pins both ends to +0 and scales the
// named extreme to exactly 1 (or -1): x / x is exactly 1 and no other sample
// passes it. The named extreme must be the largest in magnitude.
std::vector<double> pulse(const char* name, std::size_t n, const std::function<double(double)>& shape,
                          bool negativeExtreme = false)
{
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = shape(static_cast<double>(i) / static_cast<double>(n - 1));
    s.front() = 0.0;
    s.back() = 0.0;
    const double extreme = negativeExtreme ? -*std::min_element(s.begin(), s.end())
                                           : *std::max_element(s.begin(), s.end());
    const double opposite = negativeExtreme ? *std::max_element(s.begin(), s.end())
                                            : -*std::min_element(s.begin(), s.end());
    if (!(extreme > 0.0) || opposite > extreme)
        throw std::runtime_error(std::string(name) + ": its named extreme is not its largest");
    for (double& x : s)
        x = x / extreme;
    s.front() = 0.0;
    s.back() = 0.0;
    return s;
}

std::vector<double> sinus()
{
    std::vector<double> s(1000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::sin(2.0 * kPi * static_cast<double>(i) / 1000.0);
    return s;
}

std::vector<double> gaussDiff2()
{
    const auto h = [](std::size_t i) {
        const double t = (static_cast<double>(i) - 500.0) * kPi / 375.0;
        return (t * t - 1.0) * std::exp(-t * t / 2.0);
    };
    const double h0 = h(0);
    std::vector<double> s(1000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = (h(i) - h0) / (1.0 + h0);
    return s;
}

std::vector<double> bouncyKick()
{
    return pulse("bouncy_kick", 5848, [](double u) {
        const double envelope = std::exp(-u / 0.22) + 0.5 * bump(u, 0.55, 0.12);
        return window(u, 0.03, 0.1) * envelope * std::sin(chirpPhase(u, 8.0, 3.0, 0.2));
    });
}

std::vector<double> bouncySnare()
{
    const ValueNoise noise(0xB0C5A1, 48);
    return pulse("bouncy_snare", 3366, [&](double u) {
        const double envelope = std::exp(-u / 0.16) + 0.4 * bump(u, 0.5, 0.1);
        const double tone = 0.75 * std::sin(2.0 * kPi * 12.0 * u) + 0.3 * noise(u);
        return window(u, 0.02, 0.1) * envelope * tone;
    });
}

std::vector<double> bouncyHats()
{
    return pulse("bouncy_hats", 1352, [](double u) {
        const double envelope = bump(u, 0.2, 0.11) + 0.45 * bump(u, 0.533, 0.1);
        return window(u, 0.04, 0.1) * envelope * std::cos(2.0 * kPi * 3.0 * (u - 0.2));
    });
}

std::vector<double> roughKick()
{
    const ValueNoise grain(0x2F0C4B, 48);
    const auto shape = [&](double u) {
        const double x = -std::exp(-u / 0.3) * std::sin(chirpPhase(u, 10.0, 2.5, 0.18)) * (1.0 + 0.35 * grain(u));
        const double shaped = x < 0.0 ? std::tanh(2.5 * x) : 0.55 * std::tanh(1.5 * x);
        return window(u, 0.02, 0.08) * shaped;
    };
    return pulse("rough_kick", 6108, shape, true);
}

std::vector<double> roughSnare()
{
    const ValueNoise noise(0x5A0E2D, 40);
    return pulse("rough_snare", 2189, [&](double u) {
        const double x = std::exp(-u / 0.22) * (0.5 * std::sin(2.0 * kPi * 13.0 * u) + 0.6 * noise(u));
        return window(u, 0.02, 0.08) * lopsided(x, 3.0, 0.8);
    });
}

std::vector<double> roughHats()
{
    const ValueNoise grain(0x4A75E0, 60);
    return pulse("rough_hats", 2212, [&](double u) {
        const double x = std::exp(-u / 0.14) * std::sin(2.0 * kPi * 3.0 * u) * (1.0 + 0.4 * grain(u));
        return window(u, 0.03, 0.3) * lopsided(x, 2.5, 0.7);
    });
}

std::vector<double> slickKick()
{
    return pulse("slick_kick", 1782, [](double u) {
        return window(u, 0.03, 0.35) * std::exp(-u / 0.16) * std::sin(chirpPhase(u, 9.0, 3.5, 0.2));
    });
}

std::vector<double> slickSnare()
{
    const ValueNoise noise(0x511C4E, 24);
    return pulse("slick_snare", 710, [&](double u) {
        const double tone = std::sin(2.0 * kPi * 14.0 * u) + 0.12 * noise(u);
        return window(u, 0.017, 0.3) * std::exp(-u / 0.2) * tone;
    });
}

std::vector<double> slickHats()
{
    return pulse("slick_hats", 390,
                 [](double u) { return window(u, 0.15, 0.45) * std::exp(-u / 0.3) * std::sin(2.0 * kPi * 2.0 * u); });
}

struct Named {
    const char* name;  // ash::Signal::<name>
    const char* array; // its table
    std::vector<double> samples;
};

std::string source(const std::vector<Named>& signals)
{
    std::ostringstream out;
    out << "// Generated by ash/signals/make_signals.cpp; do not edit.\n"
           "#include \"ash/Signal.h\"\n\n"
           "namespace ash {\n";
    char number[32];
    for (const Named& s : signals) {
        out << "\nconst double " << s.array << "[" << s.samples.size() << "] = {";
        for (std::size_t i = 0; i < s.samples.size(); ++i) {
            std::snprintf(number, sizeof number, "%.17g", s.samples[i]);
            out << (i % 6 == 0 ? "\n    " : " ") << number << ",";
        }
        out << "\n};\nconstinit const BaseSignal Signal::" << s.name << "{" << s.array << ", "
            << s.samples.size() << "};\n";
    }
    out << "\n} // namespace ash\n";
    return out.str();
}

// Writes through a temporary file renamed into place, so that an
// interrupted run never leaves a truncated output behind.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <signals.cpp>\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<Named> signals{
            {"sinus", "kSinus", sinus()},
            {"gauss_diff2", "kGaussDiff2", gaussDiff2()},
            {"bouncy_kick", "kBouncyKick", bouncyKick()},
            {"bouncy_snare", "kBouncySnare", bouncySnare()},
            {"bouncy_hats", "kBouncyHats", bouncyHats()},
            {"rough_kick", "kRoughKick", roughKick()},
            {"rough_snare", "kRoughSnare", roughSnare()},
            {"rough_hats", "kRoughHats", roughHats()},
            {"slick_kick", "kSlickKick", slickKick()},
            {"slick_snare", "kSlickSnare", slickSnare()},
            {"slick_hats", "kSlickHats", slickHats()},
        };
        writeFile(argv[1], source(signals));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
