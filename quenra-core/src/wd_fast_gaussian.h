#pragma once

#include <string>

#include "quenra-core/src/iweight_distribution.h"

namespace qnc {

// A Gaussian with a flat top, cheap to evaluate: each edge is the third-order
// Taylor expansion of A.e^(-f), f = k.(distance to the flat top)^2, with k
// chosen so the edge comes down to about 0.1 % of A at its outer bound.
class WDFastGaussian : public IWeightDistribution {
public:
    WDFastGaussian(float amplitude, float a, float b, float c, float d, const std::string& name);

    void setAmplitude(float amplitude) override;
    void setSpanBounds(float a, float b, float c, float d) override;
    void compute(Eigen::Ref<Eigen::VectorXd> values) const override;

    // The weight of one normalised distance; 0 for NaN.
    double weight(double distance) const;

    double risingCoefficient() const { return m_k1; }
    double fallingCoefficient() const { return m_k2; }
    double sixthOfAmplitude() const { return m_a6; }

private:
    void precomputeCoefficients();

    double m_k1 = 0.0;
    double m_a6 = 0.0;
    double m_k2 = 0.0;
};

} // namespace qnc
