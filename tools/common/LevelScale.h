#pragma once

#include <algorithm>
#include <cmath>

// The level scale of everything the tools draw (korvane render's pictures,
// the emulator's live view), so that a level looks the same in both: dB
// against full scale, from kFloorDb (nothing shown) to 0 dB (the top).
class LevelScale {
public:
    static constexpr double kFloorDb = -40.0;

    // Position on the scale (0 to 1) of an amplitude, 1 being full scale: 0
    // at or below kFloorDb, 1 at 0 dB and above.
    static double position(double amplitude)
    {
        if (!(amplitude > 0.0))
            return 0.0;
        const double db = 20.0 * std::log10(amplitude);
        return std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
    }
};
