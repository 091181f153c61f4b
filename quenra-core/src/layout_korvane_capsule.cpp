#include "quenra-core/src/layout_korvane_capsule.h"

#include <cmath>
#include <numbers>

#include "quenra-core/src/korvane_capsule_positions.h"
#include "quenra-core/src/result.h"

namespace qnc {

namespace {

constexpr double kH = capsule::kHalfLength;
constexpr double kPi = std::numbers::pi;
constexpr long double kPiExtended = std::numbers::pi_v<long double>;

// The rotation of angle about the unit axis (ax, ay, az), composed after q.
void turn(double angle, double ax, double ay, double az, Eigen::Quaterniond& q)
{
    const double s = std::sin(angle / 2.0);
    const Eigen::Quaterniond r(std::cos(angle / 2.0), ax * s, ay * s, az * s);
    q = r * q;
}

} // namespace

LayoutKorvaneCapsule::LayoutKorvaneCapsule() : ILayout(Layout::Capsule)
{
    m_positions.resize(3, capsule::kActuatorCount);
    for (std::size_t i = 0; i < capsule::kActuatorCount; ++i) {
        const auto& p = capsule::kPositions[i];
        m_positions.col(static_cast<Eigen::Index>(i)) << p[0], p[1], p[2];
    }
}

int LayoutKorvaneCapsule::fillLayoutFromJson(const std::string&)
{
    return eCoreInvalidOperation;
}

void LayoutKorvaneCapsule::verticalTranslation(double dy, Eigen::Ref<Eigen::Vector3d> p) const
{
    const double x = p.x(), y = p.y(), z = p.z();
    const double r2 = x * x + z * z;
    const double moved = y + dy;
    if (r2 == 0.0) {
        p.y() = moved;
        return;
    }
    // Squared distance to the axis segment, before and after the move.
    double d2 = r2;
    if (y > kH)
        d2 = r2 + (y - kH) * (y - kH);
    else if (y < -kH)
        d2 = r2 + (y + kH) * (y + kH);
    double e2 = d2;
    if (moved > kH)
        e2 = d2 - (moved - kH) * (moved - kH);
    else if (moved < -kH)
        e2 = d2 - (moved + kH) * (moved + kH);
    // Negative past a pole: the point stops on the axis.
    const double e = e2 < 0.0 ? 0.0 : std::sqrt(e2);
    const double r = std::sqrt(r2);
    p.x() = x * e / r;
    p.z() = z * e / r;
    p.y() = moved;
}

void LayoutKorvaneCapsule::verticalRotation(double angle, Eigen::Ref<Eigen::Vector3d> p,
                                            Eigen::Quaterniond& orientation) const
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double x = p.x(), z = p.z();
    p.x() = x * c + z * s;
    p.z() = z * c - x * s;
    turn(angle, 0.0, 1.0, 0.0, orientation);
}

double LayoutKorvaneCapsule::wrapAngle(double angle)
{
    while (angle > kPiExtended)
        angle = static_cast<double>(angle - 2.0L * kPiExtended);
    while (angle < -kPiExtended)
        angle = static_cast<double>(angle + 2.0L * kPiExtended);
    return angle;
}

void LayoutKorvaneCapsule::tiltPosition(double angle, Eigen::Ref<Eigen::Vector3d> p,
                                        Eigen::Quaterniond& orientation) const
{
    turn(angle, 0.0, 0.0, 1.0, orientation);

    const double x = p.x(), y = p.y();
    // l: distance in the x-y plane to the axis segment, the radius of the
    // planar capsule outline the point travels along.
    double l;
    if (y > kH) {
        l = std::sqrt((y - kH) * (y - kH) + x * x);
    } else if (y < -kH) {
        l = std::sqrt((y + kH) * (y + kH) + x * x);
    } else {
        if (x == 0.0)
            return;
        l = std::abs(x);
    }
    // Polar angle of the corner where the straight side meets the cap.
    const double alpha = std::atan(kH / l);
    const double phi = wrapAngle(std::atan2(y, x) + angle);

    if (phi > kPi - alpha) { // left side, upper half
        p.y() = l * std::tan(kPi - phi);
        p.x() = -std::abs(x);
    } else if (phi > alpha) { // upper cap
        const double psi = (phi - alpha) * kPi / (kPi - 2.0 * alpha);
        p.x() = l * std::cos(psi);
        p.y() = kH + l * std::sin(psi);
    } else if (phi > -alpha) { // right side
        p.y() = l * std::tan(phi);
        p.x() = std::abs(x);
    } else if (phi > alpha - kPi) { // lower cap
        const double psi = (phi + alpha) * kPi / (kPi - 2.0 * alpha);
        p.x() = l * std::cos(psi);
        p.y() = l * std::sin(psi) - kH;
    } else { // left side, lower half
        p.y() = l * std::tan(kPi - phi);
        p.x() = -std::abs(x);
    }
}

} // namespace qnc
