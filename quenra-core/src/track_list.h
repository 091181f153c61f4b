#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/track.h"

namespace qnc {

// The tracks of a pattern, played at the same time into the same buffers.
class TrackList : public IBufferFiller {
public:
    explicit TrackList(const nlohmann::json& tracks);

    void reset(double t) override;
    // The longest track; 0 when any track has no finite duration.
    double duration() const override;
    // The furthest index any track reached.
    std::size_t fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                            const Layout& layout, const SpatialTransform& transform,
                            std::vector<std::vector<double>>& buffers, std::size_t offset,
                            std::size_t count) override;

private:
    std::vector<Track> m_tracks;
};

} // namespace qnc
