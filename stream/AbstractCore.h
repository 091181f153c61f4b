#pragma once

#include <cstddef>

// A multichannel sample source the streams pull from, one buffer at a time:
// the rendering engine, or captured audio turned into haptics. The streams
// call compute() and read the samples while holding the owning handler's
// lock; a source has no lock of its own.
class AbstractCore {
public:
    virtual ~AbstractCore() = default;

    // Output channels (actuators).
    virtual unsigned get_channel_count() = 0;
    // Frames produced by the next compute().
    virtual std::size_t get_buffer_size() = 0;
    virtual void set_buffer_size(unsigned frames) = 0;
    // Samples per second.
    virtual double get_sample_rate() = 0;
    virtual void set_sample_rate(double rate) = 0;
    // Fills the next buffer of every channel.
    virtual void compute() = 0;
    // Sample index of channel from the last compute(), nominally in -1 to 1.
    virtual double get_sample(unsigned channel, unsigned index) = 0;
    // Whether a stream may run an extra compute(), its output thrown away, to
    // catch up with the device's clock.
    virtual bool dummy_compute_allowed() const = 0;
};
