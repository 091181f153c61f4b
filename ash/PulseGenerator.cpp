/*
 * Plays one pulse per onset. An idle voice, or an amplitude above the current pulse's, restarts
 * the waveform from its beginning. The restart sets an input rate that fits the whole waveform
 * into a duration that depends on the level. The resampler then streams the waveform chunk by
 * chunk until it ends, and the voice goes idle again.
 */
#include "ash/PulseGenerator.h"

#include <algorithm>
#include <cmath>

namespace ash {

template <typename T>
bool PulseGenerator<T>::p_generate(std::vector<T>& out, T level, T amplitude)
{
    // An idle voice given an amplitude that is zero, negative or NaN writes nothing and reports
    // silence.
    if (m_idle && !(amplitude > 0))
        return false;
    if (m_idle || amplitude > m_amplitude) {
        this->m_resampler.flush();
        this->m_position = 0;
        m_amplitude = amplitude;
        // The duration runs from shapingMin at level 0 to shapingMax at level 1, following the
        // level raised to the shaping exponent. With min 0.02, max 0.05 and level 0.25, the
        // duration is 0.02 + 0.03·0.5 = 0.035 s.
        const T duration = this->m_shapingMin +
                           (this->m_shapingMax - this->m_shapingMin) * std::pow(level, this->m_shapingExponent);
        // The whole waveform lasts `duration` at the output rate.
        this->m_resampler.setInputSampleRate(static_cast<T>(this->m_signal->size()) / duration);
        m_idle = false;
    }

    std::size_t written = 0;
    if (!this->m_resampler.process(*this->m_signal, this->m_position, out, written)) {
        // The waveform ended within the chunk: its last step towards 0, then silence.
        this->m_resampler.flush(out, written);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), static_cast<T>(0));
        m_idle = true;
    }
    // Only the samples the resampler wrote are scaled; the zero fill after them needs no scaling.
    for (std::size_t i = 0; i < written; ++i)
        out[i] *= m_amplitude;
    return true;
}

template <typename T>
void PulseGenerator<T>::p_reset()
{
    this->m_resampler.reset();
    this->m_position = 0;
    this->m_previousAmplitude = 0;
    m_amplitude = 0;
    m_idle = true;
}

template class PulseGenerator<float>;
template class PulseGenerator<double>;

} // namespace ash
