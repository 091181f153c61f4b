/*
 * Stores a translation, three rotation angles and per-axis inversion and addition flags. Every
 * setter marks the transform dirty and every getter leaves the flag alone; Sequence::compute
 * clears it after each block, so consumers see one dirty block per change.
 */
#include "quenra-core/src/spatial_transform.h"

namespace qnc {

void SpatialTransform::setTranslation(double x, double y, double z)
{
    m_translation_x = x;
    m_translation_y = y;
    m_translation_z = z;
    m_dirty = true;
}

// Reads back the stored values without clearing the dirty flag.
void SpatialTransform::getTranslation(double& x, double& y, double& z) const
{
    x = m_translation_x;
    y = m_translation_y;
    z = m_translation_z;
}

void SpatialTransform::setRotationAngles(double x, double y, double z)
{
    m_angle_x = x;
    m_angle_y = y;
    m_angle_z = z;
    m_dirty = true;
}

void SpatialTransform::getRotationAngles(double& x, double& y, double& z) const
{
    x = m_angle_x;
    y = m_angle_y;
    z = m_angle_z;
}

// Setting the same value again still marks the transform dirty.
void SpatialTransform::setXInversion(bool inversion)
{
    m_inversion_x = inversion;
    m_dirty = true;
}

void SpatialTransform::setYInversion(bool inversion)
{
    m_inversion_y = inversion;
    m_dirty = true;
}

void SpatialTransform::setZInversion(bool inversion)
{
    m_inversion_z = inversion;
    m_dirty = true;
}

void SpatialTransform::setXAddition(bool addition)
{
    m_addition_x = addition;
    m_dirty = true;
}

void SpatialTransform::setYAddition(bool addition)
{
    m_addition_y = addition;
    m_dirty = true;
}

void SpatialTransform::setZAddition(bool addition)
{
    m_addition_z = addition;
    m_dirty = true;
}

} // namespace qnc
