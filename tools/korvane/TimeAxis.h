#pragma once

#include <string>
#include <vector>

#include "tools/korvane/PixelFont.h"
#include "tools/korvane/RgbImage.h"

// A time axis in seconds under a plot of width pixel columns from left:
// ticks at a round step (1, 2 or 5 times a power of ten), the first at 0
// and the last at or before the end, each with its value, and the axis's
// name, "time (s)", centred below them.
class TimeAxis {
public:
    // From the top of the axis: the ticks (4 pixels) and their values hang
    // from it, and the name stands this much lower.
    static constexpr int kNameOffset = 6 + PixelFont::kGlyphHeight + 5;

    // What an axis of no length shows: only the value 0 at the left end, or
    // a tick there too.
    enum class AtZeroLength { ValueOnly, Tick };

    struct Tick {
        int x;             // the pixel column
        std::string value; // as drawn, with as many decimals as the step needs
    };

    // At most maxSteps steps between the ticks.
    TimeAxis(double duration, int left, int width, int maxSteps, AtZeroLength atZeroLength);

    // The ticks, such as for gridlines behind the plots; without any on an
    // axis of no length that shows its value only.
    const std::vector<Tick>& ticks() const { return m_ticks; }

    // The ticks and their values from top down, and the axis's name below.
    void draw(RgbImage& image, int top) const;

private:
    int m_left;
    int m_width;
    std::vector<Tick> m_ticks;
};
