#pragma once

#include "tools/korvane/EnergyTimeline.h"
#include "tools/korvane/RgbImage.h"

// Draws a render for a designer (layout in VestPictureGeometry): each
// actuator's level over time as a row of colour, and the vest from the
// front and the back with every actuator coloured by its highest level.
// Levels are RMS over short windows (at least 20 ms), in dB against a
// full-scale sine, on a scale from -40 dB (dark) to 0 dB (light yellow).
class VestPicture {
public:
    static constexpr double kFloorDb = -40.0;
    static constexpr double kMinWindowSeconds = 0.02;

    static RgbImage draw(const EnergyTimeline& timeline);

    // RMS to a position on the colour scale, 0 (at or below the floor) to 1 (0 dB).
    static double scalePosition(double rms);
    static RgbImage::Colour colour(double position);
};
