#include "tools/korvane/VestPictureGeometry.h"

#include <cmath>

#include "quenra-core/src/korvane_capsule_positions.h"

namespace {

constexpr int kMargin = 16;
constexpr int kPanelWidth = (VestPictureGeometry::kWidth - 3 * kMargin) / 2;
constexpr int kTitleHeight = 14; // the 7-pixel font at scale 2
constexpr int kPanelHeight = 320;
constexpr int kStripTop = kMargin + kPanelHeight + 24;
constexpr int kStripLeft = 50;
constexpr int kRowHeight = 12;

// Capsule radius and half-length of its straight part, in metres.
constexpr double kRadius = 0.12;

int pixels(double metres)
{
    return static_cast<int>(std::lround(metres * VestPictureGeometry::kScale));
}

} // namespace

VestPictureGeometry::Rect VestPictureGeometry::panel(View view)
{
    const int x = view == View::Front ? kMargin : 2 * kMargin + kPanelWidth;
    return {x, kMargin, kPanelWidth, kPanelHeight};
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
    return {kStripLeft, kStripTop, kWidth - kMargin - kStripLeft,
            static_cast<int>(qnc::capsule::kActuatorCount) * kRowHeight};
}

VestPictureGeometry::Rect VestPictureGeometry::stripRow(unsigned actuator)
{
    const Rect s = strip();
    // One pixel between rows keeps them apart.
    return {s.x, s.y + static_cast<int>(actuator) * kRowHeight, s.width, kRowHeight - 1};
}

int VestPictureGeometry::timeAxisY()
{
    const Rect s = strip();
    return s.y + s.height + 1;
}

VestPictureGeometry::Rect VestPictureGeometry::legendBar()
{
    constexpr int kBarWidth = 160;
    return {(kWidth - kBarWidth) / 2, timeAxisY() + 28, kBarWidth, 8};
}
