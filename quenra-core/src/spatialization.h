#pragma once

#include <nlohmann/json.hpp>
#include <Eigen/Dense>

#include "quenra-core/src/discrete_solver.h"
#include "quenra-core/src/layout.h"
#include "quenra-core/src/spatial_transform.h"

namespace qnc {

// Where one effect is felt, as a function of its own time: one gain per
// actuator for each rendered block, from the effect's spatial key frames.
class Spatialization {
public:
    // One sample object of a validated pattern document: "spatKeyframes" and
    // "repeatSpat". A "repeatSpat" that is not a JSON boolean throws the JSON
    // library's type error.
    explicit Spatialization(const nlohmann::json& effect);

    // Fills the gains for `time`: the interpolated key-frame weights plus
    // offset, the same for every actuator (the effect's boost, which adds
    // the same vibration everywhere on top of the spatial weights). The
    // cached weights are recomputed on the first call, when the transform is
    // dirty and when the layout has changed. Returns 0.
    int compute(const Layout& layout, const SpatialTransform& transform, double time, double offset);

    // One gain per actuator of the layout of the last compute.
    const Eigen::VectorXd& gains() const { return m_gains; }
    // The effect restarts: the timeline goes back to its first pass.
    void reset() { m_solver.reset(); }
    DiscreteSolver& solver() { return m_solver; }

private:
    DiscreteSolver m_solver;
    Eigen::VectorXd m_gains;
    bool m_first_compute = true;
};

} // namespace qnc
