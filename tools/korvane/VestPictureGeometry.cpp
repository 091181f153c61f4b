#include "tools/korvane/VestPictureGeometry.h"

#include <cmath>

#include "quenra-core/src/korvane_capsule_positions.h"
#include "tools/korvane/PictureTitle.h"
#include "tools/korvane/PixelFont.h"
#include "tools/korvane/TimeAxis.h"

namespace {

constexpr int kMargin = 16;
constexpr int kGlyph = PixelFont::kGlyphHeight;
constexpr int kPanelTop = PictureTitle::kTop + PictureTitle::kHeight + 14;
constexpr int kPanelWidth = (VestPictureGeometry::kWidth - 3 * kMargin) / 2;
constexpr int kTitleHeight = 2 * kGlyph; // a view's title
constexpr int kPanelHeight = 320;
constexpr int kStripTop = kPanelTop + kPanelHeight + 24;
constexpr int kStripLeft = 50;
constexpr int kRowHeight = 12;
constexpr int kStripHeight = static_cast<int>(qnc::capsule::kActuatorCount) * kRowHeight;
// Below the strip: ticks (4) and their values, then the axis name.
constexpr int kTimeAxisTop = kStripTop + kStripHeight + 1;
constexpr int kTimeAxisLabelTop = kTimeAxisTop + TimeAxis::kNameOffset;
constexpr int kLegendTop = kTimeAxisLabelTop + kGlyph + 12;
constexpr int kLegendHeight = 40;
static_assert(kLegendTop + kLegendHeight + 12 == VestPictureGeometry::kHeight);

// Capsule radius and half-length of its straight part, in metres.
constexpr double kRadius = 0.12;

int pixels(double metres)
{
    return static_cast<int>(std::lround(metres * VestPictureGeometry::kScale));
}

} // namespace

VestPictureGeometry::Rect VestPictureGeometry::title()
{
    return {kMargin, PictureTitle::kTop, kWidth - 2 * kMargin, PictureTitle::kHeight};
}

VestPictureGeometry::Rect VestPictureGeometry::panel(View view)
{
    const int x = view == View::Front ? kMargin : 2 * kMargin + kPanelWidth;
    return {x, kPanelTop, kPanelWidth, kPanelHeight};
}

VestPictureGeometry::Spot VestPictureGeometry::torsoCentre(View view)
{
    const Rect p = panel(view);
    const int top = p.y + kTitleHeight + 12;
    return {p.x + p.width / 2, top + torsoHalfHeight(), 0};
}

int VestPictureGeometry::torsoHalfWidth()
{
    return pixels(kRadius);
}

int VestPictureGeometry::torsoHalfHeight()
{
    return pixels(kRadius + qnc::capsule::kHalfLength);
}

bool VestPictureGeometry::isOnView(unsigned actuator, View view)
{
    if (actuator >= qnc::capsule::kActuatorCount)
        return false;
    // The side actuators sit at x = 0: on the edge of both views.
    constexpr double kSide = 1e-6;
    const double x = qnc::capsule::kPositions[actuator][0];
    return view == View::Front ? x > -kSide : x < kSide;
}

VestPictureGeometry::Spot VestPictureGeometry::spot(unsigned actuator, View view)
{
    if (actuator >= qnc::capsule::kActuatorCount)
        return {};
    const auto& p = qnc::capsule::kPositions[actuator];
    const Spot centre = torsoCentre(view);
    // Facing the wearer, their right (positive z) is on our left.
    const double across = view == View::Front ? -p[2] : p[2];
    return {centre.x + pixels(across), centre.y - pixels(p[1]), kSpotRadius};
}

std::vector<VestPictureGeometry::Spot> VestPictureGeometry::spots(unsigned actuator)
{
    std::vector<Spot> places;
    for (View view : {View::Front, View::Back})
        if (isOnView(actuator, view))
            places.push_back(spot(actuator, view));
    return places;
}

VestPictureGeometry::Rect VestPictureGeometry::strip()
{
    return {kStripLeft, kStripTop, kWidth - kMargin - kStripLeft, kStripHeight};
}

VestPictureGeometry::Rect VestPictureGeometry::stripRow(unsigned actuator)
{
    const Rect s = strip();
    // One pixel between rows keeps them apart.
    return {s.x, s.y + static_cast<int>(actuator) * kRowHeight, s.width, kRowHeight - 1};
}

int VestPictureGeometry::timeAxisY()
{
    return kTimeAxisTop;
}

VestPictureGeometry::Rect VestPictureGeometry::timeAxisLabel()
{
    const Rect s = strip();
    return {s.x, kTimeAxisLabelTop, s.width, kGlyph};
}

VestPictureGeometry::Rect VestPictureGeometry::legend()
{
    return {kMargin, kLegendTop, kWidth - 2 * kMargin, kLegendHeight};
}

VestPictureGeometry::Rect VestPictureGeometry::legendBar()
{
    // On the right of the box, with room below for the values and to the
    // right for the last one.
    constexpr int kBarWidth = 240;
    const Rect box = legend();
    return {box.x + box.width - 24 - kBarWidth, box.y + 9, kBarWidth, 10};
}
