/*
 * Computes the weights of an ellipsoidal vicinity. p_compute packs the tilt, heading and height
 * from the transform into a Placement and hands the stored geometry and scratch members to the
 * static measure. measure moves copies of the centre and orientation over the surface, builds the
 * inverse rotation, and takes each actuator's normalised distance. The first distribution then
 * turns the distances into weights. The working centre, orientation and rotation are overwritten
 * on every call and carry nothing between calls.
 */
#include "quenra-core/src/vicinity_sphere.h"

#include <algorithm>
#include <cmath>

namespace qnc {

VicinitySphere::VicinitySphere(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                               const Eigen::Vector3d& scale)
    : IVicinity(Sphere, centre, orientation, scale)
{
    // The constructor always pushes one distribution, and p_compute reads it through front().
    m_distributions.push_back(makeDefaultDistribution());
}

std::shared_ptr<IWeightDistribution> VicinitySphere::makeDefaultDistribution()
{
    // Bounds 0, 0, 0.6, 1 leave no rising edge, because a equals b. Distances up to 0.6 get the
    // full amplitude, and the weight falls to near zero at 1.
    return IWeightDistribution::setWeightDistribution(IWeightDistribution::FastGaussian, 1.0f, 0.0f, 0.0f, 0.6f,
                                                      1.0f, "Normalized");
}

void VicinitySphere::measure(const ILayout& surface, const Eigen::Ref<const Eigen::Matrix3Xd>& positions,
                             const Placement& placement, const Eigen::Vector3d& centre,
                             const Eigen::Quaterniond& orientation, const Eigen::Vector3d& scale,
                             const IWeightDistribution& distribution, Eigen::Vector3d& workingCentre,
                             Eigen::Quaterniond& workingOrientation, Eigen::Matrix3d& localRotation,
                             Eigen::Ref<Eigen::VectorXd> out)
{
    workingCentre = centre;
    workingOrientation = orientation;
    // Mirror images move the centre only; the orientation is kept.
    if (placement.mirrorX)
        workingCentre.x() = -workingCentre.x();
    if (placement.mirrorY)
        workingCentre.y() = -workingCentre.y();
    if (placement.mirrorZ)
        workingCentre.z() = -workingCentre.z();

    // The steps act on the mirrored centre in a fixed order: tilt, then heading, then height. A
    // zero value skips its surface call.
    if (placement.tilt != 0.0)
        surface.tiltPosition(placement.tilt, workingCentre, workingOrientation);
    if (placement.heading != 0.0)
        surface.verticalRotation(placement.heading, workingCentre, workingOrientation);
    if (placement.height != 0.0)
        surface.verticalTranslation(placement.height, workingCentre);

    // Rotation into the vicinity's frame, from the inverse of the working
    // orientation (conjugate over squared norm, all zero for a zero
    // quaternion, which then gives the identity).
    const double norm2 = workingOrientation.squaredNorm();
    double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
    if (norm2 > 0.0) {
        x = -workingOrientation.x() / norm2;
        y = -workingOrientation.y() / norm2;
        z = -workingOrientation.z() / norm2;
        w = workingOrientation.w() / norm2;
    }
    // This is the rotation-matrix formula of a quaternion, applied to the inverse orientation, so
    // it maps layout offsets into the vicinity's own axes.
    localRotation << 1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w),
                     2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w),
                     2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y);

    // Only the first min(columns, out size) entries are measured and handed to the distribution.
    // The rest of out keeps its previous values.
    const Eigen::Index n = std::min(positions.cols(), out.size());
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d local = localRotation * (positions.col(i) - workingCentre);
        // Dividing each local coordinate by its scale puts the ellipsoid's surface at distance 1.
        // With scale (2, 1, 1), a point 2 along local x and a point 1 along local y both measure
        // 1.
        const double u = local.x() / scale.x();
        const double v = local.y() / scale.y();
        const double t = local.z() / scale.z();
        out[i] = std::sqrt(u * u + v * v + t * t);
    }
    distribution.compute(out.head(n));
}

void VicinitySphere::p_compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                               Eigen::Ref<Eigen::MatrixXd> out, int column, bool mirrorX, bool mirrorY,
                               bool mirrorZ)
{
    // The height travels in translation y (see SpatialTransform).
    const Placement placement{transform.getZAngle(), transform.getYAngle(), transform.getY(),
                              mirrorX,               mirrorY,               mirrorZ};
    measure(*layout, layout->getPositions(), placement, m_centre, m_orientation, m_scale, *m_distributions.front(),
            m_working_centre, m_working_orientation, m_local_rotation, out.col(column));
}

} // namespace qnc
