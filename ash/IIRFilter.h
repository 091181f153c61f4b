#pragma once

#include <cstddef>
#include <vector>

#include "ash/SOSCoefficients.h"

namespace ash {

// A recursive filter: second-order sections in cascade, each in direct
// form II. The state carries over from call to call, so successive chunks
// are filtered as one signal.
template <typename T>
class IIRFilter {
public:
    struct State {
        T w1 = 0, w2 = 0;
    };

    IIRFilter() = default;
    explicit IIRFilter(const SOSCoefficients<T>& coefficients) { setCoefficients(coefficients); }

    // Copies the sections and clears the state.
    void setCoefficients(const SOSCoefficients<T>& coefficients)
    {
        m_coefficients = coefficients;
        m_state.assign(m_coefficients.sections().size(), State{});
    }

    const SOSCoefficients<T>& getCoefficients() const { return m_coefficients; }

    void reset()
    {
        for (State& s : m_state)
            s = State{};
    }

    // Filters in place. a0 is not used: every design is normalised to a0 = 1.
    void filter(std::vector<T>& samples)
    {
        const auto& sections = m_coefficients.sections();
        if (samples.empty() || sections.empty())
            return;
        for (T& sample : samples) {
            T x = sample;
            for (std::size_t k = 0; k < sections.size(); ++k)
                x = step(sections[k], m_state[k], x);
            sample = x;
        }
    }

    // One sample through one section: the filter's arithmetic, shared with
    // the engine's pass that runs several filters side by side.
    static T step(const typename SOSCoefficients<T>::Section& s, State& state, T x)
    {
        const T w0 = x - s.a1 * state.w1 - s.a2 * state.w2;
        const T y = s.b0 * w0 + s.b1 * state.w1 + s.b2 * state.w2;
        state.w2 = state.w1;
        state.w1 = w0;
        return y;
    }

    std::vector<State>& state() { return m_state; }

private:
    SOSCoefficients<T> m_coefficients;
    std::vector<State> m_state;
};

} // namespace ash
