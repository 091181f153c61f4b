#include "quenra-core/src/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quenra-core/src/kernels.h"

namespace qnc {

namespace {

constexpr double kMinRatio = 0.001;
constexpr double kMaxRatio = 1000.0;

// The whole input index at position t, where t may sit up to the tolerance
// below it. Truncation rather than std::floor, a library call on baseline
// x86-64: equal for every t above -1, and below 0 both give index 0.
inline double whole_part(double t)
{
    const double shifted = t + Resampler::kTolerance;
    return shifted > 0.0 ? static_cast<double>(static_cast<std::int64_t>(shifted)) : 0.0;
}

// How many of the outputs still to make, from position t on, read an index
// and the one after it inside the block (index + 1 < input size).
std::size_t inner_outputs(double t, const ResamplerData& data)
{
    const std::size_t room = data.m_output_size - data.m_output_generated;
    if (data.m_input_size < 2 || room == 0)
        return 0;
    const double end = static_cast<double>(data.m_input_size - 1);
    auto inside = [&](std::size_t k) {
        return t + static_cast<double>(k) * data.m_ratio + Resampler::kTolerance < end;
    };
    // k x ratio < end - tolerance - t, then corrected for rounding by the
    // very test the outputs are made with.
    const double estimate = std::ceil((end - Resampler::kTolerance - t) / data.m_ratio);
    std::size_t count = room;
    if (!(estimate > 0.0))
        count = 0;
    else if (estimate < static_cast<double>(room))
        count = static_cast<std::size_t>(estimate);
    while (count > 0 && !inside(count - 1))
        --count;
    while (count < room && inside(count))
        ++count;
    return count;
}

} // namespace

void ResamplerData::set_input_data(const float* input, std::size_t size, bool has_next, float next)
{
    m_input = input;
    m_input_size = size;
    m_has_next = has_next;
    m_next_value = next;
    m_input_used = 0;
}

void ResamplerData::set_output_data(float* output, std::size_t size)
{
    m_output = output;
    m_output_size = size;
    m_output_generated = 0;
}

void ResamplerData::set_sample_rates(double in, double out)
{
    m_ratio = in / out;
}

bool ResamplerData::is_valid() const
{
    return (m_input_size == 0 || m_input != nullptr) && (m_output_size == 0 || m_output != nullptr) &&
           m_ratio >= kMinRatio && m_ratio <= kMaxRatio && m_input_used == 0 && m_output_generated == 0;
}

Resampler::Resampler()
{
    m_filter.set_coefficients(library::biquad_filter(0));
}

void Resampler::reset()
{
    m_position = 0.0;
    m_last = 0.0f;
    m_filter.reset();
}

void Resampler::configure_internal_filter(double output_rate, double min_frequency, double max_frequency,
                                          ResamplerData& data)
{
    m_filter.set_input_data(data.m_input);
    const double nyquist = output_rate * 0.5;
    if (max_frequency < nyquist) {
        m_filter.m_enabled = false;
        return;
    }
    m_filter.m_enabled = true;
    if (min_frequency > nyquist) {
        // The whole band lies above the new Nyquist frequency: silence.
        m_filter.m_zero_input = true;
        return;
    }
    m_filter.m_zero_input = false;
    m_filter.set_coefficients(library::get_filtering_coefficients(nyquist));
}

int Resampler::process(ResamplerData& data)
{
    if (!data.is_valid())
        return kInvalidRequest;

    double t = m_position;
    bool switched = false;
    float y0 = 0.0f;
    float y1 = 0.0f;
    constexpr auto kIndexLimit = static_cast<std::size_t>(INT32_MAX);
    if (!m_filter.m_enabled && data.m_input_size <= kIndexLimit && data.m_output_size <= kIndexLimit) {
        // The common case, without filter: every output whose position and
        // the one after lie inside the block, at once; the block's end goes
        // through the general loop below.
        const std::size_t count = inner_outputs(t, data);
        kernels::interpolate(data.m_input, t, data.m_ratio, kTolerance, data.m_output + data.m_output_generated,
                             count);
        data.m_output_generated += count;
        t += static_cast<double>(count) * data.m_ratio;
    }
    while (data.m_output_generated < data.m_output_size) {
        // The carried position may sit up to the tolerance below 0.
        const double whole = whole_part(t);
        const auto i = static_cast<std::size_t>(whole);
        if (i + 1 < data.m_input_size) {
            if (m_filter.m_enabled) {
                y0 = Filter::compute_filtered_sample(m_filter, i);
                y1 = Filter::compute_filtered_sample(m_filter, i + 1);
            } else {
                // No filter: the samples are read as they are, without the call.
                y0 = data.m_input[i];
                y1 = data.m_input[i + 1];
            }
        } else if (i >= data.m_input_size) {
            break;
        } else if (!switched) {
            // The block's last sample: interpolate towards the value after it,
            // fed through the filter as a block of its own.
            m_last = Filter::compute_filtered_sample(m_filter, i);
            if (!data.m_has_next)
                break;
            switched = true;
            m_filter.set_input_data(&data.m_next_value);
            y0 = m_last;
            y1 = Filter::compute_filtered_sample(m_filter, 0);
        }
        // Single precision, as the samples are.
        const float fraction = static_cast<float>(std::max(t - whole, 0.0));
        data.m_output[data.m_output_generated] = fraction * (y1 - y0) + y0;
        ++data.m_output_generated;
        t += data.m_ratio;
    }

    const double reached = whole_part(t);
    data.m_input_used = std::min(static_cast<std::size_t>(reached), data.m_input_size);
    m_position = t - static_cast<double>(data.m_input_used);
    return 0;
}

} // namespace qnc
