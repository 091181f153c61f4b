/*
 * Builds one spatial key frame from JSON and turns it into one weight per actuator. The
 * constructor holds either the listed vicinities or a single VicinityWeights carrying fixed
 * weights. update() fills a matrix with one column per vicinity, keeps each actuator's largest
 * weight and caches it; compute() copies that cache into a caller's column. Every assignment and
 * every change of size marks the frame dirty, so the next update recomputes it.
 */
#include "quenra-core/src/spat_key_frame.h"

#include <algorithm>
#include <utility>

#include "quenra-core/src/vicinity_weights.h"

namespace qnc {

// The timestamp is read as a float and then widened to double.
SpatKeyFrame::SpatKeyFrame(const nlohmann::json& keyframe)
    : m_timestamp(static_cast<double>(keyframe.at("timestamp").get<float>()))
{
    if (keyframe.contains("vicinities")) {
        for (const auto& vicinity : keyframe.at("vicinities"))
            m_vicinities.push_back(IVicinity::makeFromJson(vicinity));
        return;
    }
    // Percent becomes a fraction (50 gives 0.5), wrapped in one VicinityWeights at the origin with
    // no rotation.
    const auto& percents = keyframe.at("weights");
    Eigen::VectorXd weights(static_cast<Eigen::Index>(percents.size()));
    for (std::size_t i = 0; i < percents.size(); ++i)
        weights[static_cast<Eigen::Index>(i)] = static_cast<double>(percents[i].get<float>() / 100.0f);
    auto vicinity = std::make_shared<VicinityWeights>(Eigen::Vector3d::Zero(), Eigen::Quaterniond::Identity(),
                                                      Eigen::Vector3d::Zero());
    vicinity->setPredefinedWeights(weights);
    m_vicinities.push_back(std::move(vicinity));
}

SpatKeyFrame& SpatKeyFrame::operator=(const SpatKeyFrame& other)
{
    m_timestamp = other.m_timestamp;
    m_vicinities = other.m_vicinities;
    m_weights = other.m_weights;
    m_result = other.m_result;
    // The cached result may not fit the target's layout or transform, so the next update
    // recomputes every vicinity.
    m_dirty = true;
    return *this;
}

SpatKeyFrame& SpatKeyFrame::operator=(SpatKeyFrame&& other)
{
    m_timestamp = other.m_timestamp;
    m_vicinities = std::move(other.m_vicinities);
    m_weights = std::move(other.m_weights);
    m_result = std::move(other.m_result);
    m_dirty = true;
    return *this;
}

void SpatKeyFrame::reserve(Eigen::Index actuators)
{
    const Eigen::Index count = static_cast<Eigen::Index>(m_vicinities.size());
    // Resizes only when a dimension differs, so a second reserve for the same layout keeps the
    // cache.
    if (m_weights.rows() != actuators || m_weights.cols() != count || m_result.size() != actuators) {
        m_weights.resize(actuators, count);
        m_result.resize(actuators);
        m_dirty = true; // nothing cached is left
    }
    for (auto& vicinity : m_vicinities)
        vicinity->reserve(actuators);
}

void SpatKeyFrame::compute(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                           Eigen::Ref<Eigen::MatrixXd> out, int column, bool force)
{
    const Eigen::VectorXd& result = update(layout, transform, force);
    // When out has fewer rows than the layout has actuators, only the common rows are written.
    const Eigen::Index rows = std::min(result.size(), out.rows());
    out.col(column).head(rows) = result.head(rows);
}

const Eigen::VectorXd& SpatKeyFrame::update(const std::shared_ptr<ILayout>& layout, const SpatialTransform& transform,
                                            bool force)
{
    const Eigen::Index n = static_cast<Eigen::Index>(layout->getActuatorCount());
    const Eigen::Index count = static_cast<Eigen::Index>(m_vicinities.size());
    // New sizes leave nothing worth reusing.
    if (m_weights.rows() != n || m_weights.cols() != count || m_result.size() != n) {
        m_weights.resize(n, count);
        m_result.resize(n);
        force = true;
    }

    bool ran = false;
    for (Eigen::Index v = 0; v < count; ++v) {
        auto& vicinity = m_vicinities[static_cast<std::size_t>(v)];
        // A clean vicinity keeps its column from the last run, so only what changed is recomputed.
        if (force || m_dirty || vicinity->isDirty()) {
            vicinity->compute(layout, transform, m_weights, static_cast<int>(v));
            ran = true;
        }
    }
    // Each actuator takes its largest vicinity weight (0.2 and 0.7 give 0.7); with no vicinities
    // every actuator gets 0.
    if (ran || force) {
        for (Eigen::Index i = 0; i < n; ++i) {
            double largest = count > 0 ? m_weights(i, 0) : 0.0;
            for (Eigen::Index v = 1; v < count; ++v)
                largest = std::max(largest, m_weights(i, v));
            m_result[i] = largest;
        }
        // Cleared only after a recomputation; an untouched frame returns the cache as it stands.
        m_dirty = false;
    }
    return m_result;
}

} // namespace qnc
