#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/repeated_effect.h"

namespace qnc {

// The samples of one track, played strictly one after the other: each one's
// wait (its gap plus its pre-delay) starts when the previous one finishes.
class Track : public IBufferFiller {
public:
    explicit Track(const nlohmann::json& track);

    void reset(double t) override;
    double duration() const override;
    std::size_t fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                            const Layout& layout, const SpatialTransform& transform,
                            std::vector<std::vector<double>>& buffers, std::size_t offset,
                            std::size_t count) override;

private:
    double m_volume;          // the track's volume / 100
    std::size_t m_current = 0; // the playing effect
    std::vector<RepeatedEffect> m_effects;
};

} // namespace qnc
