#pragma once

#include "quenra-core/src/ilayout.h"

namespace qnc {

// A layout whose positions come from a layout document. It has no surface:
// the three geometric operations leave points and orientations unchanged.
class LayoutBasic : public ILayout {
public:
    LayoutBasic();

    void verticalTranslation(double dy, Eigen::Ref<Eigen::Vector3d> position) const override;
    void verticalRotation(double angle, Eigen::Ref<Eigen::Vector3d> position,
                          Eigen::Quaterniond& orientation) const override;
    void tiltPosition(double angle, Eigen::Ref<Eigen::Vector3d> position,
                      Eigen::Quaterniond& orientation) const override;
};

} // namespace qnc
