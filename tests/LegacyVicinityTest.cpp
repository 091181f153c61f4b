/*
 * Checks that the legacy IVicinity sphere gives the same results as the qnc engine's sphere.
 * engineWeights runs the engine once over the capsule layout, with the mirror flags set on the
 * transform. legacyWeights runs the legacy sphere once for each mirror combination and keeps each
 * actuator's largest weight; the two must match exactly for 20 actuators. Further tests compare
 * the capsule's surface operations with legacy static ones, check amplitude clamping and
 * reporting, and check that a bad weight-distribution index is refused and logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "legacy/IVicinity.h"
#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/ivicinity.h"
#include "support/LogCapture.h"

namespace {

struct Geometry {
    Eigen::Vector3d centre;
    Eigen::Quaterniond orientation;
    Eigen::Vector3d scale;
};

// Angles and height are float so both back-ends start from the same single-precision values; the
// engine setters receive them widened to double.
struct Transform {
    float height = 0.0f;
    float heading = 0.0f;
    float tilt = 0.0f;
    bool addX = false;
    bool addY = false;
    bool addZ = false;
};

// One engine pass with the mirror flags carried by the transform; the 20x1 result matrix is
// flattened to its only column.
Eigen::VectorXd engineWeights(const Geometry& g, const Transform& t)
{
    auto vicinity = qnc::IVicinity::make(qnc::IVicinity::Sphere, g.centre, g.orientation, g.scale);
    qnc::SpatialTransform transform;
    transform.setTranslation(0.0, t.height, 0.0);
    transform.setRotationAngles(0.0, t.heading, t.tilt);
    transform.setXAddition(t.addX);
    transform.setYAddition(t.addY);
    transform.setZAddition(t.addZ);
    // Starts at -1, the same floor legacyWeights uses, so both outputs begin from identical
    // values.
    Eigen::MatrixXd out = Eigen::MatrixXd::Constant(20, 1, -1.0);
    vicinity->compute(qnc::ILayout::make(qnc::Layout::Capsule), transform, out, 0);
    return out.col(0);
}

// The legacy sphere, evaluated for each mirror combination the engine
// takes, each actuator keeping its largest weight.
Eigen::VectorXd legacyWeights(const Geometry& g, const Transform& t)
{
    auto vicinity = IVicinity::make(eVicinitySphere, g.centre, g.orientation, g.scale);
    Eigen::VectorXd largest = Eigen::VectorXd::Constant(20, -1.0);
    Eigen::VectorXd one(20);
    // Each set flag doubles the passes: no flags gives one unmirrored pass, and all three give 8
    // (x, y, z each 0 and 1).
    for (int x = 0; x <= (t.addX ? 1 : 0); ++x)
        for (int y = 0; y <= (t.addY ? 1 : 0); ++y)
            for (int z = 0; z <= (t.addZ ? 1 : 0); ++z) {
                vicinity->compute(t.height, t.heading, t.tilt, x != 0, y != 0, z != 0, one);
                largest = largest.cwiseMax(one);
            }
    return largest;
}

// Both back-ends move a sphere over the same capsule and measure it the
// same way: with the same geometry, the same transform values (single
// precision ones) and the same amplitude, every weight is the same to the
// last bit.
TEST(LegacyVicinity, GivesTheEngineSpheresWeights)
{
    const std::vector<Geometry> geometries = {
        {{0.0, -0.06, 0.12}, Eigen::Quaterniond::Identity(), {0.15, 0.15, 0.15}},
        {{0.09, 0.1, -0.05}, Eigen::Quaterniond(0.9, 0.1, -0.3, 0.2), {0.2, 0.1, 0.15}},
        {{-0.02, 0.2, 0.03}, Eigen::Quaterniond(0.5, 0.5, 0.5, -0.5), {0.3, 0.25, 0.12}},
    };
    // Designated initializers must keep the declaration order height, heading, tilt, addX, addY,
    // addZ; the last two entries make legacyWeights run 2 and 8 passes.
    const std::vector<Transform> transforms = {
        {},
        {.tilt = 0.4f},
        {.heading = -1.1f},
        {.height = 0.05f},
        {.height = -0.3f, .heading = 2.5f, .tilt = -0.7f},
        {.height = 0.02f, .heading = 0.6f, .tilt = 0.3f, .addX = true},
        {.height = 0.1f, .heading = -2.0f, .tilt = 1.2f, .addX = true, .addY = true, .addZ = true},
    };
    for (std::size_t g = 0; g < geometries.size(); ++g) {
        double total = 0.0;
        for (std::size_t t = 0; t < transforms.size(); ++t) {
            const Eigen::VectorXd engine = engineWeights(geometries[g], transforms[t]);
            const Eigen::VectorXd legacy = legacyWeights(geometries[g], transforms[t]);
            // Exact equality, not a tolerance, because both back-ends are expected to agree to the
            // last bit.
            for (Eigen::Index a = 0; a < 20; ++a)
                EXPECT_EQ(legacy[a], engine[a]) << "geometry " << g << ", transform " << t << ", actuator " << a;
            total += engine.sum();
        }
        // Not an empty comparison: each geometry touches the vest.
        EXPECT_GT(total, 0.5) << "geometry " << g;
    }
}

TEST(LegacyVicinity, SurfaceOperationsAreTheCapsules)
{
    const auto capsule = qnc::ILayout::make(qnc::Layout::Capsule);
    Eigen::Vector3d legacy(0.1039, 0.06, -0.06), engine = legacy;
    Eigen::Quaterniond legacyTurn = Eigen::Quaterniond::Identity(), engineTurn = legacyTurn;
    // Both sides apply tilt, then rotation, then translation, because each step works on the
    // position and turn left by the one before.
    IVicinity::tiltPosition(0.3f, legacy, legacyTurn);
    capsule->tiltPosition(0.3f, engine, engineTurn);
    IVicinity::verticalRotation(-0.8f, legacy, legacyTurn);
    capsule->verticalRotation(-0.8f, engine, engineTurn);
    IVicinity::verticalTranslation(0.2f, legacy);
    capsule->verticalTranslation(0.2f, engine);
    EXPECT_EQ(legacy, engine);
    // Compared through coeffs() because Eigen's quaternion has no operator==.
    EXPECT_EQ(legacyTurn.coeffs(), engineTurn.coeffs());
    EXPECT_NE(legacy, Eigen::Vector3d(0.1039, 0.06, -0.06));
}

TEST(LegacyVicinity, AmplitudeIsInPercentAndKeptWithinZeroToHundred)
{
    auto sphere = IVicinity::make(eVicinitySphere, Eigen::Vector3d(0.0, -0.06, 0.12), Eigen::Quaterniond::Identity(),
                                  Eigen::Vector3d(0.05, 0.05, 0.05));
    EXPECT_EQ(sphere->getType(), eVicinitySphere);
    std::string unit;
    ASSERT_EQ(sphere->getWDUnit(0, unit), 0);
    EXPECT_EQ(unit, "Normalized");
    float a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(sphere->getWDSpanBounds(0, a, b, c, d), 0);
    EXPECT_EQ(std::vector<float>({a, b, c, d}), std::vector<float>({0.0f, 0.0f, 0.6f, 1.0f}));

    Eigen::VectorXd weights(20);
    // Each pair is (value set, value read back): 80 is kept, 150 is clamped to 100 and -5 to 0.
    for (const auto& [set, kept] : std::vector<std::pair<float, float>>{{80, 80}, {150, 100}, {-5, 0}}) {
        ASSERT_EQ(sphere->setWDAmplitude(0, set), 0);
        float amplitude = -1;
        ASSERT_EQ(sphere->getWDAmplitude(0, amplitude), 0);
        EXPECT_EQ(amplitude, kept);
        sphere->compute(0, 0, 0, false, false, false, weights);
        // With zero height, heading and tilt, actuator 18 gets the amplitude itself, so the stored
        // percent value reaches the weights unchanged.
        EXPECT_EQ(weights[18], kept) << "the actuator under the centre takes the full amplitude";
    }
}

TEST(LegacyVicinity, WeightDistributionIndexIsChecked)
{
    // Installed before any call so that the error messages are caught; clear() at 140 leaves has()
    // seeing only the current index's message.
    LogCapture::install();
    // The inner sphere comes from a null source; forcing with true still builds a new one, which
    // has unit scale and amplitude 1.
    auto sphere = IVicinity::make(eVicinitySphere, IVicinity::make(eVicinitySphere, nullptr, false), true);
    EXPECT_EQ(sphere->getScale(), Eigen::Vector3d::Ones());
    float amplitude = 7;
    // Both sides of the only valid index, 0.
    for (int index : {-1, 1}) {
        LogCapture::clear();
        EXPECT_EQ(sphere->setWDAmplitude(index, 50), -2);
        EXPECT_EQ(sphere->getWDAmplitude(index, amplitude), -2);
        EXPECT_TRUE(LogCapture::has("IV", "Invalid parameter (-2) -- The provided index does not correspond to a "
                                          "valid weight distribution."));
    }
    // A refused get leaves its output argument untouched.
    EXPECT_EQ(amplitude, 7);
    ASSERT_EQ(sphere->getWDAmplitude(0, amplitude), 0);
    EXPECT_EQ(amplitude, 1.0f);
    // The same sphere back unless forced.
    EXPECT_EQ(IVicinity::make(eVicinitySphere, sphere, false), sphere);
}

} // namespace
