/*
 * Plays a track's effects one after another. Each effect is built with the previous sample's
 * timestamp plus maxDuration, or 0 for the first. reset seeks by walking the effect durations, and
 * fill_buffer passes what is left of a block to one effect after another.
 */
#include "quenra-core/src/track.h"

#include <algorithm>

namespace qnc {

Track::Track(const nlohmann::json& track) : m_volume(track["volume"].get<double>() / 100.0)
{
    double previous_end = 0.0;
    bool first = true;
    for (const auto& sample : track["samples"]) {
        m_effects.emplace_back(sample, first ? 0.0 : previous_end);
        previous_end = sample["timestamp"].get<double>() + sample["maxDuration"].get<double>();
        first = false;
    }
}

void Track::reset(double t)
{
    m_current = 0;
    double start = 0.0;
    const double target = std::max(t, 0.0);
    for (auto& effect : m_effects) {
        const double d = effect.duration();
        // A zero duration means the effect has no finite end, so the seek stops in it. Otherwise
        // the target lies in this effect when it comes before the effect's end. Example: durations
        // 2 and 3 with t = 4 give the second effect a reset to 2. A target past every effect
        // leaves m_current at the end, so nothing plays.
        if (d == 0.0 || target < start + d) {
            effect.reset(target - start);
            return;
        }
        start += d;
        ++m_current;
    }
}

double Track::duration() const
{
    if (m_effects.empty())
        return 0.0;
    double total = 0.0;
    for (const auto& effect : m_effects) {
        const double d = effect.duration();
        // One effect with no finite duration makes the whole track report 0.
        if (d == 0.0)
            return 0.0;
        total += d;
    }
    return total;
}

std::size_t Track::fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                               const Layout& layout, const SpatialTransform& transform,
                               std::vector<std::vector<double>>& buffers, std::size_t offset, std::size_t count)
{
    std::size_t position = offset;
    const std::size_t end = offset + count;
    while (m_current < m_effects.size()) {
        position = m_effects[m_current].fill_buffer(rate, volume * m_volume, speed, boost, fade, layout, transform,
                                                    buffers, position, end - position);
        // The effect returns the index where it stopped writing. Stopping before end means it
        // finished, so the next effect is reset to its start and goes on from that index.
        if (position >= end)
            return position;
        if (++m_current < m_effects.size())
            m_effects[m_current].reset(0.0);
    }
    return position;
}

} // namespace qnc
