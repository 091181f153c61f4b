#include "quenra-core/src/wd_fast_gaussian.h"

namespace qnc {

namespace {

// Makes the cubic 6 - f(6 - f(3 - f)) come down to about 0.1 % of 6 at the
// outer bound of an edge.
constexpr double kEdgeSpread = 1.7858;

// 0.5 (kEdgeSpread / width)^2, the width taken in single precision; 0 for an
// edge of no width.
double edgeCoefficient(float from, float to)
{
    if (to == from)
        return 0.0;
    const float width = to - from;
    const double q = kEdgeSpread / static_cast<double>(width);
    return 0.5 * q * q;
}

} // namespace

WDFastGaussian::WDFastGaussian(float amplitude, float a, float b, float c, float d, const std::string& name)
    : IWeightDistribution(FastGaussian, name)
{
    m_amplitude = amplitude;
    m_a = a;
    m_b = b;
    m_c = c;
    m_d = d;
    precomputeCoefficients();
}

void WDFastGaussian::setAmplitude(float amplitude)
{
    if (amplitude <= 0.0f)
        m_amplitude = 0.0f;
    else if (amplitude >= 100.0f)
        m_amplitude = 100.0f;
    else
        m_amplitude = amplitude;
    precomputeCoefficients();
}

void WDFastGaussian::setSpanBounds(float a, float b, float c, float d)
{
    m_a = a;
    m_b = b;
    m_c = c;
    m_d = d;
    precomputeCoefficients();
}

void WDFastGaussian::precomputeCoefficients()
{
    m_k1 = edgeCoefficient(m_a, m_b);
    // The sixth of the amplitude is taken in single precision.
    const float sixth = 0.16666667f * m_amplitude;
    m_a6 = static_cast<double>(sixth);
    m_k2 = edgeCoefficient(m_c, m_d);
}

double WDFastGaussian::weight(double v) const
{
    if (v < m_a)
        return 0.0;
    if (v < m_b) {
        const double dv = v - m_b;
        const double f = m_k1 * (dv * dv);
        return m_a6 * (6.0 - f * (6.0 - f * (3.0 - f)));
    }
    if (v < m_c)
        return static_cast<double>(m_amplitude);
    if (v < m_d) {
        const double dv = v - m_c;
        const double f = m_k2 * (dv * dv);
        return m_a6 * (6.0 - f * (6.0 - f * (3.0 - f)));
    }
    return 0.0; // beyond d, or not a number
}

void WDFastGaussian::compute(Eigen::Ref<Eigen::VectorXd> values) const
{
    for (Eigen::Index i = 0; i < values.size(); ++i)
        values[i] = weight(values[i]);
}

} // namespace qnc
