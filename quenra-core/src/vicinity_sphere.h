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

    // How one measurement moves the sphere: the mirror images taken, then the
    // tilt, heading (radians) and height (layout unit) over the surface.
    struct Placement {
        double tilt = 0.0;
        double heading = 0.0;
        double height = 0.0;
        bool mirrorX = false;
        bool mirrorY = false;
        bool mirrorZ = false;
    };

    // The distribution every new sphere starts with: "Normalized", amplitude
    // 1, full up to 0.6, falling to about zero at 1.
    static std::shared_ptr<IWeightDistribution> makeDefaultDistribution();

    // One measurement of a sphere of this geometry, the arithmetic every
    // sphere over a surface shares: rebuilds the working centre, working
    // orientation and local rotation from the stored geometry, moves them as
    // the placement asks, and writes the weight of each of the first
    // out.size() positions.
    static void measure(const ILayout& surface, const Eigen::Ref<const Eigen::Matrix3Xd>& positions,
                        const Placement& placement, const Eigen::Vector3d& centre,
                        const Eigen::Quaterniond& orientation, const Eigen::Vector3d& scale,
                        const IWeightDistribution& distribution, Eigen::Vector3d& workingCentre,
                        Eigen::Quaterniond& workingOrientation, Eigen::Matrix3d& localRotation,
                        Eigen::Ref<Eigen::VectorXd> out);

protected:
    // Mirrors the centre as asked, then tilts, turns and raises it over the
    // layout's surface (each only when the transform's value is not 0), and
    // measures every actuator in the vicinity's own frame.
    void p_compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                   Eigen::Ref<Eigen::MatrixXd> out, int column, bool mirrorX, bool mirrorY,
                   bool mirrorZ) override;
};

} // namespace qnc
