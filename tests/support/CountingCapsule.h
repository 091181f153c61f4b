#pragma once

#include "quenra-core/src/layout_korvane_capsule.h"

// The vest capsule, counting the surface operations asked of it: each call
// stands for one vicinity placement, so the counts show which vicinities
// were recomputed.
class CountingCapsule : public qnc::LayoutKorvaneCapsule {
public:
    void verticalTranslation(double dy, Eigen::Ref<Eigen::Vector3d> position) const override
    {
        ++translations;
        LayoutKorvaneCapsule::verticalTranslation(dy, position);
    }
    void verticalRotation(double angle, Eigen::Ref<Eigen::Vector3d> position,
                          Eigen::Quaterniond& orientation) const override
    {
        ++rotations;
        LayoutKorvaneCapsule::verticalRotation(angle, position, orientation);
    }
    void tiltPosition(double angle, Eigen::Ref<Eigen::Vector3d> position,
                      Eigen::Quaterniond& orientation) const override
    {
        ++tilts;
        LayoutKorvaneCapsule::tiltPosition(angle, position, orientation);
    }
    int calls() const { return translations + rotations + tilts; }

    mutable int translations = 0;
    mutable int rotations = 0;
    mutable int tilts = 0;
};
