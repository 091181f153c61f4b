#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/spat_key_frame.h"
#include "quenra-core/src/spatial_transform.h"

namespace qnc {

// An effect's spatial timeline: the weights of the two key frames around the
// current time, interpolated linearly. Before the first key frame the first
// one holds. After the last one, the last one holds, or with repeat on the
// timeline starts over with the last key frame's time as its period (the
// weights jump back to the start; nothing blends the last key frame into
// the first).
//
// Time only moves forward: an earlier time than the previous call does not
// bring the timeline back; reset() does.
class DiscreteSolver {
public:
    // One key frame per element of a sample's "spatKeyframes" array, in
    // order (validated: at least one, strictly increasing timestamps).
    explicit DiscreteSolver(const nlohmann::json& keyframes, bool repeat = false);

    // Writes one weight per actuator of the layout into out (as many rows).
    // force recomputes the active key frames' vicinities.
    void compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform, double time,
                 Eigen::Ref<Eigen::VectorXd> out, bool force);
    // Back to the start of the first pass; every key frame recomputes.
    void reset();

    bool getRepeat() const { return m_repeat; }
    void setRepeat(bool repeat) { m_repeat = repeat; }
    const std::vector<SpatKeyFrame>& getKeyFrames() const { return m_keyframes; }
    // The next key frame whose time has not been reached, and the completed
    // passes of a repeating timeline.
    int getCurrentIndex() const { return m_current; }
    int getPassCount() const { return m_passes; }

private:
    // Key frame k's weights into out.
    void hold(std::size_t k, const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
              Eigen::Ref<Eigen::VectorXd> out, bool force);

    std::vector<SpatKeyFrame> m_keyframes;
    int m_passes = 0;
    int m_current = 0;
    bool m_repeat = false;
    // The actuator count the key frames' buffers are sized for.
    Eigen::Index m_reserved = -1;
};

} // namespace qnc
