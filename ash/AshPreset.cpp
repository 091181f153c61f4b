/*
 * Holds the four synthesis presets in one function-local table and returns a reference to the
 * entry for a preset value. The table is built on the first call and lives for the rest of the
 * process, so the reference stays valid after the call returns.
 */
#include "ash/AshPreset.h"

namespace ash {

const AshPreset& AshPreset::of(ash_preset_t preset)
{
    // The index is the preset value, so the entries run in order: Default, Sharp, Crunchy, Smooth.
    // A new preset needs a new entry here and a wider bound in the index check below.
    static const AshPreset kPresets[] = {
        // Default: smooth hat-shaped pulses, a rumble that deepens with the low-mids.
        {.rumble = {&Signal::sinus, 0.75, 0.5, 90, 40},
         .kick = {&Signal::gauss_diff2, 0.8, 0.4, 0.05, 0.061},
         .snare = {&Signal::gauss_diff2, 0.3, 0.4, 0.015, 0.015},
         .hats = {&Signal::gauss_diff2, 0.6, 0.4, 0.02, 0.05},
         .rumbleDucking = false,
         .band0Alpha = 0.01,
         .band0Decay = 0.00015,
         .narrowBands = false},
        // Sharp
        {.rumble = {&Signal::sinus, 1.0, 0.4, 80, 80},
         .kick = {&Signal::bouncy_kick, 1.0, 0.6, 0.122, 0.122},
         .snare = {&Signal::bouncy_snare, 0.5, 0.4, 0.07, 0.07},
         .hats = {&Signal::bouncy_hats, 0.75, 0.4, 0.028, 0.028},
         .rumbleDucking = true,
         .band0Alpha = 0.1,
         .band0Decay = 0.00005,
         .narrowBands = false},
        // Crunchy
        {.rumble = {&Signal::sinus, 0.6, 0.4, 80, 80},
         .kick = {&Signal::rough_kick, 0.75, 0.4, 0.127, 0.127},
         .snare = {&Signal::rough_snare, 0.5, 0.4, 0.046, 0.046},
         .hats = {&Signal::rough_hats, 0.5, 0.3, 0.046, 0.046},
         .rumbleDucking = true,
         .band0Alpha = 0.3,
         .band0Decay = 0.00005,
         .narrowBands = false},
        // Smooth: no rumble.
        {.rumble = {&Signal::sinus, 0.0, 0.4, 90, 65},
         .kick = {&Signal::slick_kick, 0.7, 0.4, 0.033, 0.041},
         .snare = {&Signal::slick_snare, 0.6, 0.35, 0.014, 0.017},
         .hats = {&Signal::slick_hats, 0.6, 0.2, 0.011, 0.013},
         .rumbleDucking = true,
         .band0Alpha = 0.1,
         .band0Decay = 0.00005,
         .narrowBands = true},
    };
    // Any value outside 0 to 3, whether negative or past the end, falls back to entry 0, so the
    // table is never read out of bounds. For example, preset 7 returns Default.
    const int index = preset >= 0 && preset <= 3 ? static_cast<int>(preset) : 0;
    return kPresets[index];
}

} // namespace ash
