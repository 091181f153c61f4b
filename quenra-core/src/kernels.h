#pragma once

#include <cstddef>

// The engine's inner loops over samples, each built for AVX2 as well where
// the compiler can, the variant chosen when the library is loaded.
namespace qnc::kernels {

// outs[c][i] += in[i] x gains[c] for c < count and i < n. No output
// overlaps in or another output.
void add_scaled_each(double* const* outs, const double* gains, std::size_t count, const float* in, std::size_t n);

// The output limiter: every sample within -1..1; NaN, a corrupt value,
// becomes 0 (silence), never full-scale vibration.
void limit(double* samples, std::size_t n);

// Linear interpolation of in at the positions t + k x step, k < n, written
// to out[k]. A position counts as its whole index from `tolerance` below
// it. Every position read must have its index and the next inside in; the
// first position may be negative by up to the tolerance. in's size and n
// are below 2^31.
void interpolate(const float* in, double t, double step, double tolerance, float* out, std::size_t n);

} // namespace qnc::kernels
