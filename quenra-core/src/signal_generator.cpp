#include "quenra-core/src/signal_generator.h"

#include <algorithm>

#include "quenra-core/src/haptic_library.h"
#include "quenra-core/src/utils.h"

namespace qnc {

void ISignalGenerator::reset(double t)
{
    m_timestamp = std::max(t, 0.0);
    p_reset();
}

std::size_t ISignalGenerator::generate_buffer(double rate, float gain, std::vector<float>& buffer)
{
    const std::size_t n = p_generate_buffer(rate, gain, buffer);
    if (n > 0) // a rate of 0 produces nothing and must not make the time NaN
        m_timestamp += static_cast<double>(n) / rate;
    return n;
}

PlaybackGenerator::PlaybackGenerator(const nlohmann::json& sample)
{
    const auto index = sample.at("signalIndex").get<std::uint64_t>();
    if (index >= library::signal_count())
        return;

    const double rate = library::sample_rate();
    m_signal = static_cast<std::size_t>(index);
    m_start = utils::sample_count(rate, sample.at("startCrop").get<double>());
    const double stop_crop = sample.at("stopCrop").get<double>();
    m_stop = stop_crop == 0.0 ? static_cast<std::size_t>(library::size(m_signal)) : utils::sample_count(rate, stop_crop);
    enforce_index_bounds();

    const auto size = static_cast<std::size_t>(library::size(m_signal));
    m_next_value = m_stop < size ? *library::data(m_signal, m_stop) : 0.0f;
    m_current = m_start;
    m_duration = utils::duration(rate, m_stop - m_start);
}

void PlaybackGenerator::prefetch_next(std::size_t count) const
{
    // The signal is read once, a block at a time, far apart from one block
    // to the next: each block would begin with cache misses. The next block
    // reads on from here about as far as this one did; past a few lines the
    // processor's own prefetching follows a long block.
    constexpr std::size_t kLine = 64 / sizeof(float);
    constexpr std::size_t kMaxLines = 8;
    const std::size_t end = std::min({m_stop, m_current + count + 1, m_current + kMaxLines * kLine});
    if (end <= m_current)
        return;
    for (std::size_t i = m_current; i < end; i += kLine)
        __builtin_prefetch(library::data(m_signal, i), 0, 3);
    __builtin_prefetch(library::data(m_signal, end - 1), 0, 3);
}

void PlaybackGenerator::enforce_index_bounds()
{
    const auto size = static_cast<std::size_t>(library::size(m_signal));
    if (size == 0) {
        m_start = m_stop = 0;
        return;
    }
    m_start = std::min(m_start, size);
    m_stop = std::max(std::min(m_stop, size), m_start);
}

void PlaybackGenerator::p_reset()
{
    const std::size_t offset = utils::sample_count(library::sample_rate(), m_timestamp);
    // start + offset may not fit when the offset is huge.
    m_current = offset >= m_stop - m_start ? m_stop : m_start + offset;
    m_resampler.reset();
}

std::size_t PlaybackGenerator::p_generate_buffer(double rate, float gain, std::vector<float>& buffer)
{
    if (m_current >= m_stop)
        return 0;

    m_data.set_input_data(library::data(m_signal, m_current), m_stop - m_current, true, m_next_value);
    m_data.set_output_data(buffer.data(), buffer.size());
    m_data.set_sample_rates(library::sample_rate(), rate);
    m_resampler.configure_internal_filter(rate, library::min_frequency(m_signal), library::max_frequency(m_signal),
                                          m_data);
    if (m_resampler.process(m_data) != 0)
        return 0;

    m_current += m_data.input_used();
    prefetch_next(m_data.input_used());
    const std::size_t n = m_data.output_gen();
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] *= gain;
    return n;
}

} // namespace qnc
