#pragma once

#include <cstddef>

namespace qnc {

// A linear fade to silence: the gain drops by decay per output sample. The
// gain advances only through decay(n), once per rendered buffer, so every
// node of a tree sees the same fade at the same buffer index.
class FadeOut {
public:
    // Gain 1, decay = max(decay, 0).
    void reset(double decay);
    // decay = max(decay, 0), the gain kept.
    void overwrite_decay(double decay);
    bool is_enabled() const { return m_decay > 0.0; }
    // gain = max(gain - n x decay, 0).
    void decay(std::size_t n);
    // Samples until silence: ceil(gain / decay).
    std::size_t sample_count() const;
    // Multiplies buffer[0..n) by the fade, starting offset samples into the buffer.
    void apply_to_buf(std::size_t offset, float* buffer, std::size_t n) const;

    double gain() const { return m_gain; }
    double decay_rate() const { return m_decay; }

private:
    double m_gain = 1.0;
    double m_decay = 0.0;
};

} // namespace qnc
