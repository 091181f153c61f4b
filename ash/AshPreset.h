#pragma once

#include <KorvaneASH.h>

#include "ash/Signal.h"

namespace ash {

// The constants of a synthesis preset, in decimal; the engine converts them
// to its own precision.
struct AshPreset {
    struct Voice {
        const BaseSignal* signal;
        double gain;
        double levelExponent;
        double atZeroLevel; // pulses: duration (s); rumble: frequency (Hz)
        double atFullLevel;
    };

    Voice rumble;
    Voice kick;
    Voice snare;
    Voice hats;
    bool rumbleDucking;
    double band0Alpha;
    double band0Decay;
    bool narrowBands; // band 2 at 4800–5800 Hz and band 3 above 6500 Hz instead of 5500–7500 and 10000

    // The preset's constants; an out-of-range value gives those of "Default".
    static const AshPreset& of(ash_preset_t preset);
};

} // namespace ash
