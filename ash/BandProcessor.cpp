/*
 * Turns one frequency band of each audio chunk into an onset value. The chunk is filtered and
 * reduced to its mean square power. That power is then compared with a running average and scaled
 * by an adaptive normaliser. The filter state, the average and the normaliser all carry over from
 * chunk to chunk until reset() restores their constructed values.
 */
#include "ash/BandProcessor.h"

#include <algorithm>

namespace ash {

template <typename T>
BandProcessor<T>::BandProcessor(const SOSCoefficients<T>& filter, const Settings& settings)
    : m_filter(filter),
      m_alpha(std::clamp(settings.alpha, static_cast<T>(0), static_cast<T>(1))),
      m_normaliser(settings.normaliserStart),
      m_normaliserStart(settings.normaliserStart),
      m_normaliserFloor(settings.normaliserFloor),
      m_normaliserDecay(settings.normaliserDecay)
{
}

template <typename T>
T BandProcessor<T>::process(std::vector<T>& chunk)
{
    // A band above half the sample rate has no filter and never sounds.
    if (!active())
        return 0;
    m_filter.filter(chunk);
    T sum = 0;
    for (T v : chunk)
        sum += v * v;
    // An empty chunk counts as zero power instead of dividing by zero. It still moves the average
    // and decays the normaliser.
    return value(chunk.empty() ? static_cast<T>(0) : sum / static_cast<T>(chunk.size()));
}

template <typename T>
T BandProcessor<T>::value(T power)
{
    if (!active())
        return 0;
    // This is an exponential moving average that already includes the current power. With alpha
    // 0.1, average 2 and power 12, the new average is 0.9·2 + 0.1·12 = 3.2.
    m_average = (1 - m_alpha) * m_average + m_alpha * power;
    // The normaliser sinks by the decay each chunk, down to the floor, and then rises to any
    // larger excess. The largest recent jump therefore maps to 1.
    m_normaliser -= m_normaliserDecay;
    if (m_normaliser < m_normaliserFloor)
        m_normaliser = m_normaliserFloor;
    const T excess = power - m_average;
    if (excess > m_normaliser)
        m_normaliser = excess;
    // A positive excess never exceeds the normaliser, so the value stays within [0, 1]. A negative
    // excess becomes 0.
    const T v = excess / m_normaliser;
    return v > 0 ? v : static_cast<T>(0);
}

template <typename T>
void BandProcessor<T>::reset()
{
    m_filter.reset();
    m_average = 0;
    m_normaliser = m_normaliserStart;
}

// The template is defined only in this file, so float and double are the only precisions available
// elsewhere.
template class BandProcessor<float>;
template class BandProcessor<double>;

} // namespace ash
