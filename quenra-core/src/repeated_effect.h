#pragma once

#include <nlohmann/json.hpp>

#include "quenra-core/src/effect.h"
#include "quenra-core/src/repeat_mgr.h"

namespace qnc {

// A sample with its repetitions: the gap since the previous sample and the
// pre-delay before the first play, pre- and post-delay between plays, and
// the sample's window as the maximum duration. Counted in the signal's time.
class RepeatedEffect : public IBufferFiller {
public:
    // previous_end: timestamp + maxDuration of the sample before (0 for the first).
    RepeatedEffect(const nlohmann::json& sample, double previous_end);

    void reset(double t) override { m_repeat.reset(t); }
    void repeated_reset() override { m_repeat.repeated_reset(); }
    double duration() const override { return m_repeat.duration(); }
    std::size_t fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                            const Layout& layout, const SpatialTransform& transform,
                            std::vector<std::vector<double>>& buffers, std::size_t offset,
                            std::size_t count) override
    {
        return m_repeat.fill_buffer(rate, volume, speed, boost, fade, layout, transform, buffers, offset, count);
    }

private:
    RepeatMgr<Effect> m_repeat;
};

} // namespace qnc
