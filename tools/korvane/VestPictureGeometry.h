#pragma once

#include <vector>

// Where things are in the picture that `korvane render` draws: a title, the
// vest seen from the front and from the back, each actuator a coloured spot,
// below them one row per actuator showing its level over time with a time
// axis, and at the bottom a legend of the colour scale.
//
// The views are drawn from the actuator positions of the built-in vest
// (frame: y up, x front to back with the front at positive x, z from the
// wearer's left to right): an actuator with x > 0 is on the front view, one
// with x < 0 on the back view, and the four side actuators (x = 0) on the
// edge of both. The front view is seen facing the wearer, so the wearer's
// left is on the right of it; the back view is seen from behind.
class VestPictureGeometry {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // A disc: centre and radius in pixels. Its number label covers the
    // middle 11 x 7 pixels; the rest of the disc is the actuator's colour.
    struct Spot {
        int x = 0, y = 0, radius = 0;
    };
    enum class View { Front, Back };

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 731;
    static constexpr int kSpotRadius = 13;
    // Pixels per metre of the vest views.
    static constexpr double kScale = 700.0;

    // The title band at the top: the pattern file's name, and below it the
    // options of the render.
    static Rect title();
    // The area of one view, its title included.
    static Rect panel(View view);
    // The centre of the torso outline in a view, and its half width and height.
    static Spot torsoCentre(View view);
    static int torsoHalfWidth();
    static int torsoHalfHeight();

    // Whether actuator is drawn on view, and where.
    static bool isOnView(unsigned actuator, View view);
    static Spot spot(unsigned actuator, View view);
    // Every place actuator is drawn (one, or two for a side actuator); empty
    // for an actuator the vest does not have.
    static std::vector<Spot> spots(unsigned actuator);

    // The whole level-over-time strip, and the row of one actuator in it
    // (actuator 0 at the top).
    static Rect strip();
    static Rect stripRow(unsigned actuator);
    // The top of the time axis, just below the strip: its ticks and their
    // values hang from it. Below them, the line that names the axis.
    static int timeAxisY();
    static Rect timeAxisLabel();
    // The legend box, and the colour scale in it (its left end the floor,
    // its right end full scale).
    static Rect legend();
    static Rect legendBar();
};
