/*
 * Keeps the linear fade's gain and its per-sample decay. apply_to_buf derives a buffer's ramp from
 * the gain without changing it, and decay(n) advances the gain afterwards.
 */
#include "quenra-core/src/fade_out.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qnc {

void FadeOut::reset(double decay)
{
    m_gain = 1.0;
    m_decay = std::max(decay, 0.0);
}

void FadeOut::overwrite_decay(double decay)
{
    m_decay = std::max(decay, 0.0);
}

void FadeOut::decay(std::size_t n)
{
    m_gain = std::max(m_gain - static_cast<double>(n) * m_decay, 0.0);
}

std::size_t FadeOut::sample_count() const
{
    // Gain 0.5 with decay 0.1 gives 5. With decay 0 the quotient is infinity, which saturates at
    // the maximum, or NaN when the gain is also 0, which fails the check and gives 0.
    const double samples = std::ceil(m_gain / m_decay);
    if (!(samples > 0.0))
        return 0;
    if (samples >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(samples);
}

void FadeOut::apply_to_buf(std::size_t offset, float* buffer, std::size_t n) const
{
    if (!is_enabled())
        return;
    double g = std::max(m_gain - static_cast<double>(offset) * m_decay, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] *= static_cast<float>(g);
        g = std::max(g - m_decay, 0.0);
    }
}

} // namespace qnc
