#pragma once

#include "tools/korvane/RgbImage.h"

// The colours the tool's pictures and the documentation's share: light
// paper on a light grey page, dark ink, and pale rules and gridlines.
struct PicturePalette {
    static constexpr RgbImage::Colour kBackground{248, 248, 248};
    static constexpr RgbImage::Colour kPaper{255, 255, 255};
    static constexpr RgbImage::Colour kInk{60, 60, 60};
    static constexpr RgbImage::Colour kDarkInk{20, 20, 20};
    static constexpr RgbImage::Colour kRule{200, 200, 200};
    static constexpr RgbImage::Colour kGrid{232, 232, 232};
};
