#pragma once

#include <array>
#include <cstddef>

// Geometry of the built-in vest: a vertical capsule of radius 0.12 m whose
// straight part runs from y = -H to y = +H, closed by two hemispherical caps.
// Frame: y up, x front to back, z left to right; metres. This is the one
// source of these numbers: the engine's capsule layout and the legacy
// back-end's actuator table are both built from it.
namespace qnc::capsule {

inline constexpr std::size_t kActuatorCount = 20;

// Half-length of the straight part: the float 0.09 widened to double,
// deliberately not 0.09 exactly. All capsule geometry uses this value.
inline constexpr double kHalfLength = static_cast<double>(0.09f);
static_assert(kHalfLength == 0.09000000357627869);

// Actuator i at (x, y, z). Eight on the straight part at +-30 degrees from the
// x axis (1, 2, 6, 7, 8, 10, 13, 14), four on the straight part on the z axis
// (4, 11, 18, 19), eight on the caps at y = +-0.18 at +-45 and +-135 degrees
// (0, 3, 5, 9, 12, 15, 16, 17). The order is the vest's channel order.
inline constexpr std::array<std::array<double, 3>, kActuatorCount> kPositions = {{
    {0.0561, -0.18, -0.0561},
    {0.1039, -0.06, -0.06},
    {0.1039, 0.06, -0.06},
    {-0.0561, -0.18, -0.0561},
    {0.0, 0.06, -0.12},
    {-0.0561, 0.18, -0.0561},
    {-0.1039, 0.06, -0.06},
    {-0.1039, -0.06, -0.06},
    {-0.1039, -0.06, 0.06},
    {-0.0561, 0.18, 0.0561},
    {0.1039, -0.06, 0.06},
    {0.0, 0.06, 0.12},
    {-0.0561, -0.18, 0.0561},
    {-0.1039, 0.06, 0.06},
    {0.1039, 0.06, 0.06},
    {0.0561, -0.18, 0.0561},
    {0.0561, 0.18, -0.0561},
    {0.0561, 0.18, 0.0561},
    {0.0, -0.06, 0.12},
    {0.0, -0.06, -0.12},
}};

} // namespace qnc::capsule
