#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/ivicinity.h"
#include "quenra-core/src/spatial_transform.h"

namespace qnc {

// Where an effect is felt at one time stamp of its timeline: a set of
// vicinities, each actuator taking the largest weight any of them gives, or
// one list of fixed weights. The last result is cached and reused until the
// key frame or one of its vicinities is dirty, or the caller forces a
// recomputation.
//
// Copies share the vicinities. Copy and move construction keep the source's
// dirty flag; copy and move assignment make the target dirty.
class SpatKeyFrame {
public:
    // One element of a sample's "spatKeyframes" array (validated): a
    // "timestamp" and either "vicinities" or "weights" in percent.
    explicit SpatKeyFrame(const nlohmann::json& keyframe);

    SpatKeyFrame(const SpatKeyFrame&) = default;
    SpatKeyFrame(SpatKeyFrame&&) = default;
    SpatKeyFrame& operator=(const SpatKeyFrame& other);
    SpatKeyFrame& operator=(SpatKeyFrame&& other);

    // Writes one weight per actuator of the layout into column `column` of
    // out. Recomputes every vicinity when forced, else only the dirty ones
    // (all of them when the key frame itself is dirty).
    void compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                 Eigen::Ref<Eigen::MatrixXd> out, int column, bool force);
    // The same weights without the copy: recomputes what needs it and
    // returns the cached result, one weight per actuator of the layout.
    const Eigen::VectorXd& update(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                                  bool force);

    // Sizes the buffers, the vicinities' included, for a layout of this many
    // actuators ahead of the first compute, so that reaching a key frame for
    // the first time does not allocate.
    void reserve(Eigen::Index actuators);

    double getTimestamp() const { return m_timestamp; }
    const std::vector<std::shared_ptr<IVicinity>>& getVicinities() const { return m_vicinities; }
    // The last computed weights, one per actuator.
    const Eigen::VectorXd& getResult() const { return m_result; }
    bool isDirty() const { return m_dirty; }
    void setDirty() { m_dirty = true; }

private:
    double m_timestamp = 0.0;
    std::vector<std::shared_ptr<IVicinity>> m_vicinities;
    // One row per actuator, one column per vicinity.
    Eigen::MatrixXd m_weights;
    Eigen::VectorXd m_result;
    bool m_dirty = true;
};

} // namespace qnc
