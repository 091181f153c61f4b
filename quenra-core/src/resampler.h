#pragma once

#include <cstddef>

#include "quenra-core/src/filter.h"

namespace qnc {

// One resampling request: an input block, the output space and the ratio.
// The resampler fills in how much of each it used.
struct ResamplerData {
    // Input rate / output rate: input samples advanced per output sample.
    double m_ratio = 1.0;
    const float* m_input = nullptr;
    std::size_t m_input_size = 0;
    // The sample that follows the block, interpolated towards past its end.
    bool m_has_next = false;
    float m_next_value = 0.0f;
    std::size_t m_input_used = 0;
    float* m_output = nullptr;
    std::size_t m_output_size = 0;
    std::size_t m_output_generated = 0;

    // Also sets input used to 0.
    void set_input_data(const float* input, std::size_t size, bool has_next, float next);
    // Also sets output generated to 0.
    void set_output_data(float* output, std::size_t size);
    void set_sample_rates(double in, double out);
    std::size_t input_used() const { return m_input_used; }
    std::size_t output_gen() const { return m_output_generated; }
    // Buffers set where they have a size, 0.001 <= ratio <= 1000, and not
    // yet processed.
    bool is_valid() const;
};

// Linear interpolation through an optional anti-aliasing low-pass. The
// fractional read position carries from one request to the next, so
// consecutive blocks continue the same sample grid.
class Resampler {
public:
    static constexpr int kInvalidRequest = -100;
    // Positions this close below a whole input index count as that index.
    static constexpr double kTolerance = 1e-5;

    Resampler();

    // Position 0, last 0, filter state cleared.
    void reset();
    // Points the filter at the request's input and chooses its mode for the
    // output rate: off when the signal's band lies below the output's Nyquist
    // frequency, silence when all of it lies above, else the table's low-pass
    // at the Nyquist frequency, restarted from a zero state.
    void configure_internal_filter(double output_rate, double min_frequency, double max_frequency,
                                   ResamplerData& data);
    // 0, or kInvalidRequest (nothing produced) when !data.is_valid().
    int process(ResamplerData& data);

    double position() const { return m_position; }
    const FilterData& filter() const { return m_filter; }

private:
    double m_position = 0.0;
    float m_last = 0.0f;
    FilterData m_filter;
};

} // namespace qnc
