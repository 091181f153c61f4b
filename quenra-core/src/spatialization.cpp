/*
 * Turns one effect's key frames into per-actuator gains for each block: the discrete solver writes
 * the weights, then the effect's boost is added to every gain.
 */
#include "quenra-core/src/spatialization.h"

#include "quenra-core/src/ilayout.h"

namespace qnc {

Spatialization::Spatialization(const nlohmann::json& effect)
    : m_solver(effect.at("spatKeyframes"), effect.at("repeatSpat").get<bool>())
{
}

int Spatialization::compute(const Layout& layout, const SpatialTransform& transform, double time, double offset)
{
    const Eigen::Index n = static_cast<Eigen::Index>(layout.get_actuator_count());
    if (m_gains.size() != n)
        m_gains.resize(n);
    // The first call always forces a recompute, so the solver's cache is filled even when neither
    // the layout nor the transform reports a change.
    const bool force = layout.is_changed() || transform.isDirty() || m_first_compute;
    m_solver.compute(layout.get_layout(), transform, time, m_gains, force);
    m_gains.array() += offset;
    m_first_compute = false;
    return 0;
}

} // namespace qnc
