/*
 * Builds vicinities and holds the parts that every vicinity shares. The two make overloads return
 * a VicinitySphere whatever the type asked for. The second overload hands back the current object
 * unchanged unless the type differs, force is set or there is no current object. The static
 * surface moves pass straight to one capsule layout. Each weight-distribution accessor first calls
 * checkIndex and returns its code, and it reads or writes the distribution only when that code is
 * 0.
 */
#include "legacy/IVicinity.h"

#include "core/Error.h"
#include "core/Logger.h"
#include "legacy/VicinitySphere.h"
#include "quenra-core/src/layout_korvane_capsule.h"

namespace {

// The capsule's surface operations keep no state: one shared object serves.
const qnc::LayoutKorvaneCapsule& capsule()
{
    // A function-local static is built on the first call and then reused by surface() and by the
    // three moves below.
    static const qnc::LayoutKorvaneCapsule surface;
    return surface;
}

} // namespace

std::shared_ptr<IVicinity> IVicinity::make(VicinityType, const Eigen::Vector3d& position,
                                           const Eigen::Quaterniond& orientation, const Eigen::Vector3d& scale)
{
    return std::make_shared<VicinitySphere>(position, orientation, scale);
}

std::shared_ptr<IVicinity> IVicinity::make(VicinityType type, std::shared_ptr<IVicinity> current, bool force)
{
    // Returning current keeps the very same object, with its distributions, for the caller.
    if (current && current->getType() == type && !force)
        return current;
    if (!current)
        return make(type, Eigen::Vector3d::Zero(), Eigen::Quaterniond::Identity(), Eigen::Vector3d::Ones());
    // Only the centre, orientation and scale are passed on to the new vicinity.
    return make(type, current->getCentre(), current->getOrientation(), current->getScale());
}

IVicinity::IVicinity(VicinityType type, const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                     const Eigen::Vector3d& scale)
    : m_type(type), m_centre(centre), m_orientation(orientation), m_scale(scale)
{
}

IVicinity::~IVicinity() = default;

const qnc::ILayout& IVicinity::surface()
{
    return capsule();
}

void IVicinity::verticalTranslation(float dy, Eigen::Ref<Eigen::Vector3d> position)
{
    capsule().verticalTranslation(dy, position);
}

void IVicinity::verticalRotation(float angle, Eigen::Ref<Eigen::Vector3d> position, Eigen::Quaterniond& orientation)
{
    capsule().verticalRotation(angle, position, orientation);
}

void IVicinity::tiltPosition(float angle, Eigen::Ref<Eigen::Vector3d> position, Eigen::Quaterniond& orientation)
{
    capsule().tiltPosition(angle, position, orientation);
}

// The && checks index >= 0 first, so the cast to size_t never sees a negative value. With one
// distribution, index 0 gives 0, while -1 and 1 both give eInvalidParam.
int IVicinity::checkIndex(int index) const
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_distributions.size())
        return 0;
    // The log shows the error's text and also its numeric code.
    Logger(eLogErr, "IV") << Error::toString(eInvalidParam) << " (" << static_cast<int>(eInvalidParam) << ") -- "
                            << "The provided index does not correspond to a valid weight distribution.";
    return eInvalidParam;
}

int IVicinity::getWDType(int index, IWeightDistribution::WeightDistributionType& type) const
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    type = m_distributions[static_cast<std::size_t>(index)]->getType();
    return 0;
}

int IVicinity::setWDType(int index, IWeightDistribution::WeightDistributionType type)
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    auto& distribution = m_distributions[static_cast<std::size_t>(index)];
    // The assignment goes through a reference, so the vector's own element receives what
    // setWeightDistribution returns.
    distribution = IWeightDistribution::setWeightDistribution(type, distribution, false);
    return 0;
}

int IVicinity::getWDSpanBounds(int index, float& a, float& b, float& c, float& d) const
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    // The four bounds are written straight into the caller's references.
    m_distributions[static_cast<std::size_t>(index)]->getSpanBounds(a, b, c, d);
    return 0;
}

int IVicinity::setWDSpanBounds(int index, float a, float b, float c, float d)
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    m_distributions[static_cast<std::size_t>(index)]->setSpanBounds(a, b, c, d);
    return 0;
}

int IVicinity::getWDAmplitude(int index, float& amplitude) const
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    amplitude = m_distributions[static_cast<std::size_t>(index)]->getAmplitude();
    return 0;
}

int IVicinity::setWDAmplitude(int index, float amplitude)
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    m_distributions[static_cast<std::size_t>(index)]->setAmplitude(amplitude);
    return 0;
}

int IVicinity::getWDUnit(int index, std::string& unit) const
{
    if (const int result = checkIndex(index); result != 0)
        return result;
    // The unit is copied into the caller's string only after the index check succeeds.
    unit = m_distributions[static_cast<std::size_t>(index)]->getName();
    return 0;
}
