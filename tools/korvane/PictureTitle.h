#pragma once

#include <string>

#include "tools/korvane/PixelFont.h"
#include "tools/korvane/RgbImage.h"

// The title band at the top of the tool's pictures: a name in large type,
// a line of settings under it, how the picture was made on the right (level
// with the foot of the name), and a rule below the band. Characters the
// font cannot draw become '?'; text too long for its place is cut short
// with "...".
class PictureTitle {
public:
    static constexpr int kTop = 12;
    // A line at scale 2 over a line at scale 1, tails included.
    static constexpr int kHeight =
        2 * (PixelFont::kGlyphHeight + PixelFont::kMaxDrop) + 4 + PixelFont::kGlyphHeight + PixelFont::kMaxDrop;

    std::string name;     // large, top left
    std::string settings; // below it
    std::string render;   // top right, such as the length and the rates

    // Draws the band from kTop down, across width pixels from left. The
    // render text takes at most renderWidth of them, the name what is left.
    void draw(RgbImage& image, int left, int width, int renderWidth) const;
};
