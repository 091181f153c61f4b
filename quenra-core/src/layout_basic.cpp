/*
 * Gives document-loaded layouts no surface geometry: translation, rotation and tilt are no-ops
 * that leave each point and orientation as they came.
 */
#include "quenra-core/src/layout_basic.h"

namespace qnc {

LayoutBasic::LayoutBasic() : ILayout(Layout::Basic) {}

void LayoutBasic::verticalTranslation(double, Eigen::Ref<Eigen::Vector3d>) const {}

void LayoutBasic::verticalRotation(double, Eigen::Ref<Eigen::Vector3d>, Eigen::Quaterniond&) const {}

void LayoutBasic::tiltPosition(double, Eigen::Ref<Eigen::Vector3d>, Eigen::Quaterniond&) const {}

} // namespace qnc
