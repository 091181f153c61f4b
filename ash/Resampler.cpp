/*
 * Reads a stored signal at a fractional step, using linear interpolation, to produce output at a
 * different rate. The phase, the position in the signal and the last sample of a finished pass all
 * carry over between calls. As a result one waveform can span several output chunks, and the seam
 * between passes is interpolated instead of jumped.
 */
#include "ash/Resampler.h"

#include <algorithm>
#include <cmath>

namespace ash {

template <typename T>
void Resampler<T>::updateStep()
{
    m_step = m_inputRate / m_outputRate;
    // The tolerance lets a phase that sits just below 0 from rounding count as 0. It is 1/200 of
    // the step, capped at half a sample.
    m_tolerance = std::min(m_step / static_cast<T>(200), static_cast<T>(0.5));
}

template <typename T>
void Resampler<T>::setInputSampleRate(T rate)
{
    // A rate that is not positive, including NaN, is ignored and the previous rate stays.
    if (!(rate > 0))
        return;
    m_inputRate = rate;
    updateStep();
}

template <typename T>
void Resampler<T>::setOutputSampleRate(T rate)
{
    if (!(rate > 0))
        return;
    m_outputRate = rate;
    updateStep();
}

template <typename T>
void Resampler<T>::reconfigure(T input, T output)
{
    if (!(input > 0) || !(output > 0))
        return;
    m_inputRate = input;
    m_outputRate = output;
    updateStep();
}

template <typename T>
bool Resampler<T>::process(const BaseSignal& signal, std::size_t& position, std::vector<T>& out,
                           std::size_t& outCount)
{
    const std::size_t length = signal.size();
    // A position at or past the end resets to 0 and reports the pass as finished without writing
    // anything.
    if (position >= length) {
        position = 0;
        return false;
    }
    T a = m_phase;
    while (outCount < out.size()) {
        T lo, hi;
        if (a >= -m_tolerance) {
            const std::size_t i = position + static_cast<std::size_t>(std::max(a, static_cast<T>(0)));
            // Interpolation needs signal[i + 1]. For example, with length 10, position 0 and a =
            // 9.3: i is 9, signal[9] becomes the carry, and the phase becomes 9.3 - 10 = -0.7. The
            // next pass then opens by blending the carry with signal[0] at fraction 0.3.
            if (i + 1 >= length) {
                // The next pair would run past the end: keep the last sample
                // for the seam and start the next pass at 0.
                m_hasCarry = i < length;
                if (m_hasCarry)
                    m_carry = static_cast<T>(signal[i]);
                m_phase = a - static_cast<T>(length - position);
                position = 0;
                return false;
            }
            lo = static_cast<T>(signal[i]);
            hi = static_cast<T>(signal[i + 1]);
        } else {
            if (a < -1)
                return false;
            // Between the previous pass's last sample and this pass's first.
            lo = m_hasCarry ? m_carry : static_cast<T>(0);
            hi = static_cast<T>(signal[position]);
        }
        // A phase a hair below 0 (within the tolerance) reads the pair at the
        // position itself: its fraction is 0, not the 0.99… of a - floor(a).
        const T fraction = a > 0 ? a - std::floor(a) : (a < -m_tolerance ? a + 1 : static_cast<T>(0));
        out[outCount] = (hi - lo) * fraction + lo;
        ++outCount;
        a += m_step;
    }
    // Whole steps move into the position, which keeps a positive phase within [0, 1). A negative
    // phase is kept as it is, so the seam sample comes first on the next call.
    if (a > 0) {
        const T whole = std::floor(a);
        position += static_cast<std::size_t>(whole);
        a -= whole;
    }
    m_phase = a;
    return true;
}

template <typename T>
bool Resampler<T>::flush(std::vector<T>& out, std::size_t& outCount)
{
    if (m_hasCarry) {
        // Reading the carry against a single zero sample interpolates the final step from the
        // carry down to 0.
        static constexpr double kSilence[1] = {0.0};
        static constexpr BaseSignal silence{kSilence, 1};
        std::size_t position = 0;
        // If the output fills before the seam is done, returning false keeps the carry for the
        // next call.
        if (process(silence, position, out, outCount))
            return false;
    }
    flush();
    return true;
}

template <typename T>
void Resampler<T>::flush()
{
    // With the phase at 0 and no carry, the next read starts exactly at its position and has no
    // seam to bridge.
    m_phase = 0;
    m_carry = 0;
    m_hasCarry = false;
}

template class Resampler<float>;
template class Resampler<double>;

} // namespace ash
