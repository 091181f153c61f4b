/*
 * Plays a timeline of spatial key frames: compute finds the two frames around a time and blends
 * their actuator weights linearly, optionally starting the timeline again once the last frame's
 * timestamp is passed. m_current is the next frame not yet reached and m_passes counts finished
 * repeats; both only move forward, so times must not decrease between calls to reset.
 */
#include "quenra-core/src/discrete_solver.h"

#include <algorithm>
#include <cmath>

namespace qnc {

DiscreteSolver::DiscreteSolver(const nlohmann::json& keyframes, bool repeat) : m_repeat(repeat)
{
    m_keyframes.reserve(keyframes.size());
    for (const auto& keyframe : keyframes)
        m_keyframes.emplace_back(keyframe);
    // Marking every frame dirty makes each frame's first update recompute its weights.
    reset();
}

void DiscreteSolver::reset()
{
    m_current = 0;
    m_passes = 0;
    for (auto& keyframe : m_keyframes)
        keyframe.setDirty();
}

void DiscreteSolver::hold(std::size_t k, const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                          Eigen::Ref<Eigen::VectorXd> out, bool force)
{
    const Eigen::VectorXd& weights = m_keyframes[k].update(layout, transform, force);
    // The sizes may differ, so only the shared leading entries are copied.
    const Eigen::Index n = std::min(weights.size(), out.size());
    out.head(n) = weights.head(n);
}

void DiscreteSolver::compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform, double time,
                             Eigen::Ref<Eigen::VectorXd> out, bool force)
{
    const Eigen::Index n = static_cast<Eigen::Index>(layout->getActuatorCount());
    if (m_reserved != n) {
        // Every key frame at once, not each when first reached.
        for (auto& keyframe : m_keyframes)
            keyframe.reserve(n);
        m_reserved = n;
    }

    const int count = static_cast<int>(m_keyframes.size());
    if (count == 0) {
        out.setZero();
        return;
    }
    if (count == 1) {
        hold(0, layout, transform, out, force);
        return;
    }
    if (m_current >= count) { // a timeline without repeat has ended
        hold(static_cast<std::size_t>(count - 1), layout, transform, out, force);
        return;
    }

    const double period = m_keyframes.back().getTimestamp();
    // Timestamps 0, 1, 3 with repeat and time 4: m_current climbs to 2, the pass wraps to m_passes
    // 1 and m_current 1, then it climbs to 2 again and stops since 4 < 3 + 3, blending frames 1
    // and 2 at tau 1.
    while (time >= m_passes * period + m_keyframes[static_cast<std::size_t>(m_current)].getTimestamp()) {
        if (m_current < count - 1) {
            ++m_current;
        } else if (!m_repeat) {
            // Setting m_current to count makes every later call take the ended path above.
            m_current = count;
            hold(static_cast<std::size_t>(count - 1), layout, transform, out, force);
            return;
        } else {
            // An infinite time would start passes for ever: hold the end.
            if (std::isinf(time)) {
                hold(static_cast<std::size_t>(count - 1), layout, transform, out, force);
                return;
            }
            ++m_passes;
            // The new pass starts blending from frame 0 toward frame 1.
            m_current = 1;
        }
    }

    if (m_current == 0) { // before the first key frame, in the first pass
        hold(0, layout, transform, out, force);
        return;
    }
    SpatKeyFrame& from = m_keyframes[static_cast<std::size_t>(m_current - 1)];
    SpatKeyFrame& to = m_keyframes[static_cast<std::size_t>(m_current)];
    // Straight from the two key frames' cached weights: nothing is copied
    // when neither needs recomputing, the usual case between key frames.
    const Eigen::VectorXd& a = from.update(layout, transform, force);
    const Eigen::VectorXd& b = to.update(layout, transform, force);
    const double t0 = from.getTimestamp();
    const double t1 = to.getTimestamp();
    const double tau = time - m_passes * period;
    const double s = 1.0 / (t1 - t0);
    // wa + wb is 1: at tau = t0 the output is frame from, at tau = t1 it is frame to.
    const double wb = s * (tau - t0);
    const double wa = s * (t1 - tau);
    const Eigen::Index rows = std::min(n, out.size());
    for (Eigen::Index i = 0; i < rows; ++i)
        out[i] = b[i] * wb + a[i] * wa;
}

} // namespace qnc
