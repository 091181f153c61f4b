#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <Eigen/Dense>

namespace qnc {

// Turns a normalised distance from a vicinity's centre (1 on its surface)
// into a weight: 0 below a, rising from a to b, the full amplitude from b to
// c, falling from c to d, 0 from d on. The bounds are meant to satisfy
// a <= b <= c <= d; they are neither sorted nor checked.
class IWeightDistribution {
public:
    enum WeightDistributionType : std::int32_t {
        FastGaussian = 0, // the only kind
    };

    // A new fast Gaussian, whatever the type asked.
    static std::shared_ptr<IWeightDistribution> setWeightDistribution(WeightDistributionType type, float amplitude,
                                                                      float a, float b, float c, float d,
                                                                      const std::string& name);
    // current itself when it exists, has this type and force is false;
    // otherwise a new one with current's amplitude, bounds and name
    // (amplitude 1 and bounds 0 when current is empty).
    static std::shared_ptr<IWeightDistribution>
    setWeightDistribution(WeightDistributionType type, const std::shared_ptr<IWeightDistribution>& current,
                          bool force);

    virtual ~IWeightDistribution();

    // Kept in [0, 100].
    virtual void setAmplitude(float amplitude) = 0;
    virtual void setSpanBounds(float a, float b, float c, float d) = 0;
    // Replaces each normalised distance by its weight, in place.
    virtual void compute(Eigen::Ref<Eigen::VectorXd> values) const = 0;

    WeightDistributionType getType() const { return m_type; }
    const std::string& getName() const { return m_name; }
    float getAmplitude() const { return m_amplitude; }
    void getSpanBounds(float& a, float& b, float& c, float& d) const;

protected:
    IWeightDistribution(WeightDistributionType type, const std::string& name);

    WeightDistributionType m_type;
    std::string m_name;
    float m_amplitude = 0.0f;
    float m_a = 0.0f;
    float m_b = 0.0f;
    float m_c = 0.0f;
    float m_d = 0.0f;
};

} // namespace qnc
