#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "quenra-core/src/haptic_library.h"

namespace qnc {

// The state of one biquad cascade fed block by block. The section state and
// the last two outputs survive a change of block; only new coefficients or
// reset() clear them.
struct FilterData {
    // False: the input passes through unchanged.
    bool m_enabled = true;
    // True: the cascade is fed zeros instead of the input.
    bool m_zero_input = false;
    // Sections of b0, b1, b2, a1, a2 (a0 is 1).
    std::vector<library::BiquadSection> m_coefficients;
    // w1, w2 of each section: its two delayed internal values.
    std::vector<std::array<double, 2>> m_state;
    // The current input block.
    const float* m_input = nullptr;
    // Samples of the current block already fed to the cascade.
    std::size_t m_processed = 0;
    // The last two outputs.
    double m_y1 = 0.0;
    double m_y2 = 0.0;

    // A new block; the cascade continues from its state.
    void set_input_data(const float* input);
    // Copies the sections and starts from a zero state. Reuses the storage
    // when the number of sections stays the same.
    void set_coefficients(std::span<const library::BiquadSection> sections);
    // Zeroes the section state, the progress and the last two outputs.
    void reset();
};

struct Filter {
    // The filtered value of input sample `index` of the current block. Feeds
    // the samples up to `index` in order, each once; the two latest outputs
    // can be asked for again. An index further behind logs an error and
    // yields 0.
    static float compute_filtered_sample(FilterData& data, std::size_t index);
};

} // namespace qnc
