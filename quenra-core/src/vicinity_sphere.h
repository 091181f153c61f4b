#pragma once

#include "quenra-core/src/ivicinity.h"

namespace qnc {

// An ellipsoid placed, oriented and sized in layout coordinates. An
// actuator's weight follows its normalised distance from the centre (1 on
// the surface) through the first weight distribution: by default the full
// amplitude up to 0.6, falling smoothly to about zero at the surface, and 0
// beyond. The amplitude starts at 1.
class VicinitySphere : public IVicinity {
public:
    VicinitySphere(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                   const Eigen::Vector3d& scale);

protected:
    // Mirrors the centre as asked, then tilts, turns and raises it over the
    // layout's surface (each only when the transform's value is not 0), and
    // measures every actuator in the vicinity's own frame.
    void p_compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                   Eigen::Ref<Eigen::MatrixXd> out, int column, bool mirrorX, bool mirrorY,
                   bool mirrorZ) override;
};

} // namespace qnc
