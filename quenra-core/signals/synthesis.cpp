#include "quenra-core/signals/synthesis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>

namespace qnc::signals {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNyquist = kSampleRate / 2.0;
// The loudest signals peak here; float(0.999) is the bound every sample keeps.
constexpr double kFullScale = 0.999;

using Samples = std::vector<double>;
using Spectrum = std::vector<std::complex<double>>;

// splitmix64: the same sequence on every platform and standard library,
// which the standard distributions do not promise.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Standard normal, by Box-Muller.
    double gaussian()
    {
        const double u = 1.0 - uniform(); // (0, 1]
        return std::sqrt(-2.0 * std::log(u)) * std::cos(kTwoPi * uniform());
    }

private:
    uint64_t m_state;
};

// FNV-1a of the name: each signal has its own fixed seed.
uint64_t seed_of(std::string_view name)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

double lerp(double a, double b, double x) { return a + (b - a) * x; }

// From a to b, exponentially when both are positive (pitch and rate glides
// sound even that way), else linearly.
double glide(double a, double b, double x)
{
    if (a > 0.0 && b > 0.0)
        return a * std::pow(b / a, x);
    return lerp(a, b, x);
}

// Rises from 0 to 1 as x goes from 0 to 1, smoothly at both ends.
double smooth_step(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    const double s = std::sin(0.5 * kPi * x);
    return s * s;
}

struct Band {
    double low;
    double high;

    double width() const { return high - low; }
    // The frequency at a position, never below 8 Hz (bands may start at 0).
    double at(double position) const { return std::max(8.0, lerp(low, high, std::clamp(position, 0.0, 1.0))); }
    // White noise of unit deviation keeps only width / Nyquist of its power in
    // the band; this gain brings what is left to the RMS of a unit sine.
    double white_noise_gain() const { return std::sqrt(kNyquist / width()) / std::numbers::sqrt2; }
};

// In-place radix-2 FFT; the size must be a power of two. The inverse is scaled by 1/n.
void fft(Spectrum& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double sign = inverse ? 1.0 : -1.0;
    Spectrum twiddle(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, sign * kTwoPi * static_cast<double>(k) / static_cast<double>(n));
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> u = a[start + k];
                const std::complex<double> v = a[start + k + half] * twiddle[k * stride];
                a[start + k] = u + v;
                a[start + k + half] = u - v;
            }
        }
    }
    if (inverse)
        for (auto& x : a)
            x /= static_cast<double>(n);
}

double bin_frequency(std::size_t k, std::size_t n)
{
    return static_cast<double>(std::min(k, n - k)) * kSampleRate / static_cast<double>(n);
}

// Keeps only the band: a zero-phase FFT mask with raised-cosine edges just
// inside it (smooth edges ring less than a brick wall). The padding keeps the
// ringing of one end from wrapping onto the other.
void band_limit(Samples& x, Band band)
{
    const std::size_t n = std::bit_ceil(x.size() + 4096);
    Spectrum spectrum(n);
    std::copy(x.begin(), x.end(), spectrum.begin());
    fft(spectrum, false);
    const double edge = std::min(0.2 * band.width(), 40.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double f = bin_frequency(k, n);
        double gain = 0.0;
        if (f >= band.low && f <= band.high) {
            gain = 1.0;
            if (band.low > 0.0)
                gain *= smooth_step((f - band.low) / edge);
            gain *= smooth_step((band.high - f) / edge);
        }
        spectrum[k] *= gain;
    }
    fft(spectrum, true);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = spectrum[i].real();
}

// Noise with a flat spectrum over the band and nothing outside it, made in
// the frequency domain; RMS of a unit sine.
Samples band_noise(std::size_t size, Band band, Random& random)
{
    const std::size_t n = std::bit_ceil(size);
    Spectrum spectrum(n);
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double f = bin_frequency(k, n);
        if (f < band.low || f > band.high)
            continue;
        spectrum[k] = {random.gaussian(), random.gaussian()};
        spectrum[n - k] = std::conj(spectrum[k]);
    }
    fft(spectrum, true);
    Samples x(size);
    double power = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        x[i] = spectrum[i].real();
        power += x[i] * x[i];
    }
    const double gain = power > 0.0 ? std::sqrt(0.5 * static_cast<double>(size) / power) : 0.0;
    for (auto& v : x)
        v *= gain;
    return x;
}

// A slowly varying random curve: random values `rate` times a second joined
// by cosine interpolation. Unipolar values lie in [0, 1]; bipolar ones are
// normal, scaled to unit RMS.
Samples smooth_random(std::size_t size, double rate, bool bipolar, Random& random)
{
    const double step = kSampleRate / rate;
    const std::size_t knots = static_cast<std::size_t>(static_cast<double>(size) / step) + 2;
    std::vector<double> values(knots);
    for (auto& v : values)
        v = bipolar ? random.gaussian() : random.uniform();
    Samples x(size);
    double power = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        const double position = static_cast<double>(i) / step;
        const auto k = static_cast<std::size_t>(position);
        const double blend = 0.5 - 0.5 * std::cos(kPi * (position - static_cast<double>(k)));
        x[i] = lerp(values[k], values[k + 1], blend);
        power += x[i] * x[i];
    }
    if (bipolar && power > 0.0) {
        const double gain = std::sqrt(static_cast<double>(size) / power);
        for (auto& v : x)
            v *= gain;
    }
    return x;
}

// The overall envelope of a Shape at sample i of n.
double shape_gain(std::size_t i, std::size_t n, Shape shape)
{
    const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    double gain = 1.0;
    if (shape.attack > 0.0 && x < shape.attack)
        gain *= smooth_step(x / shape.attack);
    if (shape.release > 0.0 && 1.0 - x < shape.release)
        gain *= smooth_step((1.0 - x) / shape.release);
    return gain;
}

void apply_shape(Samples& x, Shape shape)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] *= shape_gain(i, x.size(), shape);
}

// One decaying burst added at `start` seconds: a 1 ms rise, then an
// exponential decay with time constant `decay`. The tone starts `drop` times
// higher and falls to `frequency`; `noise` is the share of white noise.
struct Grain {
    double start;
    double frequency;
    double decay;
    double amplitude = 1.0;
    double noise = 0.0;
    double drop = 0.0;
};

void add_grain(Samples& out, const Grain& grain, Band band, Random& random)
{
    const double attack = std::min(0.001, 0.5 * grain.decay);
    const double length = attack + grain.decay * std::log(1e4); // down to -80 dB
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(grain.start * kSampleRate)));
    const auto last = std::min(out.size(), static_cast<std::size_t>((grain.start + length) * kSampleRate) + 1);
    const double noise_gain = grain.noise * band.white_noise_gain();
    double phase = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double t = static_cast<double>(i) / kSampleRate - grain.start;
        const double envelope = t < attack ? smooth_step(t / attack) : std::exp(-(t - attack) / grain.decay);
        const double frequency = grain.frequency * (1.0 + grain.drop * std::exp(-t / grain.decay));
        phase += kTwoPi * frequency / kSampleRate;
        const double tone = (1.0 - grain.noise) * std::sin(phase);
        const double hiss = noise_gain > 0.0 ? noise_gain * random.gaussian() : 0.0;
        out[i] += grain.amplitude * envelope * (tone + hiss);
    }
}

double seconds(std::size_t size) { return static_cast<double>(size) / kSampleRate; }

// The family rules. Each renders the raw signal; band limiting, fades and
// scaling come after.

Samples render(const Tone&, std::size_t n, Band band, Random&)
{
    const double frequency = 0.5 * (band.low + band.high);
    Samples x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(kTwoPi * frequency * static_cast<double>(i) / kSampleRate);
    apply_shape(x, {0.1, 0.1});
    return x;
}

Samples render(const Noise& recipe, std::size_t n, Band band, Random& random)
{
    Samples x = band_noise(n, band, random);
    const Samples drift = smooth_random(n, recipe.rate, false, random);
    for (std::size_t i = 0; i < n; ++i)
        x[i] *= 1.0 - recipe.depth + recipe.depth * drift[i];
    apply_shape(x, recipe.shape);
    return x;
}

Samples render(const Lfo& recipe, std::size_t n, Band band, Random& random)
{
    const Samples hiss = recipe.noise > 0.0 ? band_noise(n, band, random) : Samples(n, 0.0);
    const double frequency = band.at(recipe.pitch);
    Samples x(n);
    double lfo_phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double progress = static_cast<double>(i) / static_cast<double>(n);
        const double carrier = (1.0 - recipe.noise) * std::sin(kTwoPi * frequency * static_cast<double>(i) / kSampleRate) +
                               recipe.noise * hiss[i];
        x[i] = carrier * (1.0 - recipe.depth * 0.5 * (1.0 + std::cos(lfo_phase)));
        lfo_phase += kTwoPi * glide(recipe.rate_from, recipe.rate_to, progress) / kSampleRate;
    }
    apply_shape(x, recipe.shape);
    return x;
}

Samples render(const Sweep& recipe, std::size_t n, Band band, Random& random)
{
    // A tone whose amplitude follows low-pass noise is narrow-band noise
    // around the tone: the rougher, the more noise-like.
    const double noise_width = std::max(10.0, 0.15 * band.width());
    const Samples rough = recipe.roughness > 0.0 ? smooth_random(n, noise_width, true, random) : Samples(n, 0.0);
    const double from = band.at(recipe.from);
    const double to = band.at(recipe.to);
    Samples x(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double progress = static_cast<double>(i) / static_cast<double>(n);
        phase += kTwoPi * glide(from, to, progress) / kSampleRate;
        double amplitude = 1.0 - recipe.roughness + recipe.roughness * rough[i];
        if (recipe.lfo > 0.0)
            amplitude *= 1.0 - 0.8 * 0.5 * (1.0 + std::cos(kTwoPi * recipe.lfo * t));
        x[i] = amplitude * std::sin(phase);
    }
    apply_shape(x, recipe.shape);
    return x;
}

Samples render(const Pulses& recipe, std::size_t n, Band band, Random& random)
{
    Samples x(n, 0.0);
    const double length = seconds(n);
    double t = std::clamp(0.25 / recipe.rate_from, 0.005, 0.1);
    for (int k = 0; t < length; ++k) {
        const double progress = t / length;
        const double pitch = recipe.alternate ? (k % 2 == 0 ? recipe.pitch_from : recipe.pitch_to)
                                              : lerp(recipe.pitch_from, recipe.pitch_to, progress);
        const double amplitude = random.uniform(0.9, 1.1);
        for (int g = 0; g < recipe.group; ++g) {
            add_grain(x,
                      {.start = t + g * recipe.spacing,
                       .frequency = band.at(pitch),
                       .decay = recipe.decay,
                       .amplitude = g == 0 ? amplitude : 0.7 * amplitude,
                       .noise = recipe.noise,
                       .drop = recipe.drop},
                      band, random);
        }
        // A little timing jitter, as played by hand or by a machine under load.
        t += random.uniform(0.97, 1.03) / glide(recipe.rate_from, recipe.rate_to, progress);
    }
    apply_shape(x, recipe.shape);
    return x;
}

Samples render(const Hit& recipe, std::size_t n, Band band, Random& random)
{
    // Overtone ratios of a struck membrane or plate: inharmonic, so hits
    // sound like objects rather than notes.
    constexpr double kRatios[] = {1.0, 1.59, 2.14, 2.65, 3.16, 3.5, 4.06};
    Samples x(n, 0.0);
    constexpr double kOnset = 0.002;
    const double lowest = band.at(recipe.pitch);
    const double decay = recipe.decay * seconds(n);
    for (int m = 0; m < recipe.modes; ++m) {
        double frequency = lowest * kRatios[static_cast<std::size_t>(m) % std::size(kRatios)];
        if (frequency > 0.95 * band.high)
            frequency = band.at(random.uniform(recipe.pitch, 0.95));
        add_grain(x,
                  {.start = kOnset,
                   .frequency = frequency * random.uniform(0.99, 1.01),
                   .decay = decay / (1.0 + 0.6 * m),
                   .amplitude = random.uniform(0.8, 1.2) / (1.0 + m),
                   .drop = recipe.drop},
                  band, random);
    }
    if (recipe.noise > 0.0) {
        add_grain(x,
                  {.start = kOnset,
                   .frequency = band.at(0.5),
                   .decay = std::min(decay, 0.01 + 0.2 * decay),
                   .amplitude = 1.5 * recipe.noise,
                   .noise = 1.0},
                  band, random);
    }
    return x;
}

Samples render(const Click& recipe, std::size_t n, Band band, Random& random)
{
    const auto width = std::max<std::size_t>(8, static_cast<std::size_t>(recipe.width * static_cast<double>(n)));
    const std::size_t start = (n - std::min(n, width)) / 2;
    const double frequency = band.at(0.4);
    const double noise_gain = recipe.noise * band.white_noise_gain();
    Samples x(n, 0.0);
    for (std::size_t k = 0; k < width && start + k < n; ++k) {
        const double window = std::sin(kPi * static_cast<double>(k) / static_cast<double>(width));
        const double t = (static_cast<double>(k) - 0.5 * static_cast<double>(width)) / kSampleRate;
        x[start + k] = window * window *
                       ((1.0 - recipe.noise) * std::cos(kTwoPi * frequency * t) + noise_gain * random.gaussian());
    }
    return x;
}

Samples render(const Particles& recipe, std::size_t n, Band band, Random& random)
{
    Samples x = recipe.bed > 0.0 ? band_noise(n, band, random) : Samples(n, 0.0);
    for (auto& v : x)
        v *= recipe.bed;
    const double length = seconds(n);
    // Poisson arrivals at the gliding density.
    double t = -std::log(1.0 - random.uniform()) / recipe.density_from;
    while (t < length) {
        const double progress = t / length;
        const double pitch = lerp(recipe.pitch_from, recipe.pitch_to, progress) + random.uniform(-0.15, 0.15);
        const double size = random.uniform();
        add_grain(x,
                  {.start = t,
                   .frequency = band.at(pitch),
                   .decay = recipe.grain * random.uniform(0.6, 1.4),
                   .amplitude = 0.3 + 0.7 * size * size,
                   .noise = 0.3},
                  band, random);
        t += -std::log(1.0 - random.uniform()) / glide(recipe.density_from, recipe.density_to, progress);
    }
    apply_shape(x, recipe.shape);
    return x;
}

// One explosion at `start`: a crack of noise, a thump falling in pitch and a
// rumbling noise tail decaying with `decay` seconds.
void add_explosion(Samples& x, const Samples& rumble, const Samples& wobble, double start, double amplitude,
                   double decay, double crack, Band band, Random& random)
{
    add_grain(x,
              {.start = start,
               .frequency = band.at(0.7),
               .decay = 0.008 + 0.02 * decay,
               .amplitude = 1.2 * amplitude * crack,
               .noise = 1.0},
              band, random);
    add_grain(x,
              {.start = start, .frequency = band.at(0.18), .decay = 0.01 + 0.35 * decay, .amplitude = amplitude, .drop = 1.5},
              band, random);
    const auto first = static_cast<std::size_t>(start * kSampleRate);
    for (std::size_t i = first; i < x.size(); ++i) {
        const double t = static_cast<double>(i - first) / kSampleRate;
        const double envelope = smooth_step(t / 0.005) * std::exp(-t / decay);
        if (envelope < 1e-4 && t > 0.005)
            break;
        x[i] += 0.7 * amplitude * envelope * (0.5 + 0.5 * wobble[i]) * rumble[i];
    }
}

Samples render(const Blast& recipe, std::size_t n, Band band, Random& random)
{
    Samples x(n, 0.0);
    const Samples rumble = band_noise(n, band, random);
    const Samples wobble = smooth_random(n, 8.0, false, random);
    const double length = seconds(n);
    const double decay = recipe.decay * length;
    add_explosion(x, rumble, wobble, 0.003, 1.0, decay, recipe.crack, band, random);
    for (int b = 0; b < recipe.bursts; ++b) {
        const double start = random.uniform(0.1, 0.7) * length;
        add_explosion(x, rumble, wobble, start, random.uniform(0.35, 0.8), 0.6 * decay, recipe.crack, band, random);
    }
    if (recipe.sustain > 0.0) {
        const Samples bed = band_noise(n, band, random);
        const Samples swell = smooth_random(n, 2.0, false, random);
        for (std::size_t i = 0; i < n; ++i)
            x[i] += 0.7 * recipe.sustain * (0.5 + 0.5 * swell[i]) * bed[i] * shape_gain(i, n, {0.05, 0.3});
    }
    return x;
}

Samples render(const Pwm& recipe, std::size_t n, Band band, Random&)
{
    constexpr double kEdge = 0.003; // seconds: soft switching, no click at each edge
    const double frequency = band.at(0.5);
    Samples x(n);
    double cycle = 0.0; // position in the current gate period, 0 to 1
    for (std::size_t i = 0; i < n; ++i) {
        const double progress = static_cast<double>(i) / static_cast<double>(n);
        const double rate = glide(recipe.rate_from, recipe.rate_to, progress);
        const double on = lerp(recipe.duty_from, recipe.duty_to, progress) / rate; // seconds on
        const double position = cycle / rate;                                     // seconds into the period
        const double gate = std::min(smooth_step(position / kEdge), smooth_step((on + kEdge - position) / kEdge));
        x[i] = gate * std::sin(kTwoPi * frequency * static_cast<double>(i) / kSampleRate);
        cycle += rate / kSampleRate;
        cycle -= std::floor(cycle);
    }
    apply_shape(x, recipe.shape);
    return x;
}

Samples render(const Melody& recipe, std::size_t n, Band band, Random&)
{
    constexpr double kLead = 0.02;    // seconds before the first note
    constexpr double kRelease = 0.02; // seconds each note takes to stop
    const double slot = (seconds(n) - 2.0 * kLead) / recipe.notes;
    Samples x(n, 0.0);
    for (int k = 0; k < recipe.notes; ++k) {
        const double position = recipe.notes == 1 ? recipe.from : lerp(recipe.from, recipe.to, static_cast<double>(k) / (recipe.notes - 1));
        const double frequency = band.at(position);
        const double start = kLead + k * slot;
        const double ring = recipe.legato * slot;
        const auto first = static_cast<std::size_t>(start * kSampleRate);
        const auto last = std::min(n, static_cast<std::size_t>((start + ring + kRelease) * kSampleRate));
        double phase = 0.0;
        for (std::size_t i = first; i < last; ++i) {
            const double t = static_cast<double>(i) / kSampleRate - start;
            const double envelope = smooth_step(t / 0.008) * std::exp(-t / ring) * smooth_step((ring + kRelease - t) / kRelease);
            phase += kTwoPi * frequency * (1.0 + 0.01 * std::sin(kTwoPi * 5.0 * t)) / kSampleRate;
            x[i] += envelope * std::sin(phase);
        }
    }
    return x;
}

// Fades both ends to exactly 0 over 2 % of the signal (4 to 160 samples), so
// that the band limiting's leftovers never leave a step at either end.
void fade_ends(Samples& x)
{
    const std::size_t fade = std::clamp<std::size_t>(x.size() / 50, 4, 160);
    for (std::size_t k = 0; k < fade && k < x.size(); ++k) {
        const double gain = smooth_step(static_cast<double>(k) / static_cast<double>(fade));
        x[k] *= gain;
        x[x.size() - 1 - k] *= gain;
    }
}

double level_of(const Recipe& recipe)
{
    return std::visit([](const auto& r) { return r.level; }, recipe);
}

} // namespace

std::vector<float> synthesize(const Row& row)
{
    Random random(seed_of(row.name));
    const Band band{row.min_hz, row.max_hz};
    Samples x = std::visit([&](const auto& recipe) { return render(recipe, row.size, band, random); }, row.recipe);
    // A tone is in its band by construction; everything else is cut to it.
    if (!std::holds_alternative<Tone>(row.recipe))
        band_limit(x, band);
    fade_ends(x);

    double peak = 0.0;
    for (const double v : x) {
        if (!std::isfinite(v))
            throw std::runtime_error("non-finite sample in " + std::string(row.name));
        peak = std::max(peak, std::abs(v));
    }
    if (peak == 0.0)
        throw std::runtime_error("silent signal " + std::string(row.name));
    const double gain = kFullScale * level_of(row.recipe) / peak;
    constexpr float kLimit = static_cast<float>(kFullScale);
    std::vector<float> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        samples[i] = std::clamp(static_cast<float>(x[i] * gain), -kLimit, kLimit);
    return samples;
}

} // namespace qnc::signals
