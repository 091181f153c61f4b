#pragma once

#include "quenra-core/src/ivicinity.h"

namespace qnc {

// Fixed per-actuator weights, in actuator order. They ignore the spatial
// transform entirely, mirror additions included. Actuators beyond the end of
// the list get 0.
class VicinityWeights : public IVicinity {
public:
    // The geometry is stored but not used.
    VicinityWeights(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                    const Eigen::Vector3d& scale);

    void compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                 Eigen::Ref<Eigen::MatrixXd> out, int column) override;

    // The weights need no scratch space.
    void reserve(Eigen::Index actuators) override;

    // Keeps a copy of the weights (gains: 1 is full strength).
    void setPredefinedWeights(const Eigen::VectorXd& weights);

protected:
    void p_compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                   Eigen::Ref<Eigen::MatrixXd> out, int column, bool mirrorX, bool mirrorY,
                   bool mirrorZ) override;

private:
    Eigen::VectorXd m_weights;
};

} // namespace qnc
