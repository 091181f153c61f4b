/*
 * Runs a cascade of biquad sections lazily, one input sample at a time, as callers ask for output
 * indices in rising order. FilterData carries the cascade's state across blocks, and
 * set_input_data restarts the index count for a new block without clearing that state.
 */
#include "quenra-core/src/filter.h"

#include <algorithm>

#include "quenra-core/src/log.h"

namespace qnc {

void FilterData::set_input_data(const float* input)
{
    m_input = input;
    m_processed = 0;
}

void FilterData::set_coefficients(std::span<const library::BiquadSection> sections)
{
    m_coefficients.assign(sections.begin(), sections.end());
    // resize keeps the storage when the section count is unchanged, and reset then zeroes every
    // state pair.
    m_state.resize(m_coefficients.size());
    reset();
}

void FilterData::reset()
{
    std::fill(m_state.begin(), m_state.end(), std::array<double, 2>{0.0, 0.0});
    m_processed = 0;
    m_y1 = 0.0;
    m_y2 = 0.0;
}

float Filter::compute_filtered_sample(FilterData& data, std::size_t index)
{
    if (!data.m_enabled)
        return data.m_input[index];
    // m_processed counts the samples fed, so m_y1 is output index m_processed - 1 and m_y2 is
    // index m_processed - 2; asking for index 5 after 6 samples are fed returns m_y1.
    if (data.m_processed == index + 1)
        return static_cast<float>(data.m_y1);
    if (data.m_processed == index + 2)
        return static_cast<float>(data.m_y2);
    if (data.m_processed > index + 2) {
        QNC_LOG(log::kError, "Invalid filtered index");
        return 0.0f;
    }

    const std::size_t sections = data.m_coefficients.size();
    for (; data.m_processed <= index; ++data.m_processed) {
        double x = data.m_zero_input ? 0.0 : static_cast<double>(data.m_input[data.m_processed]);
        for (std::size_t s = 0; s < sections; ++s) {
            const auto& [b0, b1, b2, a1, a2] = data.m_coefficients[s];
            auto& [w1, w2] = data.m_state[s];
            // Direct form II: w holds the section's recursive part.
            const double w = x - a1 * w1 - a2 * w2;
            const double y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            x = y;
        }
        data.m_y2 = data.m_y1;
        data.m_y1 = x;
    }
    return static_cast<float>(data.m_y1);
}

} // namespace qnc
