#pragma once

#include "legacy/IVicinity.h"

// The legacy back-end's ellipsoid: the engine's sphere measurement over the
// vest's capsule, with one "Normalized" fast Gaussian whose amplitude is in
// percent.
class VicinitySphere : public IVicinity {
public:
    VicinitySphere(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                   const Eigen::Vector3d& scale);

    void compute(float height, float heading, float tilt, bool mirrorX, bool mirrorY, bool mirrorZ,
                 Eigen::Ref<Eigen::VectorXd> out) override;
};
