#pragma once

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/resampler.h"

namespace qnc {

// A source of signal samples that keeps its own play position, in seconds
// of signal time.
class ISignalGenerator {
public:
    double timestamp() const { return m_timestamp; }

    // Seeks to t seconds of signal time (negative times count as 0).
    void reset(double t);
    // Writes up to buffer.size() samples at the front of buffer, at `rate`
    // samples per second of signal time, scaled by gain, and advances the
    // timestamp by what it wrote. Fewer samples than asked means the signal
    // has ended. The buffer is never resized.
    std::size_t generate_buffer(double rate, float gain, std::vector<float>& buffer);

    virtual double duration() const = 0;

protected:
    // Generators are held by value; there is no deletion through the base.
    ~ISignalGenerator() = default;

    virtual void p_reset() = 0;
    virtual std::size_t p_generate_buffer(double rate, float gain, std::vector<float>& buffer) = 0;

    double m_timestamp = 0.0;
};

// Plays the cropped range [start, stop) of one built-in signal, resampled to
// the requested rate. The samples are read in place from the library.
class PlaybackGenerator final : public ISignalGenerator {
public:
    // Reads signalIndex, startCrop and stopCrop from a validated sample
    // object. An index beyond the library gives a silent generator.
    explicit PlaybackGenerator(const nlohmann::json& sample);

    // (stop - start) / 8000 seconds; 0 for an empty range.
    double duration() const override { return m_duration; }

    std::size_t start() const { return m_start; }
    std::size_t stop() const { return m_stop; }
    // Index of the next sample to read.
    std::size_t current() const { return m_current; }

protected:
    void p_reset() override;
    std::size_t p_generate_buffer(double rate, float gain, std::vector<float>& buffer) override;

private:
    // Keeps start and stop inside the signal, stop not below start.
    void enforce_index_bounds();
    // Asks the cache for the count samples the next block will read.
    void prefetch_next(std::size_t count) const;

    std::size_t m_signal = 0;
    std::size_t m_start = 0;
    std::size_t m_stop = 0;
    std::size_t m_current = 0;
    double m_duration = 0.0;
    // The sample at index stop, or 0 when stop is the signal's end.
    float m_next_value = 0.0f;
    Resampler m_resampler;
    ResamplerData m_data;
};

} // namespace qnc
