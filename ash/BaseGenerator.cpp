/*
 * Stores a voice's settings, sets its resampler to the engine's output rate, and maps a level to
 * an amplitude. Subclasses produce the samples.
 */
#include "ash/BaseGenerator.h"

#include <cmath>

namespace ash {

template <typename T>
BaseGenerator<T>::BaseGenerator(const Settings& settings, T outputSampleRate)
    : m_signal(settings.signal),
      m_outputSampleRate(outputSampleRate),
      m_levelExponent(settings.levelExponent),
      m_gain(settings.gain),
      m_shapingMin(settings.shapingMin),
      m_shapingMax(settings.shapingMax)
{
    m_resampler.setOutputSampleRate(outputSampleRate);
}

template <typename T>
T BaseGenerator<T>::amplitude(T level) const
{
    // For example, gain 0.8 and exponent 0.4 at level 0.5 give 0.8·0.5^0.4 ≈ 0.61. A gain of 0
    // silences the voice at every level.
    return m_gain * std::pow(level, m_levelExponent);
}

template class BaseGenerator<float>;
template class BaseGenerator<double>;

} // namespace ash
