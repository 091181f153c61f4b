#pragma once

#include "quenra-core/src/haptic_library.h"

namespace qnc::library {

// The eighth-order Butterworth low-pass whose -3 dB point is `cutoff` Hz at
// the library's 8000 Hz: bilinear transform with the cutoff pre-warped,
// zeros at z = -1, conjugate poles paired into four sections ordered from
// the pole pair farthest from the unit circle to the nearest, the overall
// gain in the first section, every coefficient rounded to single precision.
// This is the design every entry of the filter table comes from.
BiquadFilter design_low_pass(double cutoff);

} // namespace qnc::library
