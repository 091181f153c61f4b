#pragma once

#include <cstddef>

namespace ash {

// A stored signal: a read-only table of doubles that a generator plays
// through its resampler.
struct BaseSignal {
    const double* data;
    std::size_t length;

    double operator[](std::size_t i) const { return data[i]; }
    std::size_t size() const { return length; }
};

// The stored signals of the synthesis, made once at build time
// (ash/signals/make_signals.cpp) and linked in as constant data.
namespace Signal {
// One period of a sine, 1000 samples: the rumble.
extern const BaseSignal sinus;
// A hat-shaped pulse, 1000 samples, minimum -1 at sample 500: the pulses of
// the "Default" preset.
extern const BaseSignal gauss_diff2;
// The percussive waveforms of the other presets; each starts and ends with 0.
extern const BaseSignal bouncy_kick;  // 5848 samples, peak 1
extern const BaseSignal bouncy_snare; // 3366 samples, peak 1
extern const BaseSignal bouncy_hats;  // 1352 samples, peak 1
extern const BaseSignal rough_kick;   // 6108 samples, minimum -1
extern const BaseSignal rough_snare;  // 2189 samples, peak 1
extern const BaseSignal rough_hats;   // 2212 samples, peak 1
extern const BaseSignal slick_kick;   // 1782 samples, peak 1
extern const BaseSignal slick_snare;  // 710 samples, peak 1
extern const BaseSignal slick_hats;   // 390 samples, peak 1
} // namespace Signal

} // namespace ash
