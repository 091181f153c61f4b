#include "tools/korvane/LinearResampler.h"

LinearResampler::LinearResampler(long fromRate, long toRate)
    : m_from(static_cast<std::uint64_t>(fromRate)), m_to(static_cast<std::uint64_t>(toRate))
{
}

void LinearResampler::push(const double* in, std::size_t count, std::vector<double>& out)
{
    for (std::size_t n = 0; n < count; ++n) {
        const double sample = in[n];
        // Output k lies at input position k * from / to. Once sample j has
        // come, every output before position j can be made, and each of
        // them lies between samples j - 1 and j (earlier ones were made at
        // earlier samples).
        const std::uint64_t j = m_inputs;
        while (j > 0) {
            const std::uint64_t scaled = m_outputs * m_from; // position * to
            if (scaled >= j * m_to)
                break;
            const double fraction = static_cast<double>(scaled - (j - 1) * m_to) / static_cast<double>(m_to);
            out.push_back(m_last + fraction * (sample - m_last));
            ++m_outputs;
        }
        m_last = sample;
        ++m_inputs;
    }
}

void LinearResampler::finish(std::vector<double>& out)
{
    for (const std::uint64_t total = outputFrames(m_inputs, static_cast<long>(m_from), static_cast<long>(m_to));
         m_outputs < total; ++m_outputs)
        out.push_back(m_last);
}

std::uint64_t LinearResampler::outputFrames(std::uint64_t inputFrames, long fromRate, long toRate)
{
    // The outputs whose positions lie within the input's span.
    const auto from = static_cast<std::uint64_t>(fromRate);
    return (inputFrames * static_cast<std::uint64_t>(toRate) + from - 1) / from;
}
