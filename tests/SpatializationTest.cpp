/*
 * Exercises the spatial transform and the spatialization that turns JSON key frames into one gain
 * per actuator of a layout at a given time. The helpers build key frames of two kinds: direct
 * per-actuator percents, or sphere vicinities whose weights depend on the layout and transform.
 * The tests cover interpolation, the repeat period, rewinding with reset, and the size of the
 * gains. They also show that cached vicinity weights are recomputed only after reset, a dirty
 * transform, a changed layout or a new actuator count.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quenra-core/src/layout.h"
#include "quenra-core/src/spatial_transform.h"
#include "quenra-core/src/spatialization.h"
#include "support/CountingCapsule.h"

namespace {

using nlohmann::json;

// Percents go to actuators by index; any actuator past the end of the list gets 0.
json weightsFrame(double timestamp, std::vector<double> percents)
{
    return {{"timestamp", timestamp}, {"weights", percents}};
}

// Amplitude is a percent, so 50 yields a peak gain of 0.5; the 0.1 scale keeps a sphere's weight
// on the actuator it sits on.
json sphereAt(std::vector<double> centre, double amplitude = 100)
{
    return {{"position", centre}, {"orientation", {1, 0, 0, 0}}, {"scale", {0.1, 0.1, 0.1}}, {"amplitude", amplitude}};
}

// The repeat flag is written as a JSON boolean because a number is rejected (see
// RepeatFlagMustBeABoolean).
json sample(std::vector<json> keyframes, bool repeat = false)
{
    return {{"spatKeyframes", keyframes}, {"repeatSpat", repeat}};
}

// A percent as the key frames read it: divided by 100 in single precision.
double gain(float percent)
{
    // Dividing in float before widening reproduces the rounding of the stored weight, so 10 %
    // compares exactly instead of against 0.1.
    return static_cast<double>(percent / 100.0f);
}

// Every actuator but `actuator` is at the offset.
void expectOnly(const Eigen::VectorXd& gains, int actuator, double value, double offset)
{
    for (int i = 0; i < gains.size(); ++i)
        EXPECT_NEAR(gains[i], i == actuator ? value + offset : offset, 1e-12) << "actuator " << i;
}

} // namespace

// A fresh transform is dirty, holds zero translation and rotation, and has every inversion and
// addition flag clear.
TEST(SpatialTransformTest, EverySetterMarksItDirty)
{
    qnc::SpatialTransform transform;
    EXPECT_TRUE(transform.isDirty());
    double x = 1, y = 1, z = 1;
    transform.getTranslation(x, y, z);
    EXPECT_EQ((std::array{x, y, z}), (std::array{0.0, 0.0, 0.0}));
    transform.getRotationAngles(x, y, z);
    EXPECT_EQ((std::array{x, y, z}), (std::array{0.0, 0.0, 0.0}));
    EXPECT_FALSE(transform.getXInversion() || transform.getYInversion() || transform.getZInversion() ||
                 transform.getXAddition() || transform.getYAddition() || transform.getZAddition());

    // Each setter, with the value the field already holds.
    const std::function<void(qnc::SpatialTransform&)> setters[] = {
        [](auto& t) { t.setTranslation(0, 0, 0); },  [](auto& t) { t.setRotationAngles(0, 0, 0); },
        [](auto& t) { t.setXInversion(false); },     [](auto& t) { t.setYInversion(false); },
        [](auto& t) { t.setZInversion(false); },     [](auto& t) { t.setXAddition(false); },
        [](auto& t) { t.setYAddition(false); },      [](auto& t) { t.setZAddition(false); },
    };
    // Clearing the flag before each call checks each setter on its own, with no carry-over from
    // the previous one.
    for (std::size_t i = 0; i < std::size(setters); ++i) {
        transform.setDirty(false);
        setters[i](transform);
        EXPECT_TRUE(transform.isDirty()) << "setter " << i;
    }

    transform.setDirty(false);
    // Copying carries the dirty flag along with the values, both clear and set.
    qnc::SpatialTransform copy = transform;
    EXPECT_FALSE(copy.isDirty());
    transform.setTranslation(0, 0.1, 0);
    copy = transform;
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.getY(), 0.1);
}

// The key frame's own time, 0.5, plays no part: its weights hold before it and long after. The
// offset, 0.2 here, is added to every actuator, listed or not.
TEST(SpatializationTest, OneKeyFrameHoldsAtEveryTime)
{
    qnc::Spatialization spatialization(sample({weightsFrame(0.5, {10, 0, 50})}));
    const qnc::Layout layout;
    const qnc::SpatialTransform transform;
    for (double time : {0.0, 3.0, 100.0}) {
        EXPECT_EQ(spatialization.compute(layout, transform, time, 0.2), 0);
        const auto& gains = spatialization.gains();
        // A default layout has 20 actuators.
        ASSERT_EQ(gains.size(), 20);
        EXPECT_DOUBLE_EQ(gains[0], gain(10) + 0.2);
        EXPECT_DOUBLE_EQ(gains[1], 0.2);
        EXPECT_DOUBLE_EQ(gains[2], gain(50) + 0.2);
        EXPECT_DOUBLE_EQ(gains[19], 0.2); // beyond the list: 0
    }
}

// Actuator 3 ramps from 1 at time 0 to 0 at time 1; every other actuator stays at the 0.1 offset.
TEST(SpatializationTest, InterpolatesAlongTheTimeline)
{
    struct Step {
        double time;
        double actuator3;
    };
    struct Case {
        bool repeat;
        std::vector<Step> steps;
    };
    // With repeat, time is taken modulo the period 1, so 2.5 becomes 0.5 and gives 1 - 0.5 = 0.5,
    // and 1.0 becomes 0 and gives 1.0. Without repeat, the last key frame holds from 1.0 on.
    const Case cases[] = {
        {false, {{0.25, 0.75}, {0.5, 0.5}, {1.0, 0.0}, {1.25, 0.0}, {7.0, 0.0}}},
        // The period is the last key frame's time; a new pass restarts from
        // key frame 0 without blending back.
        {true, {{0.25, 0.75}, {1.0, 1.0}, {1.25, 0.75}, {2.5, 0.5}, {3.75, 0.25}}},
    };
    const qnc::Layout layout;
    qnc::SpatialTransform transform;
    for (const auto& c : cases) {
        qnc::Spatialization spatialization(
            sample({weightsFrame(0, {0, 0, 0, 100}), weightsFrame(1, {0, 0, 0, 0})}, c.repeat));
        for (const auto& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << ", time " << step.time);
            spatialization.compute(layout, transform, step.time, 0.1);
            expectOnly(spatialization.gains(), 3, step.actuator3, 0.1);
            // Cleaning the transform after each step, as a rendered block does, keeps the runs
            // from depending on a transform that stays dirty.
            transform.setDirty(false);
        }
    }
}

// At 0.2 the first key frame, timed 0.5, holds at 1.0. At 1.0, halfway between 0.5 and 1.5, the
// weight is 0.5.
TEST(SpatializationTest, FirstKeyFrameHoldsBeforeItsTime)
{
    qnc::Spatialization spatialization(sample({weightsFrame(0.5, {100}), weightsFrame(1.5, {0})}));
    const qnc::Layout layout;
    const qnc::SpatialTransform transform;
    spatialization.compute(layout, transform, 0.2, 0.0);
    expectOnly(spatialization.gains(), 0, 1.0, 0.0);
    spatialization.compute(layout, transform, 1.0, 0.0);
    expectOnly(spatialization.gains(), 0, 0.5, 0.0);
}

// After reset an earlier time is found again. Without repeat, 0.25 after 1.5 gives 0.75. With the
// period of 2, 0.5 after 2.5 gives 0.5, between key frames 0 and 1.
TEST(SpatializationTest, ResetStartsTheTimelineAgain)
{
    struct Case {
        bool repeat;
        double before;
        double after;
        double expected;
    };
    // Key frames at 0, 1 and 2 with 100 %, 0 and 100 % on actuator 3.
    for (const Case c : {Case{false, 1.5, 0.25, 0.75}, Case{true, 2.5, 0.5, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "repeat " << c.repeat);
        qnc::Spatialization spatialization(
            sample({weightsFrame(0, {0, 0, 0, 100}), weightsFrame(1, {0}), weightsFrame(2, {0, 0, 0, 100})},
                   c.repeat));
        const qnc::Layout layout;
        const qnc::SpatialTransform transform;
        spatialization.compute(layout, transform, c.before, 0.0);
        spatialization.reset();
        spatialization.compute(layout, transform, c.after, 0.0);
        expectOnly(spatialization.gains(), 3, c.expected, 0.0);
    }
}

// Each block advances time by 0.1 and then clears both the transform's and the layout's change
// flags. The number of tilts therefore shows how many vicinities the block recomputed.
TEST(SpatializationTest, RecomputesOnlyWhenForcedOrDirty)
{
    // Every recomputation of a vicinity tilts its centre once.
    auto capsule = std::make_shared<CountingCapsule>();
    qnc::Layout layout(capsule);
    qnc::SpatialTransform transform;
    transform.setRotationAngles(0, 0, 0.3);
    qnc::Spatialization spatialization(sample({
        {{"timestamp", 0}, {"vicinities", {sphereAt({0.1039, 0.06, -0.06})}}},
        {{"timestamp", 1}, {"vicinities", {sphereAt({0.1039, -0.06, -0.06})}}},
    }));
    double time = 0.0;
    // One block as the sequence renders it: the transform is clean afterwards.
    auto block = [&] {
        const int before = capsule->tilts;
        time += 0.1;
        spatialization.compute(layout, transform, time, 0.0);
        transform.setDirty(false);
        layout.set_changed(false);
        return capsule->tilts - before;
    };

    EXPECT_EQ(block(), 2); // the first block: both key frames around the time
    EXPECT_EQ(block(), 0);
    transform.setRotationAngles(0, 0, 0.3); // the same value still counts as a change
    EXPECT_EQ(block(), 2);
    // With nothing changed, the cached weights are reused and no sphere is tilted.
    EXPECT_EQ(block(), 0);
    layout.set_changed(true);
    EXPECT_EQ(block(), 2);
    EXPECT_EQ(block(), 0);
    spatialization.reset();
    time = 0.0;
    // Reset forces the two key frames around the new time to be recomputed, even with both flags
    // clear.
    EXPECT_EQ(block(), 2);
    EXPECT_EQ(block(), 0);

    // The recomputed weights follow the new transform: tilted by pi, the
    // front upper sphere lands on the back lower actuator 7.
    transform.setRotationAngles(0, 0, 3.141592653589793);
    spatialization.reset();
    // Starting at -0.1 makes the block compute at time 0, exactly on the first key frame.
    time = -0.1;
    block();
    EXPECT_NEAR(spatialization.gains()[7], 1.0, 1e-6);
    EXPECT_NEAR(spatialization.gains()[2], 0.0, 1e-6);
}

// Two spheres share a centre with amplitudes 100 and 30, and a third at another height has
// amplitude 50. Per actuator the larger weight wins, so the gain is 1.0, not their sum.
TEST(SpatializationTest, KeyFrameTakesTheLargestOfItsVicinities)
{
    qnc::Spatialization spatialization(sample({{{"timestamp", 0},
                                                {"vicinities",
                                                 {sphereAt({0, 0.06, -0.12}), sphereAt({0, 0.06, 0.12}, 50),
                                                  sphereAt({0, 0.06, -0.12}, 30)}}}}));
    spatialization.compute(qnc::Layout(), qnc::SpatialTransform(), 0.0, 0.0);
    const auto& gains = spatialization.gains();
    EXPECT_NEAR(gains[4], 1.0, 1e-12);  // not 1.3
    EXPECT_NEAR(gains[11], 0.5, 1e-12);
    // An exact equality holds only if every other actuator is exactly 0.
    EXPECT_EQ(gains.sum(), gains[4] + gains[11]);
}

TEST(SpatializationTest, GainsFollowTheActuatorCount)
{
    qnc::Spatialization spatialization(sample({weightsFrame(0, {10, 20, 30, 40})}));
    qnc::SpatialTransform transform;
    spatialization.compute(qnc::Layout(), transform, 0.0, 0.0);
    // With the transform clean, only the change in actuator count can trigger the recomputation
    // checked next.
    transform.setDirty(false);
    EXPECT_EQ(spatialization.gains().size(), 20);

    // A new layout with fewer actuators and a clear changed flag: the cached
    // weights of the old size are not reused.
    qnc::Layout strip(qnc::Layout::Basic);
    ASSERT_EQ(strip.fill_layout_from_json(R"({"position": [[0, 0, 0], [0, 0.1, 0], [0, 0.2, 0]]})"), 0);
    strip.set_changed(false);
    // The three actuators take the first three percents; the third, 30 %, plus the 0.5 offset
    // gives 0.8.
    spatialization.compute(strip, transform, 0.1, 0.5);
    ASSERT_EQ(spatialization.gains().size(), 3);
    EXPECT_DOUBLE_EQ(spatialization.gains()[2], gain(30) + 0.5);

    qnc::Layout empty(qnc::Layout::Basic);
    ASSERT_EQ(empty.fill_layout_from_json(R"({"position": []})"), 0);
    // With no actuators the gains are empty; the offset has nothing to apply to.
    spatialization.compute(empty, transform, 0.2, 0.5);
    EXPECT_EQ(spatialization.gains().size(), 0);
}

TEST(SpatializationTest, RepeatFlagMustBeABoolean)
{
    auto effect = sample({weightsFrame(0, {100})});
    // A number in place of a boolean must make construction throw the JSON library's type error.
    effect["repeatSpat"] = 1;
    try {
        qnc::Spatialization spatialization(effect);
        // This line is reached only if the constructor accepted the number.
        FAIL() << "accepted a number";
    } catch (const json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("type must be boolean, but is number"), std::string::npos)
            << error.what();
    }
}
