#pragma once

#include "ash/BaseGenerator.h"

namespace ash {

// The continuous low rumble: a sine whose frequency follows the level, kept
// continuous from chunk to chunk, with a 1 ms ramp between the amplitudes of
// successive chunks.
template <typename T>
class RumbleGenerator : public BaseGenerator<T> {
public:
    using BaseGenerator<T>::BaseGenerator;

protected:
    bool p_generate(std::vector<T>& out, T level, T amplitude) override;
    void p_reset() override;
};

} // namespace ash
