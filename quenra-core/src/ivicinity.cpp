/*
 * Creates vicinities and turns one into per-actuator weights. makeFromJson reads a sphere's
 * geometry and amplitude. compute either writes one p_compute result straight into the caller's
 * column or, when the transform asks for mirror additions, evaluates each mirror combination into
 * the workspace and keeps each actuator's maximum. setWDAmplitude goes through checkIndex, so an
 * index outside the distribution list is refused.
 */
#include "quenra-core/src/ivicinity.h"

#include <algorithm>

#include "quenra-core/src/result.h"
#include "quenra-core/src/vicinity_sphere.h"
#include "quenra-core/src/vicinity_weights.h"

namespace qnc {

namespace {

double number(const nlohmann::json& value)
{
    // Reading the value as float rounds it to single precision before it is widened back to
    // double.
    return static_cast<double>(value.get<float>());
}

} // namespace

std::shared_ptr<IVicinity> IVicinity::make(Type type, const Eigen::Vector3d& centre,
                                           const Eigen::Quaterniond& orientation, const Eigen::Vector3d& scale)
{
    switch (type) {
    case Weights:
        return std::make_shared<VicinityWeights>(centre, orientation, scale);
    case Sphere:
        return std::make_shared<VicinitySphere>(centre, orientation, scale);
    }
    // Reached only when type holds a value outside the enum, since the switch has no default.
    return nullptr;
}

std::shared_ptr<IVicinity> IVicinity::makeFromJson(const nlohmann::json& object)
{
    const auto& position = object.at("position");
    const auto& orientation = object.at("orientation");
    const auto& scale = object.at("scale");
    const Eigen::Vector3d centre(number(position.at(0)), number(position.at(1)), number(position.at(2)));
    const Eigen::Quaterniond rotation(number(orientation.at(0)), number(orientation.at(1)),
                                      number(orientation.at(2)), number(orientation.at(3)));
    const Eigen::Vector3d semiAxes(number(scale.at(0)), number(scale.at(1)), number(scale.at(2)));
    auto vicinity = make(Sphere, centre, rotation, semiAxes);
    // Converts percent to a fraction, so 75 becomes 0.75, and sets it on distribution 0.
    vicinity->setWDAmplitude(0, object.at("amplitude").get<float>() / 100.0f);
    return vicinity;
}

IVicinity::IVicinity(Type type, const Eigen::Vector3d& centre, const Eigen::Quaterniond& orientation,
                     const Eigen::Vector3d& scale)
    : m_type(type), m_centre(centre), m_orientation(orientation), m_scale(scale)
{
}

IVicinity::~IVicinity() = default;

void IVicinity::compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                        Eigen::Ref<Eigen::MatrixXd> out, int column)
{
    const bool addX = transform.getXAddition();
    const bool addY = transform.getYAddition();
    const bool addZ = transform.getZAddition();
    if (!addX && !addY && !addZ) {
        p_compute(layout, transform, out, column, false, false, false);
        m_dirty = false;
        return;
    }

    const Eigen::Index rows = static_cast<Eigen::Index>(layout->getActuatorCount());
    // There is one combination per setting of the mirrored axes: x and z set give 4, all three set
    // give 8.
    const Eigen::Index combinations = (addX ? 2 : 1) * (addY ? 2 : 1) * (addZ ? 2 : 1);
    reserve(rows);
    // Each set axis takes both values, each unset one stays false.
    Eigen::Index k = 0;
    // k runs from 0 to combinations - 1 in x, y, z nesting order; with x and z set, (mx, mz) goes
    // (0,0), (0,1), (1,0), (1,1).
    for (int mx = 0; mx <= (addX ? 1 : 0); ++mx)
        for (int my = 0; my <= (addY ? 1 : 0); ++my)
            for (int mz = 0; mz <= (addZ ? 1 : 0); ++mz)
                p_compute(layout, transform, m_workspace, static_cast<int>(k++), mx != 0, my != 0, mz != 0);

    // Rows beyond either the layout or out are skipped, and out's other columns are left
    // untouched.
    const Eigen::Index n = std::min(rows, out.rows());
    for (Eigen::Index i = 0; i < n; ++i) {
        double largest = m_workspace(i, 0);
        for (Eigen::Index j = 1; j < combinations; ++j)
            largest = std::max(largest, m_workspace(i, j));
        out(i, column) = largest;
    }
    m_dirty = false;
}

void IVicinity::reserve(Eigen::Index actuators)
{
    // Always room for the eight combinations: turning mirror additions on or
    // off does not reallocate.
    if (m_workspace.rows() != actuators)
        m_workspace.resize(actuators, 8);
}

int IVicinity::checkIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_distributions.size())
        return eCoreInvalidArgument;
    return 0;
}

int IVicinity::setWDAmplitude(int index, float amplitude)
{
    const int result = checkIndex(index);
    if (result != 0)
        return result;
    m_distributions[static_cast<std::size_t>(index)]->setAmplitude(amplitude);
    return 0;
}

} // namespace qnc
