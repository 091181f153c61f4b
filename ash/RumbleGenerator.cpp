#include "ash/RumbleGenerator.h"

#include <algorithm>
#include <cmath>

namespace ash {

template <typename T>
bool RumbleGenerator<T>::p_generate(std::vector<T>& out, T level, T amplitude)
{
    const T frequency =
        this->m_shapingMin + (this->m_shapingMax - this->m_shapingMin) * std::pow(1 - level, this->m_shapingExponent);
    // The table holds one period in its samples.
    this->m_resampler.setInputSampleRate(frequency * static_cast<T>(this->m_signal->size()));

    // Pass after pass of the period until the chunk is full. Each pass either
    // writes or moves to the next one, so a few more calls than samples bound it.
    std::size_t written = 0;
    for (std::size_t calls = 0; calls < out.size() + 2; ++calls)
        if (this->m_resampler.process(*this->m_signal, this->m_position, out, written))
            break;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), static_cast<T>(0));

    // 1 ms linear ramp from the previous chunk's amplitude.
    const std::size_t ramp =
        std::min(out.size(), static_cast<std::size_t>(this->m_outputSampleRate) / 1000);
    const T previous = this->m_previousAmplitude;
    for (std::size_t k = 0; k < ramp; ++k)
        out[k] *= previous + (amplitude - previous) * static_cast<T>(k + 1) / static_cast<T>(ramp);
    for (std::size_t k = ramp; k < out.size(); ++k)
        out[k] *= amplitude;
    this->m_previousAmplitude = amplitude;
    return true;
}

template <typename T>
void RumbleGenerator<T>::p_reset()
{
    this->m_resampler.reset();
    this->m_position = 0;
    this->m_previousAmplitude = 0;
}

template class RumbleGenerator<float>;
template class RumbleGenerator<double>;

} // namespace ash
