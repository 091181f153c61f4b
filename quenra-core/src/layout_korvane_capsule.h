#pragma once

#include <string>

#include "quenra-core/src/ilayout.h"

namespace qnc {

// The built-in vest: 20 actuators on a vertical capsule (see
// korvane_capsule_positions.h). Points move over the capsule surface. The
// operations keep no state, so any code that needs the vest's surface
// geometry can call them on a capsule object of its own.
class LayoutKorvaneCapsule : public ILayout {
public:
    LayoutKorvaneCapsule();

    // The capsule's positions are fixed: always eCoreInvalidOperation.
    int fillLayoutFromJson(const std::string& text) override;

    // Keeps the point's distance to the axis segment (x = z = 0, |y| <= H)
    // while y moves by dy; a point carried over a pole ends on the axis.
    void verticalTranslation(double dy, Eigen::Ref<Eigen::Vector3d> position) const override;
    // Turns around the y axis; y is unchanged.
    void verticalRotation(double angle, Eigen::Ref<Eigen::Vector3d> position,
                          Eigen::Quaterniond& orientation) const override;
    // Moves the point along the capsule's outline in the x-y plane, the
    // outline through the point (its distance to the axis segment); z is
    // unchanged. The caps are traversed with a uniform stretch of the polar
    // angle. A point on the axis of the straight part does not move, but the
    // orientation always turns.
    void tiltPosition(double angle, Eigen::Ref<Eigen::Vector3d> position,
                      Eigen::Quaterniond& orientation) const override;

    // Brings a polar angle into [-pi, pi] by whole turns. The comparisons and
    // the turns use pi in extended precision, and the angle is rounded back
    // to double after each turn, which fixes the last bit of the tilt.
    static double wrapAngle(double angle);
};

} // namespace qnc
