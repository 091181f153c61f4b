#pragma once

#include "tools/common/LevelScale.h"
#include "tools/korvane/EnergyTimeline.h"
#include "tools/korvane/PictureTitle.h"
#include "tools/korvane/RgbImage.h"

// Draws a render for a designer (layout in VestPictureGeometry): a title
// naming what was rendered, each actuator's level over time as a row of
// colour on a time axis, the vest from the front and the back with every
// actuator coloured by its highest level, and a legend of the colours.
// Levels are RMS over short windows (at least 20 ms), in dB against a
// full-scale sine, on a scale from -40 dB (dark) to 0 dB (light yellow).
class VestPicture {
public:
    static constexpr double kFloorDb = LevelScale::kFloorDb;
    static constexpr double kMinWindowSeconds = 0.02;

    // What the title says: the pattern file's name, the options it was
    // rendered with, and how it was rendered (such as the rate and length).
    using Title = PictureTitle;

    static RgbImage draw(const EnergyTimeline& timeline, const Title& title);

    // RMS to a position on the colour scale, 0 (at or below the floor) to 1 (0 dB).
    static double scalePosition(double rms);
    static RgbImage::Colour colour(double position);
};
