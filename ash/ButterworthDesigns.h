#pragma once

#include "ash/SOSCoefficients.h"

namespace ash {

// The engine's band filters: digital Butterworth designs by the bilinear
// transform with pre-warped edges, one second-order section each. Each
// returns the process-wide table for a rate, built on first use and never
// freed. A rate outside 500, 1000, 2000, 4000, 8000, 16000, 32000, 44100,
// 48000, 88200 and 96000 Hz, or one whose half lies below an edge, gets an
// empty filter.
template <typename T>
const SOSCoefficients<T>& butter_lp_2_1000(int sampleRate);
template <typename T>
const SOSCoefficients<T>& butter_lp_2_150(int sampleRate);
template <typename T>
const SOSCoefficients<T>& butter_bp_1_5500to7500(int sampleRate);
template <typename T>
const SOSCoefficients<T>& butter_bp_1_4800to5800(int sampleRate);
template <typename T>
const SOSCoefficients<T>& butter_hp_2_10000(int sampleRate);
template <typename T>
const SOSCoefficients<T>& butter_hp_2_6500(int sampleRate);

} // namespace ash
