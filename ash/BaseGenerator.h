#pragma once

#include <cstddef>
#include <vector>

#include "ash/Resampler.h"
#include "ash/Signal.h"

namespace ash {

// A voice of the synthesis: plays a stored signal through a resampler at the
// engine's rate, with an amplitude of gain × level^exponent.
template <typename T>
class BaseGenerator {
public:
    struct Settings {
        const BaseSignal* signal;
        T gain;
        T levelExponent;
        T shapingMin; // pulses: duration (s) at zero level; rumble: frequency (Hz) at full level
        T shapingMax; // pulses: duration (s) at full level; rumble: frequency (Hz) at zero level
    };

    BaseGenerator(const Settings& settings, T outputSampleRate);
    virtual ~BaseGenerator() = default;

    // The amplitude this voice plays a level at.
    T amplitude(T level) const;
    T gain() const { return m_gain; }

    // Writes one chunk into `out` for a level and its amplitude. False when
    // the chunk is silent and `out` was left as it was.
    bool generate(std::vector<T>& out, T level, T amplitude) { return p_generate(out, level, amplitude); }
    void reset() { p_reset(); }

protected:
    virtual bool p_generate(std::vector<T>& out, T level, T amplitude) = 0;
    virtual void p_reset() = 0;

    const BaseSignal* m_signal;
    T m_outputSampleRate;
    T m_levelExponent;
    Resampler<T> m_resampler;
    std::size_t m_position = 0;
    T m_gain;
    T m_previousAmplitude = 0;
    T m_shapingMin;
    T m_shapingMax;
    T m_shapingExponent = static_cast<T>(0.5);
};

} // namespace ash
