#pragma once

#include "tools/korvane/AshTimeline.h"
#include "tools/korvane/PictureTitle.h"
#include "tools/korvane/RgbImage.h"

// Draws what `korvane ash` did to a sound, in strips one above the other on
// one time axis: the audio (its mono mix, as a min/max envelope per pixel
// column), the four band values the analysis found in each 20 ms chunk, and
// the haptic signal made of them. A title names the file, the preset and
// the rates.
class AshPicture {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 535;

    // The fill of each band's strip, in the token's order (rumble, kick,
    // snare, hats): each band has a colour no other part of the picture uses.
    static constexpr RgbImage::Colour kBandColours[AshTimeline::kBands] = {
        {111, 58, 160}, {196, 48, 72}, {224, 128, 16}, {22, 138, 150}};

    // The file's name, the settings (such as the preset) and the length
    // and rates; and the analysis rate: a band above half of it cannot be
    // heard, and its strip says so.
    struct Title : PictureTitle {
        long analysisRate = 0;
    };

    // The width in pixels of the strips: the columns of the timeline to draw.
    static int plotWidth();

    static RgbImage draw(const AshTimeline& timeline, const Title& title);
};
