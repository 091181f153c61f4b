#pragma once

#include "ash/BaseGenerator.h"

namespace ash {

// A percussive one-shot: an onset starts the stored waveform, squeezed into a
// duration that grows with the level; a weaker onset while it plays does not
// interrupt it, a stronger one restarts it.
template <typename T>
class PulseGenerator : public BaseGenerator<T> {
public:
    using BaseGenerator<T>::BaseGenerator;

    bool idle() const { return m_idle; }
    T pulseAmplitude() const { return m_amplitude; }

protected:
    bool p_generate(std::vector<T>& out, T level, T amplitude) override;
    void p_reset() override;

private:
    T m_amplitude = 0;
    bool m_idle = true;
};

} // namespace ash
