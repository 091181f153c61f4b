#include "ash/ButterworthDesigns.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace ash {
namespace {

using Complex = std::complex<double>;
using Section = std::array<double, 6>;

constexpr std::array<int, 11> kRates = {500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000};

enum class Kind { LowPass, HighPass, BandPass };

// The section of a Butterworth design, computed the way the usual design
// routine does it: analog prototype poles, the pre-warped edges
// (2·fs·tan(π·f/fs), here with fs normalised to 2), the analog transform to
// the wanted type, the bilinear transform of zeros, poles and gain, and the
// polynomials of the digital zeros and poles.
Section design(Kind kind, double low, double high, int rate)
{
    constexpr double fs = 2.0; // normalised
    const auto warp = [&](double edge) { return 2.0 * fs * std::tan(M_PI * (2.0 * edge / rate) / fs); };

    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    double gain = 1.0;
    if (kind == Kind::BandPass) {
        // First order prototype: one pole at -1, turned into a pair.
        const double w1 = warp(low), w2 = warp(high);
        const double bandwidth = w2 - w1;
        const double centre = std::sqrt(w1 * w2);
        const Complex p = Complex(-1.0, 0.0) * bandwidth / 2.0;
        const Complex root = std::sqrt(p * p - centre * centre);
        poles = {p + root, p - root};
        zeros = {Complex(0.0, 0.0)};
        gain = bandwidth;
    } else {
        // Second order prototype: the poles -exp(±jπ/4).
        const double w = warp(low);
        const std::array<Complex, 2> prototype = {-std::exp(Complex(0.0, M_PI * -1.0 / 4.0)),
                                                  -std::exp(Complex(0.0, M_PI * 1.0 / 4.0))};
        if (kind == Kind::LowPass) {
            for (const Complex& p : prototype)
                poles.push_back(p * w);
            gain = w * w;
        } else {
            Complex product(1.0, 0.0);
            for (const Complex& p : prototype)
                product *= -p;
            gain = (1.0 / product).real();
            for (const Complex& p : prototype)
                poles.push_back(w / p);
            zeros = {Complex(0.0, 0.0), Complex(0.0, 0.0)};
        }
    }

    // Bilinear transform; the zeros at infinity go to -1.
    const double fs2 = 2.0 * fs;
    Complex zeroProduct(1.0, 0.0), poleProduct(1.0, 0.0);
    for (const Complex& z : zeros)
        zeroProduct *= fs2 - z;
    for (const Complex& p : poles)
        poleProduct *= fs2 - p;
    std::vector<Complex> digitalZeros, digitalPoles;
    for (const Complex& z : zeros)
        digitalZeros.push_back((fs2 + z) / (fs2 - z));
    for (const Complex& p : poles)
        digitalPoles.push_back((fs2 + p) / (fs2 - p));
    while (digitalZeros.size() < digitalPoles.size())
        digitalZeros.emplace_back(-1.0, 0.0);
    gain *= (zeroProduct / poleProduct).real();

    // (x - r0)(x - r1) = x² - (r0 + r1)x + r0·r1; the roots are real or a
    // conjugate pair, so the coefficients are real.
    const auto polynomial = [](const std::vector<Complex>& r) {
        return std::array<double, 3>{1.0, (-r[0] + -r[1]).real(), (-r[0] * -r[1]).real()};
    };
    const auto b = polynomial(digitalZeros);
    const auto a = polynomial(digitalPoles);
    return {gain * b[0], gain * b[1], gain * b[2], a[0], a[1], a[2]};
}

// One design's tables: a section per listed rate whose half lies above every
// edge, empty otherwise and for any other rate.
template <typename T>
class DesignTables {
public:
    DesignTables(Kind kind, double low, double high)
    {
        for (std::size_t i = 0; i < kRates.size(); ++i) {
            const int rate = kRates[i];
            if (high < rate / 2.0) {
                const Section s = design(kind, low, high, rate);
                m_tables[i] = SOSCoefficients<T>({{s[0], s[1], s[2], s[3], s[4], s[5]}});
            }
        }
    }

    const SOSCoefficients<T>& at(int rate) const
    {
        for (std::size_t i = 0; i < kRates.size(); ++i)
            if (kRates[i] == rate)
                return m_tables[i];
        return m_empty;
    }

private:
    std::array<SOSCoefficients<T>, kRates.size()> m_tables;
    SOSCoefficients<T> m_empty;
};

} // namespace

// Each table is a function-local static: built once, under the language's
// one-time initialisation guard, and only read afterwards.
template <typename T>
const SOSCoefficients<T>& butter_lp_2_1000(int sampleRate)
{
    static const DesignTables<T> tables(Kind::LowPass, 1000.0, 1000.0);
    return tables.at(sampleRate);
}

template <typename T>
const SOSCoefficients<T>& butter_lp_2_150(int sampleRate)
{
    static const DesignTables<T> tables(Kind::LowPass, 150.0, 150.0);
    return tables.at(sampleRate);
}

template <typename T>
const SOSCoefficients<T>& butter_bp_1_5500to7500(int sampleRate)
{
    static const DesignTables<T> tables(Kind::BandPass, 5500.0, 7500.0);
    return tables.at(sampleRate);
}

template <typename T>
const SOSCoefficients<T>& butter_bp_1_4800to5800(int sampleRate)
{
    static const DesignTables<T> tables(Kind::BandPass, 4800.0, 5800.0);
    return tables.at(sampleRate);
}

template <typename T>
const SOSCoefficients<T>& butter_hp_2_10000(int sampleRate)
{
    static const DesignTables<T> tables(Kind::HighPass, 10000.0, 10000.0);
    return tables.at(sampleRate);
}

template <typename T>
const SOSCoefficients<T>& butter_hp_2_6500(int sampleRate)
{
    static const DesignTables<T> tables(Kind::HighPass, 6500.0, 6500.0);
    return tables.at(sampleRate);
}

#define ASH_INSTANTIATE_DESIGNS(T)                                                                                   \
    template const SOSCoefficients<T>& butter_lp_2_1000<T>(int);                                                     \
    template const SOSCoefficients<T>& butter_lp_2_150<T>(int);                                                      \
    template const SOSCoefficients<T>& butter_bp_1_5500to7500<T>(int);                                               \
    template const SOSCoefficients<T>& butter_bp_1_4800to5800<T>(int);                                               \
    template const SOSCoefficients<T>& butter_hp_2_10000<T>(int);                                                    \
    template const SOSCoefficients<T>& butter_hp_2_6500<T>(int);
ASH_INSTANTIATE_DESIGNS(float)
ASH_INSTANTIATE_DESIGNS(double)
#undef ASH_INSTANTIATE_DESIGNS

} // namespace ash
