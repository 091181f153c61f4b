#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/curve.h"
#include "quenra-core/src/ibuffer_filler.h"
#include "quenra-core/src/signal_generator.h"
#include "quenra-core/src/spatialization.h"

namespace qnc {

// One sample of a pattern: plays its signal, shapes it with the volume
// envelope and the fade, and spreads it over the actuators with one gain
// each from its spatialization. The envelope and the spatial position follow
// the signal clock, which continues across repetitions.
class Effect : public IBufferFiller {
public:
    // From a validated sample object.
    explicit Effect(const nlohmann::json& sample);

    void reset(double t) override;
    void repeated_reset() override;
    // The cropped signal's length at speed 1.
    double duration() const override;
    std::size_t fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                            const Layout& layout, const SpatialTransform& transform,
                            std::vector<std::vector<double>>& buffers, std::size_t offset,
                            std::size_t count) override;

private:
    std::vector<float> m_work; // reused; grows once to the largest stretch
    double m_speed;
    Curve m_volume;
    double m_time_offset = 0.0; // signal time played by earlier repetitions
    PlaybackGenerator m_generator;
    Spatialization m_spatialization;
};

} // namespace qnc
