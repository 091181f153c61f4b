#pragma once

#include <cstddef>
#include <vector>

namespace qnc {

class FadeOut;
class Layout;
class SpatialTransform;

// One node of a sequence's model tree: fills a stretch of the per-actuator
// output buffers, seeks, and reports its duration (seconds; 0 when it has no
// finite duration).
class IBufferFiller {
public:
    virtual ~IBufferFiller() = default;

    // Seek to time t (0: back to the start).
    virtual void reset(double t) = 0;
    // Prepare the next repetition.
    virtual void repeated_reset() { reset(0.0); }
    virtual double duration() const = 0;
    // Adds output into buffers[channel][offset .. offset + count - 1] and
    // returns the index after the last sample produced; less than
    // offset + count means the filler has finished. rate is the sample rate
    // of this node's time base, volume a linear gain, speed the playback
    // speed still to apply, boost the effect boost (0..1).
    virtual std::size_t fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                                    const Layout& layout, const SpatialTransform& transform,
                                    std::vector<std::vector<double>>& buffers, std::size_t offset,
                                    std::size_t count) = 0;
};

} // namespace qnc
