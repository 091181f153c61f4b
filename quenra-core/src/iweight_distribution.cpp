/*
 * Builds weight distributions. The first factory always creates a WDFastGaussian, whatever type is
 * asked for. The second reuses an existing distribution, creates a new one, or rebuilds one from
 * an existing distribution.
 */
#include "quenra-core/src/iweight_distribution.h"

#include "quenra-core/src/wd_fast_gaussian.h"

namespace qnc {

std::shared_ptr<IWeightDistribution> IWeightDistribution::setWeightDistribution(WeightDistributionType, float amplitude,
                                                                                 float a, float b, float c, float d,
                                                                                 const std::string& name)
{
    return std::make_shared<WDFastGaussian>(amplitude, a, b, c, d, name);
}

std::shared_ptr<IWeightDistribution>
IWeightDistribution::setWeightDistribution(WeightDistributionType type,
                                           const std::shared_ptr<IWeightDistribution>& current, bool force)
{
    // The current distribution is kept when its type already matches and force is off. Otherwise a
    // fresh one copies its amplitude, span bounds and name.
    if (current && current->getType() == type && !force)
        return current;
    // Without a current distribution, the defaults are amplitude 1, zero bounds and an empty name.
    if (!current)
        return setWeightDistribution(type, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, "");
    float a, b, c, d;
    current->getSpanBounds(a, b, c, d);
    return setWeightDistribution(type, current->getAmplitude(), a, b, c, d, current->getName());
}

IWeightDistribution::IWeightDistribution(WeightDistributionType type, const std::string& name)
    : m_type(type), m_name(name)
{
}

IWeightDistribution::~IWeightDistribution() = default;

void IWeightDistribution::getSpanBounds(float& a, float& b, float& c, float& d) const
{
    a = m_a;
    b = m_b;
    c = m_c;
    d = m_d;
}

} // namespace qnc
