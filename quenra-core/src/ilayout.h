#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include "quenra-core/src/layout.h"

namespace qnc {

// Where the actuators sit, and how a point moves over the body surface.
// Frame: y up, x front to back, z left to right; angles in radians.
class ILayout {
public:
    // Basic gives a LayoutBasic; any other value the capsule.
    static std::shared_ptr<ILayout> make(Layout::Type type);

    virtual ~ILayout();

    // Loads positions from a layout document: {"position": [[x, y, z], ...]},
    // one triple of numbers per actuator. 0, or eCoreInvalidLayout when the
    // document is malformed, in which case nothing changes.
    virtual int fillLayoutFromJson(const std::string& text);

    // Slides the point up (dy > 0) or down over the surface.
    virtual void verticalTranslation(double dy, Eigen::Ref<Eigen::Vector3d> position) const = 0;
    // Turns the point around the vertical axis; the rotation is applied to
    // the orientation after it.
    virtual void verticalRotation(double angle, Eigen::Ref<Eigen::Vector3d> position,
                                  Eigen::Quaterniond& orientation) const = 0;
    // Tilts the point in the x-y plane, around the z axis; the rotation is
    // applied to the orientation after it.
    virtual void tiltPosition(double angle, Eigen::Ref<Eigen::Vector3d> position,
                              Eigen::Quaterniond& orientation) const = 0;

    Layout::Type getType() const { return m_type; }
    bool isChanged() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    // Column i holds actuator i's (x, y, z).
    const Eigen::Matrix3Xd& getPositions() const { return m_positions; }
    std::size_t getActuatorCount() const { return static_cast<std::size_t>(m_positions.cols()); }

protected:
    // One actuator at the origin until positions are loaded.
    explicit ILayout(Layout::Type type);

    Layout::Type m_type;
    bool m_changed = false;
    Eigen::Matrix3Xd m_positions;
};

} // namespace qnc
