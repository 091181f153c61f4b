#pragma once

#include <cstddef>
#include <vector>

#include "ash/Signal.h"

namespace ash {

// Plays a stored signal at another rate by linear interpolation. The caller
// keeps the read position in the signal; the resampler keeps the fractional
// phase and the last sample of the previous pass (the carry), so that a
// periodic signal played pass after pass, or a signal followed by silence,
// is interpolated across the seam.
template <typename T>
class Resampler {
public:
    Resampler() = default;

    // Each does nothing unless the rate is positive.
    void setInputSampleRate(T rate);
    void setOutputSampleRate(T rate);
    // Sets both, only when both are positive.
    void reconfigure(T input, T output);

    T getInputSampleRate() const { return m_inputRate; }
    T getOutputSampleRate() const { return m_outputRate; }

    // Fills `out` from index outCount on, reading the signal from `position`.
    // True when `out` is full; false when the signal ended first (its next
    // pass starts at position 0, phase and carry kept).
    bool process(const BaseSignal& signal, std::size_t& position, std::vector<T>& out, std::size_t& outCount);

    // Plays the last interpolation step from the carry towards 0. False when
    // `out` filled up before the tail was finished.
    bool flush(std::vector<T>& out, std::size_t& outCount);
    // Forgets phase and carry.
    void flush();
    void reset() { flush(); }

    bool remainingData() const { return m_hasCarry; }
    T phase() const { return m_phase; }

private:
    void updateStep();

    T m_inputRate = 1;
    T m_outputRate = 1;
    T m_step = 1;
    T m_phase = 0;
    T m_carry = 0;
    bool m_hasCarry = false;
    T m_tolerance = static_cast<T>(0.005);
};

} // namespace ash
