/*
 * Builds the legacy actuator table once, during static initialisation, by copying the engine
 * capsule's positions into a 3 by 20 matrix of doubles, one column per actuator.
 */
#include "legacy/Layout.h"

#include "quenra-core/src/korvane_capsule_positions.h"

namespace {

Eigen::Matrix<double, 3, 20> capsulePositions()
{
    // The build stops if the capsule's actuator count ever differs from the 20 fixed columns.
    static_assert(qnc::capsule::kActuatorCount == 20);
    Eigen::Matrix<double, 3, 20> positions;
    for (Eigen::Index i = 0; i < 20; ++i) {
        const auto& p = qnc::capsule::kPositions[static_cast<std::size_t>(i)];
        positions.col(i) << p[0], p[1], p[2];
    }
    return positions;
}

} // namespace

const Eigen::Matrix<double, 3, 20> Layout::actuatorsPositions = capsulePositions();
