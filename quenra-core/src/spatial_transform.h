#pragma once

namespace qnc {

// How the application wants one playing effect moved over the body: raised
// or lowered, turned around the body, tilted, and doubled by mirror images.
// Frame: y up, x front to back, z left to right; angles in radians; lengths
// in the layout's unit.
//
// What the rendering reads:
// - translation y: the height. The effect's vicinities slide up (positive)
//   or down by it over the layout's surface. The streaming back-end writes
//   the public `height` property here, as setTranslation(0, height, 0);
//   translations x and z are carried but not read.
// - rotation angle y: heading, a turn around the vertical axis.
// - rotation angle z: tilt, a turn in the x-y plane around the z axis.
//   Rotation angle x is carried but not read.
// - the three addition flags: add the mirror image of every vicinity across
//   the plane x = 0, y = 0 or z = 0.
// - the dirty flag: cached weights must be recomputed.
// The inversion flags are carried only; no computation reads them.
//
// Every setter but setDirty sets the dirty flag, even when the value does not
// change. The sequence that owns the transform clears it after each rendered
// block, so a change is seen by exactly the next block. Copies carry the
// dirty flag along.
class SpatialTransform {
public:
    SpatialTransform() = default;

    void setTranslation(double x, double y, double z);
    void getTranslation(double& x, double& y, double& z) const;
    double getX() const { return m_translation_x; }
    double getY() const { return m_translation_y; }
    double getZ() const { return m_translation_z; }

    void setRotationAngles(double x, double y, double z);
    void getRotationAngles(double& x, double& y, double& z) const;
    double getXAngle() const { return m_angle_x; }
    double getYAngle() const { return m_angle_y; }
    double getZAngle() const { return m_angle_z; }

    void setXInversion(bool inversion);
    void setYInversion(bool inversion);
    void setZInversion(bool inversion);
    bool getXInversion() const { return m_inversion_x; }
    bool getYInversion() const { return m_inversion_y; }
    bool getZInversion() const { return m_inversion_z; }

    void setXAddition(bool addition);
    void setYAddition(bool addition);
    void setZAddition(bool addition);
    bool getXAddition() const { return m_addition_x; }
    bool getYAddition() const { return m_addition_y; }
    bool getZAddition() const { return m_addition_z; }

    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }

private:
    bool m_dirty = true;
    double m_translation_x = 0.0;
    double m_translation_y = 0.0;
    double m_translation_z = 0.0;
    double m_angle_x = 0.0;
    double m_angle_y = 0.0;
    double m_angle_z = 0.0;
    bool m_inversion_x = false;
    bool m_inversion_y = false;
    bool m_inversion_z = false;
    bool m_addition_x = false;
    bool m_addition_y = false;
    bool m_addition_z = false;
};

} // namespace qnc
