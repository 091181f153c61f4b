/*
 * Plays several tracks at once into the same buffers. Every call goes to each track with the same
 * arguments, and the results are combined: durations by their maximum and reached indices by their
 * furthest.
 */
#include "quenra-core/src/track_list.h"

#include <algorithm>

namespace qnc {

TrackList::TrackList(const nlohmann::json& tracks)
{
    for (const auto& track : tracks)
        m_tracks.emplace_back(track);
}

void TrackList::reset(double t)
{
    for (auto& track : m_tracks)
        track.reset(t);
}

double TrackList::duration() const
{
    double longest = 0.0;
    for (const auto& track : m_tracks) {
        const double d = track.duration();
        // One track without a finite duration makes the whole list unbounded, which is reported as
        // 0.
        if (d == 0.0)
            return 0.0;
        longest = std::max(longest, d);
    }
    return longest;
}

std::size_t TrackList::fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                                   const Layout& layout, const SpatialTransform& transform,
                                   std::vector<std::vector<double>>& buffers, std::size_t offset, std::size_t count)
{
    // With no tracks this returns 0 rather than offset. Each track writes into the same buffers
    // over the same range.
    std::size_t reached = 0;
    for (auto& track : m_tracks)
        reached = std::max(reached, track.fill_buffer(rate, volume, speed, boost, fade, layout, transform, buffers,
                                                      offset, count));
    return reached;
}

} // namespace qnc
