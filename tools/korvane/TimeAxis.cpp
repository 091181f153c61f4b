/*
 * Builds labelled tick positions for a time span across a pixel width, then draws them as short
 * marks with centred text below into an RgbImage.
 */
#include "tools/korvane/TimeAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/korvane/PicturePalette.h"

namespace {

// The smallest of 1, 2 or 5 times a power of ten (1 ms at the least) that
// covers duration in at most maxSteps steps.
double tickStep(double duration, int maxSteps)
{
    // For duration 7.3 and maxSteps 10, every step from 0.001 up to 0.5 (14.6 steps) is too fine,
    // so 1 (7.3 steps) is returned.
    for (double step = 1e-3;; step *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (duration / (m * step) <= maxSteps)
                return m * step;
}

std::string seconds(double t, double step)
{
    // The number of decimals is just enough to show the step: 0.5 gives 1, 0.02 gives 2, and 1 or
    // more gives 0.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, t);
    return text;
}

} // namespace

TimeAxis::TimeAxis(double duration, int left, int width, int maxSteps, AtZeroLength atZeroLength)
    : m_left(left), m_width(width)
{
    if (duration > 0.0) {
        const double step = tickStep(duration, maxSteps);
        // The small tolerance keeps a tick that falls exactly at duration; t / duration * (width -
        // 1) puts that tick on the last pixel column.
        for (int k = 0; k * step <= duration * (1.0 + 1e-9); ++k) {
            const double t = k * step;
            m_ticks.push_back({left + static_cast<int>(std::lround(t / duration * (width - 1))), seconds(t, step)});
        }
    } else if (atZeroLength == AtZeroLength::Tick) {
        m_ticks.push_back({left, "0"});
    }
}

void TimeAxis::draw(RgbImage& image, int top) const
{
    const auto ink = PicturePalette::kInk;
    for (const Tick& tick : m_ticks) {
        image.fillRect(tick.x, top, 1, 4, ink);
        image.centredText(tick.x, top + 6, tick.value, ink);
    }
    if (m_ticks.empty()) // no length, and no tick for it
        image.centredText(m_left, top + 6, "0", ink);
    image.centredText(m_left + m_width / 2, top + kNameOffset, "time (s)", ink);
}
