/*
 * A sphere vicinity that passes placement and mirroring to the engine's sphere measurement over
 * the vest's actuator positions.
 */
#include "legacy/VicinitySphere.h"

#include "legacy/Layout.h"
#include "quenra-core/src/vicinity_sphere.h"

VicinitySphere::VicinitySphere(const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                               const Eigen::Vector3d& scale)
    : IVicinity(eVicinitySphere, centre, orientation, scale)
{
    // compute measures with the first distribution only, which is the one whose amplitude the
    // track code sets.
    m_distributions.push_back(qnc::VicinitySphere::makeDefaultDistribution());
}

void VicinitySphere::compute(float height, float heading, float tilt, bool mirrorX, bool mirrorY, bool mirrorZ,
                             Eigen::Ref<Eigen::VectorXd> out)
{
    // Placement takes tilt, heading and height in that order, the reverse of this method's
    // parameters.
    const qnc::VicinitySphere::Placement placement{tilt, heading, height, mirrorX, mirrorY, mirrorZ};
    qnc::VicinitySphere::measure(surface(), Layout::actuatorsPositions, placement, m_centre, m_orientation, m_scale,
                                 *m_distributions.front(), m_working_centre, m_working_orientation,
                                 m_local_rotation, out);
}
