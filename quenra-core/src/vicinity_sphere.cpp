#include "quenra-core/src/vicinity_sphere.h"

#include <algorithm>
#include <cmath>

namespace qnc {

VicinitySphere::VicinitySphere(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                               const Eigen::Vector3d& scale)
    : IVicinity(Sphere, centre, orientation, scale)
{
    m_distributions.push_back(
        IWeightDistribution::setWeightDistribution(IWeightDistribution::FastGaussian, 1.0f, 0.0f, 0.0f, 0.6f, 1.0f,
                                                   "Normalized"));
}

void VicinitySphere::p_compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                               Eigen::Ref<Eigen::MatrixXd> out, int column, bool mirrorX, bool mirrorY,
                               bool mirrorZ)
{
    m_working_centre = m_centre;
    m_working_orientation = m_orientation;
    // Mirror images move the centre only; the orientation is kept.
    if (mirrorX)
        m_working_centre.x() = -m_working_centre.x();
    if (mirrorY)
        m_working_centre.y() = -m_working_centre.y();
    if (mirrorZ)
        m_working_centre.z() = -m_working_centre.z();

    if (transform.getZAngle() != 0.0)
        layout->tiltPosition(transform.getZAngle(), m_working_centre, m_working_orientation);
    if (transform.getYAngle() != 0.0)
        layout->verticalRotation(transform.getYAngle(), m_working_centre, m_working_orientation);
    // The height travels in translation y (see SpatialTransform).
    if (transform.getY() != 0.0)
        layout->verticalTranslation(transform.getY(), m_working_centre);

    // Rotation into the vicinity's frame, from the inverse of the working
    // orientation (conjugate over squared norm, all zero for a zero
    // quaternion, which then gives the identity).
    const double norm2 = m_working_orientation.squaredNorm();
    double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
    if (norm2 > 0.0) {
        x = -m_working_orientation.x() / norm2;
        y = -m_working_orientation.y() / norm2;
        z = -m_working_orientation.z() / norm2;
        w = m_working_orientation.w() / norm2;
    }
    m_local_rotation << 1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w),
                        2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w),
                        2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y);

    const Eigen::Matrix3Xd& positions = layout->getPositions();
    const Eigen::Index n = std::min(positions.cols(), out.rows());
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d local = m_local_rotation * (positions.col(i) - m_working_centre);
        const double u = local.x() / m_scale.x();
        const double v = local.y() / m_scale.y();
        const double t = local.z() / m_scale.z();
        out(i, column) = std::sqrt(u * u + v * v + t * t);
    }
    m_distributions.front()->compute(out.col(column).head(n));
}

} // namespace qnc
