#include "quenra-core/src/kernels.h"

#include <cstdint>

namespace qnc::kernels {

// The variant is chosen by an ifunc resolver while the program is being
// relocated, before a sanitizer's runtime is up: under ThreadSanitizer that
// resolver crashes the program at its start. Sanitizer builds keep the
// baseline variant only.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QNC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QNC_VECTOR_CLONES
#endif

QNC_VECTOR_CLONES void add_scaled_each(double* const* outs, const double* gains, std::size_t count,
                                       const float* __restrict in, std::size_t n)
{
    for (std::size_t c = 0; c < count; ++c) {
        double* __restrict out = outs[c];
        const double gain = gains[c];
        for (std::size_t i = 0; i < n; ++i)
            out[i] += static_cast<double>(in[i]) * gain;
    }
}

QNC_VECTOR_CLONES void limit(double* __restrict samples, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const double s = samples[i];
        // Written without branches so that it vectorises; NaN fails both
        // comparisons of the first line and is caught by the last.
        double v = s > 1.0 ? 1.0 : s;
        v = v < -1.0 ? -1.0 : v;
        samples[i] = s == s ? v : 0.0;
    }
}

// Built without trapping maths (quenra-core/CMakeLists.txt), so that the
// conversions to an index may be vectorised; the results are the same.
QNC_VECTOR_CLONES void interpolate(const float* __restrict in, double t, double step, double tolerance,
                                   float* __restrict out, std::size_t n)
{
    // An int counter: its conversion to double vectorises, a size_t's does not.
    const auto count = static_cast<std::int32_t>(n);
    for (std::int32_t k = 0; k < count; ++k) {
        // Each position from the start and the step, not by adding the step
        // up, so the outputs do not depend on each other.
        const double position = t + static_cast<double>(k) * step;
        // Truncation is the floor here: position + tolerance is never negative.
        const auto index = static_cast<std::int32_t>(position + tolerance);
        const double fraction = position - static_cast<double>(index);
        const float f = static_cast<float>(fraction < 0.0 ? 0.0 : fraction);
        const float y0 = in[index];
        const float y1 = in[index + 1];
        out[k] = f * (y1 - y0) + y0;
    }
}

} // namespace qnc::kernels
