#include "quenra-core/src/resampler.h"

#include <algorithm>
#include <cmath>

namespace qnc {

namespace {

constexpr double kMinRatio = 0.001;
constexpr double kMaxRatio = 1000.0;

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
    while (data.m_output_generated < data.m_output_size) {
        // The carried position may sit up to the tolerance below 0.
        const double whole = std::max(std::floor(t + kTolerance), 0.0);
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

    const double reached = std::max(std::floor(t + kTolerance), 0.0);
    data.m_input_used = std::min(static_cast<std::size_t>(reached), data.m_input_size);
    m_position = t - static_cast<double>(data.m_input_used);
    return 0;
}

} // namespace qnc
