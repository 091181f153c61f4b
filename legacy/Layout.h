#pragma once

#include <Eigen/Dense>

// The actuator table of the legacy back-end: the vest's 20 actuators, one
// column per actuator, rows x, y, z (y up, x front to back, z left to right;
// metres). Built from the same table as the engine's capsule layout.
class Layout {
public:
    static const Eigen::Matrix<double, 3, 20> actuatorsPositions;
};
