/*
 * Checks the quenra core's actuator layouts: the qnc::Layout wrapper and the ILayout::make
 * factory, and the twenty-actuator capsule table against the legacy ::Layout table. It also checks
 * loading positions from JSON into a basic layout, and the capsule's surface moves (vertical
 * translation, rotation about y, tilt about z) with the angle wrap they use. Positions are read as
 * columns of the layout's position matrix and compared within small tolerances through expectNear
 * and expectSameRotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "legacy/Layout.h"
#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/korvane_capsule_positions.h"
#include "quenra-core/src/layout.h"
#include "quenra-core/src/layout_korvane_capsule.h"
#include "quenra-core/src/result.h"

namespace {

using Eigen::Quaterniond;
using Eigen::Vector3d;
constexpr double kPi = std::numbers::pi;
// Must equal qnc::capsule::kHalfLength bit for bit, as the first test checks; in these tests the
// straight part of the capsule spans |y| <= kH.
constexpr double kH = 0.09000000357627869;

// Compares each coordinate on its own, within 1e-12 unless the caller passes a tolerance.
void expectNear(const Vector3d& actual, const Vector3d& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << actual.transpose();
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << actual.transpose();
    EXPECT_NEAR(actual.z(), expected.z(), tolerance) << actual.transpose();
}

void expectSameRotation(const Quaterniond& actual, const Quaterniond& expected)
{
    // angularDistance is zero for q and for -q, so quaternions of opposite sign count as the same
    // rotation.
    EXPECT_NEAR(actual.angularDistance(expected), 0.0, 1e-9)
        << actual.coeffs().transpose() << " vs " << expected.coeffs().transpose();
}

Vector3d actuator(const qnc::Layout& layout, int i)
{
    // Column i of the position matrix is actuator i, with x, y and z in rows 0 to 2.
    return layout.get_layout()->getPositions().col(i);
}

} // namespace

TEST(LayoutTest, CapsuleHasTheVestPositions)
{
    // A default-built Layout is the capsule.
    const qnc::Layout layout;
    EXPECT_EQ(layout.get_type(), qnc::Layout::Capsule);
    ASSERT_EQ(layout.get_actuator_count(), 20u);
    EXPECT_EQ(actuator(layout, 4), Vector3d(0.0, 0.06, -0.12));
    EXPECT_EQ(actuator(layout, 17), Vector3d(0.0561, 0.18, 0.0561));
    EXPECT_EQ(qnc::capsule::kHalfLength, kH);

    // Every actuator lies on the capsule of radius 0.12: at that distance
    // from the axis segment |y| <= H (to the rounding of the table's values).
    for (int i = 0; i < 20; ++i) {
        const Vector3d p = actuator(layout, i);
        // beyond is how far the point lies past the end of the straight part, 0 on it; together
        // with x and z it gives the distance to the axis segment. For actuator 17 at (0.0561,
        // 0.18, 0.0561), beyond is about 0.09 and the result about 0.11998, within 1e-3 of 0.12.
        const double beyond = std::max(std::abs(p.y()) - kH, 0.0);
        EXPECT_NEAR(std::hypot(p.x(), p.z(), beyond), 0.12, 1e-3) << "actuator " << i;
    }
}

TEST(LayoutTest, LegacyTableMatchesCapsule)
{
    const qnc::Layout capsule;
    const auto& positions = capsule.get_layout()->getPositions();
    // The legacy table must have as many columns and equal every entry exactly, not within a
    // tolerance.
    ASSERT_EQ(positions.cols(), ::Layout::actuatorsPositions.cols());
    for (int i = 0; i < 20; ++i)
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(::Layout::actuatorsPositions(row, i), positions(row, i)) << "actuator " << i << " row " << row;
    EXPECT_EQ(::Layout::actuatorsPositions(0, 1), 0.1039); // rows are x, y, z
    EXPECT_EQ(::Layout::actuatorsPositions(1, 1), -0.06);
}

TEST(LayoutTest, MakeChoosesTheType)
{
    EXPECT_EQ(qnc::ILayout::make(qnc::Layout::Basic)->getType(), qnc::Layout::Basic);
    EXPECT_EQ(qnc::ILayout::make(qnc::Layout::Capsule)->getType(), qnc::Layout::Capsule);
    // A type value outside the enumeration, such as 7, gives a capsule.
    EXPECT_EQ(qnc::ILayout::make(static_cast<qnc::Layout::Type>(7))->getType(), qnc::Layout::Capsule);

    const qnc::Layout basic(qnc::Layout::Basic);
    // The basic layout holds one actuator at the origin and starts unchanged.
    ASSERT_EQ(basic.get_actuator_count(), 1u);
    EXPECT_EQ(actuator(basic, 0), Vector3d::Zero());
    EXPECT_FALSE(basic.is_changed());
}

TEST(LayoutTest, DocumentLoadsIntoBasicLayout)
{
    qnc::Layout layout(qnc::Layout::Basic);
    // The load goes through layout but is checked through shared, so the copy must see both the
    // new positions and the changed flag.
    const qnc::Layout shared = layout; // copies share the layout object
    ASSERT_EQ(layout.fill_layout_from_json(R"({"name": "strip", "position": [[0.1, 0.0, -0.12], [0.1, 0.05, -0.12], [1, 2, 3]]})"),
              0);
    ASSERT_EQ(shared.get_actuator_count(), 3u);
    EXPECT_EQ(actuator(shared, 1), Vector3d(0.1, 0.05, -0.12));
    EXPECT_EQ(actuator(shared, 2), Vector3d(1, 2, 3));
    EXPECT_TRUE(shared.is_changed());

    layout.set_changed(false);
    // An empty position list is a valid load: it leaves no actuators and sets the changed flag
    // again.
    EXPECT_EQ(layout.fill_layout_from_json(R"({"position": []})"), 0);
    EXPECT_EQ(layout.get_actuator_count(), 0u);
    EXPECT_TRUE(layout.is_changed());
}

TEST(LayoutTest, MalformedDocumentChangesNothing)
{
    // Each document is refused as a whole: text that is not JSON, a top-level array, the wrong
    // key, positions in an object, a short row after two good ones, a row of four, rows as
    // objects, and coordinates given as a string, a bool or null.
    const char* const documents[] = {
        "not json",
        R"([[0, 0, 0]])",
        R"({"positions": [[0, 0, 0]]})",
        R"({"position": {"0": [0, 0, 0]}})",
        R"({"position": [[0, 0, 0], [1, 1, 1], [2, 2]]})",
        R"({"position": [[0, 0, 0, 0]]})",
        R"({"position": [{"x": 0, "y": 0, "z": 0}]})",
        R"({"position": [[0, "1", 0]]})",
        R"({"position": [[0, true, 0]]})",
        R"({"position": [[0, null, 0]]})",
    };
    qnc::Layout layout(qnc::Layout::Basic);
    ASSERT_EQ(layout.fill_layout_from_json(R"({"position": [[0.5, 0.25, 0.125], [1, 1, 1]]})"), 0);
    layout.set_changed(false);
    // After each refusal, the two earlier positions and the cleared changed flag must remain.
    for (const char* text : documents) {
        EXPECT_EQ(layout.fill_layout_from_json(text), qnc::eCoreInvalidLayout) << text;
        EXPECT_EQ(layout.get_actuator_count(), 2u) << text;
        EXPECT_EQ(actuator(layout, 0), Vector3d(0.5, 0.25, 0.125)) << text;
        EXPECT_FALSE(layout.is_changed()) << text;
    }
}

TEST(LayoutTest, CapsuleRefusesDocuments)
{
    qnc::Layout layout;
    const char* valid = R"({"position": [[0, 0, 0]]})";
    // The capsule refuses even a valid document, through the wrapper and through its layout object
    // alike, and keeps its twenty actuators and its type.
    EXPECT_EQ(layout.fill_layout_from_json(valid), qnc::eCoreInvalidOperation);
    EXPECT_EQ(layout.get_layout()->fillLayoutFromJson(valid), qnc::eCoreInvalidOperation);
    EXPECT_EQ(layout.get_actuator_count(), 20u);
    EXPECT_EQ(layout.get_type(), qnc::Layout::Capsule);
    EXPECT_FALSE(layout.is_changed());
}

TEST(LayoutTest, BasicLayoutHasNoSurface)
{
    const auto basic = qnc::ILayout::make(qnc::Layout::Basic);
    Vector3d p(0.1, 0.2, 0.3);
    Quaterniond q(0.5, 0.5, 0.5, 0.5);
    // On the basic layout, all three moves leave the point and the orientation as they were.
    basic->verticalTranslation(0.3, p);
    basic->verticalRotation(1.0, p, q);
    basic->tiltPosition(1.0, p, q);
    EXPECT_EQ(p, Vector3d(0.1, 0.2, 0.3));
    EXPECT_EQ(q.coeffs(), Quaterniond(0.5, 0.5, 0.5, 0.5).coeffs());
}

TEST(LayoutTest, CapsuleVerticalTranslation)
{
    struct Case {
        const char* name;
        Vector3d from;
        double dy;
        Vector3d to;
    };
    // capHeight is the depth z of a point on the upper cap at y 0.18, 0.12 from the cap's centre
    // (0, kH, 0): about 0.0794. lowCapRadius is the distance of (0.0561, -0.18, -0.0561) from the
    // lower centre, about 0.11998.
    const double capHeight = std::sqrt(0.12 * 0.12 - (0.18 - kH) * (0.18 - kH));
    const double lowCapRadius = std::sqrt(2 * 0.0561 * 0.0561 + (0.18 - kH) * (0.18 - kH));
    // In every case y gains dy and the point keeps its horizontal direction. Its horizontal radius
    // is set so that its distance to the nearest point of the axis segment is unchanged; past the
    // pole that radius is 0, giving (0, 0.38, 0).
    const Case cases[] = {
        {"on the axis only y moves", {0.0, 0.3, 0.0}, -0.5, {0.0, -0.2, 0.0}},
        {"along the straight part", {0.0, -0.06, -0.12}, 0.12, {0.0, 0.06, -0.12}},
        {"onto the upper cap", {0.0, 0.06, -0.12}, 0.12, {0.0, 0.18, -capHeight}},
        {"over the pole onto the axis", {0.0561, 0.18, 0.0561}, 0.2, {0.0, 0.38, 0.0}},
        {"from the lower cap to the straight part",
         {0.0561, -0.18, -0.0561},
         0.09,
         {lowCapRadius / std::sqrt(2.0), -0.09, -lowCapRadius / std::sqrt(2.0)}},
    };
    const qnc::LayoutKorvaneCapsule capsule;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3d p = c.from;
        capsule.verticalTranslation(c.dy, p);
        expectNear(p, c.to);
    }
}

TEST(LayoutTest, CapsuleVerticalRotation)
{
    const qnc::LayoutKorvaneCapsule capsule;
    Vector3d p(0.0, 0.06, -0.12);
    Quaterniond q = Quaterniond::Identity();
    // A quarter turn about y takes the point at z -0.12 to x -0.12 and sets the orientation to the
    // same turn.
    capsule.verticalRotation(kPi / 2, p, q);
    expectNear(p, Vector3d(-0.12, 0.06, 0.0));
    expectSameRotation(q, Quaterniond(Eigen::AngleAxisd(kPi / 2, Vector3d::UnitY())));

    // The turn is applied after the orientation already held.
    const Quaterniond held(Eigen::AngleAxisd(0.4, Vector3d::UnitX()));
    q = held;
    capsule.verticalRotation(0.7, p, q);
    // The new turn multiplies the held orientation from the left.
    expectSameRotation(q, Quaterniond(Eigen::AngleAxisd(0.7, Vector3d::UnitY())) * held);
}

TEST(LayoutTest, CapsuleTilt)
{
    struct Case {
        const char* name;
        Vector3d from;
        double angle;
        Vector3d to;
    };
    const double r = 0.12;
    // In these cases z is kept and the point moves in the xy plane to where the ray from the axis,
    // at its angle plus the tilt, meets the profile. For 2 pi + 0.1, the ray at 0.1 meets the
    // straight side x = r at y = r tan 0.1, about 0.012, inside |y| <= kH.
    const Case cases[] = {
        {"front to the top pole", {r, 0.0, 0.05}, kPi / 2, {0.0, kH + r, 0.05}},
        {"front to the bottom pole", {r, 0.0, 0.05}, -kPi / 2, {0.0, -kH - r, 0.05}},
        {"front to back", {r, 0.0, 0.05}, kPi, {-r, 0.0, 0.05}},
        {"a whole turn and a bit", {r, 0.0, 0.0}, 2 * kPi + 0.1, {r, r * std::tan(0.1), 0.0}},
        {"zero on the straight side", {0.1039, 0.06, -0.06}, 0.0, {0.1039, 0.06, -0.06}},
        {"front upper to back lower", {0.1039, 0.06, -0.06}, kPi, {-0.1039, -0.06, -0.06}},
        {"on the axis of the straight part", {0.0, 0.06, -0.12}, 0.7, {0.0, 0.06, -0.12}},
    };
    const qnc::LayoutKorvaneCapsule capsule;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3d p = c.from;
        Quaterniond q = Quaterniond::Identity();
        capsule.tiltPosition(c.angle, p, q);
        expectNear(p, c.to);
        // The orientation turns about z even when the point does not move.
        expectSameRotation(q, Quaterniond(Eigen::AngleAxisd(c.angle, Vector3d::UnitZ())));
    }
}

TEST(LayoutTest, TiltAngleWrapsInExtendedPrecision)
{
    using qnc::LayoutKorvaneCapsule;
    // Each value differs in its last bits from a wrap by 2 pi in double.
    EXPECT_EQ(LayoutKorvaneCapsule::wrapAngle(4.0), -2.2831853071795867);
    // The double-precision 4 - 2 kPi is a different value, so wrapAngle's result is not that
    // subtraction.
    EXPECT_NE(4.0 - 2 * kPi, -2.2831853071795867);
    EXPECT_EQ(LayoutKorvaneCapsule::wrapAngle(-4.0), 2.2831853071795867);
    // 10 needs two wraps of 2 pi to land between -pi and pi.
    EXPECT_EQ(LayoutKorvaneCapsule::wrapAngle(10.0), -2.5663706143591734);
    // pi as a double lies below the true pi: it is already in range.
    EXPECT_EQ(LayoutKorvaneCapsule::wrapAngle(kPi), kPi);
    EXPECT_EQ(LayoutKorvaneCapsule::wrapAngle(-kPi), -kPi);
}
