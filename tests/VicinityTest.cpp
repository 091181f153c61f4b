/*
 * Checks the fast Gaussian weight distribution and the vicinity shapes that weigh the 20 actuators
 * of a capsule layout. The distribution tests recompute expected weights in the same
 * single-precision steps, so exact equality holds on the rising edge, flat top and falling edge.
 * The vicinity tests place a sphere or ellipsoid at an actuator's position, weigh it through a
 * fixture that writes into the middle column of a wider matrix, and compare which actuators pass
 * one half under orientations, mirror additions and transforms. A CountingCapsule layout is read
 * after weighing to show which transforms use the layout, and a JSON test checks that documents
 * are read in single precision.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <set>

#include <nlohmann/json.hpp>

#include "quenra-core/src/ivicinity.h"
#include "quenra-core/src/layout_korvane_capsule.h"
#include "quenra-core/src/result.h"
#include "quenra-core/src/spatial_transform.h"
#include "quenra-core/src/vicinity_weights.h"
#include "quenra-core/src/wd_fast_gaussian.h"
#include "support/CountingCapsule.h"

namespace {

using Eigen::Quaterniond;
using Eigen::Vector3d;
using Eigen::VectorXd;
using qnc::IVicinity;
using qnc::IWeightDistribution;
using qnc::SpatialTransform;
using qnc::WDFastGaussian;

constexpr double kPi = std::numbers::pi;

// The falling edge of the spheres' distribution (flat to 0.6, zero at 1.0)
// at a normalised distance v, with the bounds and the sixth of the amplitude
// in single precision.
double sphereEdge(double v, float amplitude = 1.0f)
{
    // The span is subtracted in float, as the distribution does, so 1.0f - 0.6f is not exactly
    // 0.4. The polynomial divided by 6 is 1 - f + f²/2 - f³/6, the first four terms of the series
    // for e^-f; at v = 0.6, f = 0 gives the full amplitude, and just below 1.0, f ≈ 1.5945 gives
    // about 0.001.
    const double k2 = 0.5 * std::pow(1.7858 / static_cast<double>(1.0f - 0.6f), 2);
    const double f = k2 * std::pow(v - static_cast<double>(0.6f), 2);
    return static_cast<double>(0.16666667f * amplitude) * (6 - f * (6 - f * (3 - f)));
}

Vector3d position(int actuator)
{
    // Built once and shared by every call; each column of getPositions is one actuator.
    static const qnc::LayoutKorvaneCapsule capsule;
    return capsule.getPositions().col(actuator);
}

std::shared_ptr<IVicinity> sphere(const Vector3d& centre, double radius = 0.1,
                                  const Quaterniond& orientation = Quaterniond::Identity())
{
    // The radius is put on all three scale axes, which makes the ellipsoid a sphere.
    return IVicinity::make(IVicinity::Sphere, centre, orientation, Vector3d::Constant(radius));
}

// The actuators whose weight is above one half.
std::set<int> lit(const VectorXd& weights)
{
    // Strictly above one half, so an actuator on an edge at exactly 0.5 is not lit.
    std::set<int> result;
    for (int i = 0; i < weights.size(); ++i)
        if (weights[i] > 0.5)
            result.insert(i);
    return result;
}

class VicinityTest : public ::testing::Test {
protected:
    // Computes into the middle column of a wider matrix and checks that the
    // columns around it are left alone.
    VectorXd weigh(IVicinity& vicinity, const SpatialTransform& transform = {})
    {
        // The -7 fill marks cells the vicinity must not touch; 20 rows, one per actuator.
        Eigen::MatrixXd out = Eigen::MatrixXd::Constant(20, 3, -7.0);
        vicinity.compute(m_layout, transform, out, 1);
        EXPECT_TRUE((out.col(0).array() == -7.0).all());
        EXPECT_TRUE((out.col(2).array() == -7.0).all());
        return out.col(1);
    }

    // One object under two pointer types: the layout for compute, the concrete type for reading
    // its calls() and step counts.
    std::shared_ptr<CountingCapsule> m_capsule = std::make_shared<CountingCapsule>();
    std::shared_ptr<qnc::ILayout> m_layout = m_capsule;
};

} // namespace

TEST(WeightDistributionTest, FastGaussianEdges)
{
    // Zero below 0.1, rising to the flat top at 0.3, flat to 0.6, falling to zero at 1.0.
    const WDFastGaussian gaussian(1.0f, 0.1f, 0.3f, 0.6f, 1.0f, "test");
    // The rising edge mirrors the falling one, measured inward from 0.3 over the 0.2 span; at v =
    // 0.2 it is halfway down.
    const double k1 = 0.5 * std::pow(1.7858 / static_cast<double>(0.3f - 0.1f), 2);
    const double f1 = k1 * std::pow(0.2 - static_cast<double>(0.3f), 2);
    const double rising = static_cast<double>(0.16666667f) * (6 - f1 * (6 - f1 * (3 - f1)));
    struct Case {
        double v;
        double weight;
    };
    // Outside the bounds the weight is 0, at 1.0 included, and a NaN distance also gives 0.
    const Case cases[] = {
        {0.05, 0.0},  {0.2, rising},        {0.31, 1.0}, {0.45, 1.0},
        {0.8, sphereEdge(0.8)},             {1.0, 0.0}, {5.0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    VectorXd values(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        values[static_cast<Eigen::Index>(i)] = cases[i].v;
    gaussian.compute(values);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_DOUBLE_EQ(values[static_cast<Eigen::Index>(i)], cases[i].weight) << "v = " << cases[i].v;

    // Each edge comes down to about 0.1 % of the amplitude at its outer bound.
    EXPECT_NEAR(gaussian.weight(std::nextafter(1.0, 0.0)), 0.001, 0.0005);
    // Both edges stop near 0.001 at their outer bound and drop to 0 only beyond it, a cut rather
    // than a smooth fall.
    EXPECT_NEAR(gaussian.weight(static_cast<double>(0.1f)), 0.001, 0.0005);
}

TEST(WeightDistributionTest, AmplitudeIsClamped)
{
    // The flat top is 0.6 wide and has no rising edge, so any v up to 0.6 reads the amplitude
    // itself.
    WDFastGaussian gaussian(1.0f, 0.0f, 0.0f, 0.6f, 1.0f, "test");
    struct Case {
        float set;
        float stored;
    };
    // The amplitude is clamped to 0..100 (150 stores 100, -1 stores 0), and the falling edge
    // scales with the stored value.
    for (const Case c : {Case{150.0f, 100.0f}, Case{-1.0f, 0.0f}, Case{0.5f, 0.5f}, Case{100.0f, 100.0f}}) {
        gaussian.setAmplitude(c.set);
        EXPECT_EQ(gaussian.getAmplitude(), c.stored) << c.set;
        EXPECT_EQ(gaussian.weight(0.3), c.stored) << c.set;
        EXPECT_DOUBLE_EQ(gaussian.weight(0.8), sphereEdge(0.8, c.stored)) << c.set;
    }
}

TEST(WeightDistributionTest, NoRisingEdgeWhenBoundsMeet)
{
    WDFastGaussian gaussian(2.0f, 0.0f, 0.0f, 0.0f, 0.0f, "test");
    // With the rising bounds equal the span is zero; its coefficient is set to 0, and from 0.2 up
    // the weight is the flat amplitude 2.
    gaussian.setSpanBounds(0.2f, 0.2f, 0.6f, 1.0f);
    EXPECT_EQ(gaussian.risingCoefficient(), 0.0);
    EXPECT_EQ(gaussian.weight(0.1), 0.0);
    EXPECT_EQ(gaussian.weight(static_cast<double>(0.2f)), 2.0);
    EXPECT_EQ(gaussian.weight(0.5), 2.0);
}

TEST(WeightDistributionTest, ReplacingADistribution)
{
    const auto current =
        IWeightDistribution::setWeightDistribution(IWeightDistribution::FastGaussian, 3.0f, 0.1f, 0.2f, 0.7f, 0.9f,
                                                   "named");
    // Without forcing, an existing distribution of the asked type is returned as it is.
    EXPECT_EQ(IWeightDistribution::setWeightDistribution(IWeightDistribution::FastGaussian, current, false), current);

    // Forcing builds a new object that copies amplitude, name and the four bounds.
    const auto forced = IWeightDistribution::setWeightDistribution(IWeightDistribution::FastGaussian, current, true);
    ASSERT_NE(forced, current);
    float a, b, c, d;
    forced->getSpanBounds(a, b, c, d);
    EXPECT_EQ(forced->getAmplitude(), 3.0f);
    EXPECT_EQ(forced->getName(), "named");
    EXPECT_EQ((std::array{a, b, c, d}), (std::array{0.1f, 0.2f, 0.7f, 0.9f}));

    // From nothing, the defaults are amplitude 1, an empty name and all bounds 0.
    const auto fresh = IWeightDistribution::setWeightDistribution(IWeightDistribution::FastGaussian, nullptr, false);
    ASSERT_NE(fresh, nullptr);
    fresh->getSpanBounds(a, b, c, d);
    EXPECT_EQ(fresh->getAmplitude(), 1.0f);
    EXPECT_EQ(fresh->getName(), "");
    EXPECT_EQ((std::array{a, b, c, d}), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(VicinityTest, SphereWeightsFallWithDistance)
{
    // Centred on actuator 4: every other actuator is at least 1.2 radii away.
    VectorXd expected = VectorXd::Zero(20);
    // Centred on actuator 4, so its normalised distance is 0 and its weight the full amplitude.
    expected[4] = 1.0;
    EXPECT_EQ(weigh(*sphere(position(4))), expected);

    // 0.08 below actuator 4 (normalised distance 0.8) and 0.04 above
    // actuator 19 (0.4, on the flat top).
    const VectorXd weights = weigh(*sphere(position(4) - Vector3d(0, 0.08, 0)));
    // 0.08 over a radius of 0.1 is a normalised distance of 0.8, on the falling edge.
    EXPECT_NEAR(weights[4], sphereEdge(0.8), 1e-12);
    EXPECT_EQ(weights[19], 1.0);
    EXPECT_EQ((weights.array() > 0).count(), 2); // every other actuator is beyond the surface
}

TEST_F(VicinityTest, OrientationTurnsTheEllipsoid)
{
    // An ellipsoid long along its own x, reaching from its centre to
    // actuator 2 when its x axis points along (1, 0, -1): a turn of pi/4
    // about y. Turned the other way it misses.
    const Vector3d centre = position(2) - Vector3d(0.1, 0.0, -0.1);
    const Vector3d scale(0.3, 0.05, 0.05);
    // Long axis 0.3 against 0.05 across: turned along (1, 0, -1) it reaches actuator 2 about 0.14
    // away, turned across it misses.
    const Quaterniond along(Eigen::AngleAxisd(kPi / 4, Vector3d::UnitY()));
    const Quaterniond across(Eigen::AngleAxisd(-kPi / 4, Vector3d::UnitY()));
    EXPECT_EQ(weigh(*IVicinity::make(IVicinity::Sphere, centre, along, scale))[2], 1.0);
    EXPECT_EQ(weigh(*IVicinity::make(IVicinity::Sphere, centre, across, scale))[2], 0.0);

    // A zero quaternion has no inverse and leaves the frame as it is.
    const Quaterniond zero(0, 0, 0, 0);
    EXPECT_EQ(lit(weigh(*sphere(position(4), 0.1, zero))), (std::set<int>{4}));
}

TEST_F(VicinityTest, MirrorAdditionTakesTheLarger)
{
    SpatialTransform transform;
    transform.setXAddition(true);
    EXPECT_EQ(lit(weigh(*sphere(position(2)))), (std::set<int>{2}));
    // The X addition adds a mirror image, which lights actuator 6 as well as 2.
    EXPECT_EQ(lit(weigh(*sphere(position(2)), transform)), (std::set<int>{2, 6}));

    // Actuator 4 lies inside both the sphere and its mirror image: it takes
    // the larger weight, not the sum.
    const VectorXd weights = weigh(*sphere(position(4) + Vector3d(0.02, 0, 0)), transform);
    // 0.02 off centre keeps actuator 4 inside both images; the larger weight is 1.0, where a sum
    // would exceed it.
    EXPECT_EQ(weights[4], 1.0);
}

TEST_F(VicinityTest, AllAdditionsGiveEightImages)
{
    SpatialTransform transform;
    transform.setYAddition(true);
    transform.setZAddition(true);
    // Y and Z additions give four images, lighting four actuators; adding X doubles them to eight.
    EXPECT_EQ(lit(weigh(*sphere(position(2)), transform)), (std::set<int>{1, 2, 10, 14}));
    transform.setXAddition(true);
    const VectorXd weights = weigh(*sphere(position(2)), transform);
    EXPECT_EQ(lit(weights), (std::set<int>{1, 2, 6, 7, 8, 10, 13, 14}));
    // Overlapping images still peak at 1.0, again the larger rather than the sum.
    EXPECT_EQ(weights.maxCoeff(), 1.0);
}

TEST_F(VicinityTest, TransformMovesTheCentreOverTheSurface)
{
    struct Case {
        const char* name;
        int from;
        Vector3d translation;
        Vector3d angles;
        int to;
    };
    // Heading is the second angle, tilt the third and height the y translation; x and z
    // translation and the first angle leave the sphere where it is.
    const Case cases[] = {
        {"heading pi: front left to front right", 4, {0, 0, 0}, {0, kPi, 0}, 11},
        {"tilt pi: upper front to lower back", 2, {0, 0, 0}, {0, 0, kPi}, 7},
        {"height up", 19, {0, 0.12, 0}, {0, 0, 0}, 4},
        {"height down", 4, {0, -0.12, 0}, {0, 0, 0}, 19},
        {"translation x and z are not the height", 19, {0.12, 0, 0.12}, {0, 0, 0}, 19},
        {"rotation angle x is not read", 4, {0, 0, 0}, {1.0, 0, 0}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialTransform transform;
        transform.setTranslation(c.translation.x(), c.translation.y(), c.translation.z());
        transform.setRotationAngles(c.angles.x(), c.angles.y(), c.angles.z());
        const VectorXd weights = weigh(*sphere(position(c.from)), transform);
        EXPECT_EQ(lit(weights), (std::set<int>{c.to}));
        // After a turn by pi the position carries rounding, so the weight is near 1 rather than
        // equal.
        EXPECT_NEAR(weights[c.to], 1.0, 1e-12);
    }
}

TEST_F(VicinityTest, ZeroTransformAsksNothingOfTheLayout)
{
    SpatialTransform transform;
    weigh(*sphere(position(4)), transform);
    // A zero transform asks nothing of the layout.
    EXPECT_EQ(m_capsule->calls(), 0);

    transform.setTranslation(0, 0.01, 0);
    transform.setRotationAngles(0, 0.2, 0.3);
    transform.setZAddition(true);
    weigh(*sphere(position(4)), transform);
    // Tilt, turn and slide once for each of the two images.
    EXPECT_EQ(m_capsule->tilts, 2);
    EXPECT_EQ(m_capsule->rotations, 2);
    EXPECT_EQ(m_capsule->translations, 2);
}

TEST_F(VicinityTest, PredefinedWeightsIgnoreTheTransform)
{
    // A Weights vicinity ignores centre, orientation and scale, so zeros will do; the cast reaches
    // setPredefinedWeights.
    auto vicinity = std::static_pointer_cast<qnc::VicinityWeights>(
        IVicinity::make(IVicinity::Weights, Vector3d::Zero(), Quaterniond::Identity(), Vector3d::Zero()));
    ASSERT_NE(vicinity, nullptr);
    vicinity->setPredefinedWeights(Eigen::Vector3d(0.25, 0.5, 1.0));

    SpatialTransform transform;
    transform.setTranslation(0, 0.1, 0);
    transform.setRotationAngles(0, 1, 1);
    transform.setXAddition(true);
    VectorXd expected = VectorXd::Zero(20);
    expected.head(3) << 0.25, 0.5, 1.0;
    // Three weights set, the other 17 zero, with or without a transform and with no layout calls.
    EXPECT_EQ(weigh(*vicinity), expected); // the rest of the list is 0
    EXPECT_EQ(weigh(*vicinity, transform), expected);
    EXPECT_EQ(m_capsule->calls(), 0);

    // A longer list than the layout fills only the layout's actuators.
    vicinity->setPredefinedWeights(VectorXd::Constant(25, 0.5));
    // 25 weights for a 20-actuator layout: the last five are not used.
    EXPECT_EQ(weigh(*vicinity), VectorXd::Constant(20, 0.5));
}

TEST_F(VicinityTest, DistributionIndexIsChecked)
{
    auto vicinity = sphere(position(4));
    // The sphere has one distribution, at index 0; indices 1 and -1 are rejected and the rejected
    // call leaves the weight at 1.0.
    EXPECT_EQ(vicinity->setWDAmplitude(1, 0.5f), qnc::eCoreInvalidArgument);
    EXPECT_EQ(vicinity->checkIndex(-1), qnc::eCoreInvalidArgument);
    EXPECT_EQ(weigh(*vicinity)[4], 1.0);
    EXPECT_EQ(vicinity->setWDAmplitude(0, 0.5f), 0);
    // Index 0 accepted: the flat top now weighs 0.5.
    EXPECT_EQ(weigh(*vicinity)[4], 0.5);

    const auto weights = IVicinity::make(IVicinity::Weights, Vector3d::Zero(), Quaterniond::Identity(), Vector3d::Zero());
    // A Weights vicinity has no distribution, so even index 0 is rejected; an unknown type makes
    // nullptr.
    EXPECT_EQ(weights->checkIndex(0), qnc::eCoreInvalidArgument);
    EXPECT_EQ(IVicinity::make(static_cast<IVicinity::Type>(5), Vector3d::Zero(), Quaterniond::Identity(),
                              Vector3d::Zero()),
              nullptr);
}

TEST_F(VicinityTest, ReadsADocumentInSinglePrecision)
{
    // Orientation is listed w first, and an amplitude of 50 in the document becomes 0.5.
    const auto object = nlohmann::json::parse(R"({"position": [0.1, 0.06, -0.12], "orientation": [0.5, 0.1, 0.2, 0.3],
                                                  "scale": [0.1, 0.1, 0.1], "amplitude": 50})");
    const auto vicinity = IVicinity::makeFromJson(object);
    EXPECT_EQ(vicinity->getType(), IVicinity::Sphere);
    // 0.1 read through a float becomes 0.10000000149011612, not the double 0.1.
    EXPECT_EQ(vicinity->getCentre().x(), 0.10000000149011612);
    EXPECT_EQ(vicinity->getCentre(), Eigen::Vector3f(0.1f, 0.06f, -0.12f).cast<double>());
    // w first in the document; not normalised.
    EXPECT_EQ(vicinity->getOrientation().w(), 0.5);
    EXPECT_EQ(vicinity->getOrientation().x(), static_cast<double>(0.1f));
    EXPECT_EQ(vicinity->getOrientation().z(), static_cast<double>(0.3f));
    EXPECT_EQ(vicinity->getScale().x(), static_cast<double>(0.1f));
    EXPECT_EQ(vicinity->getWeightDistributions().at(0)->getAmplitude(), 0.5f);

    // Dirty from construction until the first compute.
    EXPECT_TRUE(vicinity->isDirty());
    weigh(*vicinity);
    EXPECT_FALSE(vicinity->isDirty());

    auto bad = object;
    bad["scale"][1] = "wide";
    // A string where a number is expected throws nlohmann's type_error.
    EXPECT_THROW(IVicinity::makeFromJson(bad), nlohmann::json::type_error);
}
