// The engine facade: id tables, configuration, rendering, mixing, limiting,
// pause and automatic deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quenra-core/src/log.h"
#include "quenra-core/src/quenra_core.h"
#include "quenra-core/src/result.h"
#include "support/PatternDocuments.h"

using PatternDocuments::Sample;

namespace {

// Collects the text of every message logged at warning level or above; SetUp empties it, so each
// test compares only what its own calls logged.
std::vector<std::string> g_warnings;

// Installed as the engine's log callback; the middle argument is ignored and messages below
// qnc::log::kWarning are dropped.
void capture(int level, const char*, const char* message)
{
    if (level >= qnc::log::kWarning)
        g_warnings.push_back(message);
}

class QuenraCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_warnings.clear();
        qnc::set_log_callback(&capture);
    }
    // Removes the callback, so nothing logs into g_warnings between tests.
    void TearDown() override { qnc::set_log_callback(nullptr); }

    // A sine felt everywhere, cropped past its fade-in, repeated without end.
    static std::string endlessSine()
    {
        Sample s;
        s.startCrop = 0.1;
        s.repeatCount = 0;
        return PatternDocuments::pattern({s});
    }

    // Sum of squares: zero exactly when every sample is zero, so the tests use it to tell silence
    // from anything felt.
    static double energy(const std::vector<double>& buffer)
    {
        double sum = 0;
        for (double v : buffer)
            sum += v * v;
        return sum;
    }

    // Shared by every engine a test builds; with it, an engine has 20 buffers, one per actuator,
    // as Configuration checks.
    qnc::Layout layout;
};

} // namespace

TEST_F(QuenraCoreTest, PatternIds)
{
    // Sample rate 1000 Hz and buffers of 100 samples, as the fade test's arithmetic shows.
    qnc::QuenraCore engine(layout, 1000, 100);
    const std::string text = endlessSine();
    EXPECT_EQ(engine.pattern_load_from_kvx(text, -1), 0);
    EXPECT_EQ(engine.pattern_load_from_kvx(text, -1), 1);
    // An explicit id is taken as given, and the automatic id then continues past it, giving 6
    // rather than 2.
    EXPECT_EQ(engine.pattern_load_from_kvx(text, 5), 5);
    EXPECT_EQ(engine.pattern_load_from_kvx(text, -1), 6);
    EXPECT_EQ(engine.pattern_load_from_kvx(text, 5), qnc::eCoreInstanceAllocated);
    // Any negative id other than -1 is refused.
    EXPECT_EQ(engine.pattern_load_from_kvx(text, -7), qnc::eCoreInvalidArgument);
    EXPECT_EQ(engine.pattern_load_from_kvx("{bad", -7), qnc::eCoreInvalidKvx); // validation first
    EXPECT_TRUE(engine.pattern_is_allocated(5));
    EXPECT_EQ(engine.pattern_unload(5), 0);
    EXPECT_FALSE(engine.pattern_is_allocated(5));

    qnc::QuenraCore fresh(layout, 1000, 100);
    EXPECT_EQ(fresh.pattern_reserve_id_range(10), 10);
    // An explicit id below the reserved range is still accepted, while the automatic id starts at
    // the reservation, 10.
    EXPECT_EQ(fresh.pattern_load_from_kvx(text, 0), 0);
    EXPECT_EQ(fresh.pattern_load_from_kvx(text, -1), 10);
    // Recomputes the automatic id as one past the highest loaded id: 11 with 0 and 10 loaded, 1
    // once only 0 is left, so the reservation is forgotten.
    EXPECT_EQ(fresh.pattern_reset_auto_id(), 11);
    fresh.pattern_unload(10);
    EXPECT_EQ(fresh.pattern_reset_auto_id(), 1);
}

TEST_F(QuenraCoreTest, SequenceIdsAndUnknownIds)
{
    qnc::QuenraCore engine(layout, 1000, 100);
    // The pattern is checked before the id: pattern 3 is not loaded, so the bad id -5 is never
    // reported.
    EXPECT_EQ(engine.sequence_new(3, false, -5), qnc::eCorePatternNotAllocated);
    const int pattern = engine.pattern_load_from_kvx(endlessSine(), -1);
    EXPECT_EQ(engine.sequence_new(pattern, false, -5), qnc::eCoreInvalidArgument);
    EXPECT_EQ(engine.sequence_new(pattern, false, 4), 4);
    EXPECT_EQ(engine.sequence_new(pattern, false, -1), 5);
    EXPECT_EQ(engine.sequence_new(pattern, false, 4), qnc::eCoreInstanceAllocated);
    EXPECT_EQ(engine.sequence_get_pattern(4), pattern);

    // Dropped so the comparison below sees only the warnings from the calls on the unknown id 99.
    g_warnings.clear();
    EXPECT_EQ(engine.sequence_play(99, 0, 0), qnc::eCoreSequenceNotAllocated);
    EXPECT_EQ(engine.sequence_stop(99, 0), qnc::eCoreSequenceNotAllocated);
    engine.property_volume_set(99, 0.5);
    EXPECT_EQ(engine.property_volume_get(99), 0.0);
    EXPECT_EQ(engine.sequence_get_pattern(99), qnc::eCoreSequenceNotAllocated);
    EXPECT_EQ(engine.sequence_state(99), 0);
    engine.property_spatial_transform(99).setTranslation(0, 1, 0); // harmless for an unknown id
    // Seven calls on id 99 log five identical warnings, so two of them return quietly.
    EXPECT_EQ(g_warnings, std::vector<std::string>(5, "entry not allocated (map::at)"));
}

// A play built away from the engine and adopted renders as one made by
// sequence_new; adopting takes its id, and a taken id is refused.
TEST_F(QuenraCoreTest, AdoptedSequencesPlayAsMadeOnes)
{
    qnc::QuenraCore made(layout, 2000, 20);
    qnc::QuenraCore adopted(layout, 2000, 20);
    const int pattern = made.pattern_load_from_kvx(endlessSine(), -1);
    ASSERT_EQ(adopted.pattern_load_from_kvx(endlessSine(), -1), pattern);
    // The id one past the loaded pattern has no model, so a null model marks an unknown pattern.
    EXPECT_EQ(adopted.pattern_play_model(pattern + 1).model, nullptr);

    // Id 3 with the same flag, volume and play call as the adopted sequence, so the two engines
    // must render identically.
    const int id = made.sequence_new(pattern, true, 3);
    made.property_volume_set(id, 0.5);
    ASSERT_EQ(made.sequence_play(id, 0.01, 0), 0);

    const auto model = adopted.pattern_play_model(pattern);
    ASSERT_NE(model.model, nullptr);
    // Built from the adopting engine's own model and boost, then given the same volume and play
    // call as the made one before it is handed over.
    qnc::Sequence sequence(pattern, true, *model.model, model.boost);
    sequence.property_volume_set(0.5);
    ASSERT_EQ(sequence.play(0.01, 0), 0);
    EXPECT_EQ(adopted.sequence_adopt(qnc::QuenraCore::sequence_node(3, std::move(sequence))), 3);
    // Adopting id 3 moves the automatic sequence id past it.
    EXPECT_EQ(adopted.sequence_next_auto_id(), 4);
    qnc::Sequence again(pattern, true, *model.model, model.boost);
    // A copy is used here because the original was moved into the engine; it is refused since id 3
    // is now taken.
    EXPECT_EQ(adopted.sequence_adopt(qnc::QuenraCore::sequence_node(3, again)), qnc::eCoreInstanceAllocated);
    EXPECT_EQ(adopted.sequence_adopt(qnc::QuenraCore::sequence_node(-2, again)), qnc::eCoreInvalidArgument);
    // An empty node is refused like a negative id.
    EXPECT_EQ(adopted.sequence_adopt({}), qnc::eCoreInvalidArgument);

    double felt = 0;
    for (int block = 0; block < 10; ++block) {
        made.compute();
        adopted.compute();
        // Every block must match exactly, and the summed energy below rules out two silent engines
        // agreeing.
        EXPECT_EQ(adopted.buffers(), made.buffers()) << "block " << block;
        felt += energy(adopted.buffers()[0]);
    }
    EXPECT_GT(felt, 0.0);
}

TEST_F(QuenraCoreTest, Configuration)
{
    qnc::QuenraCore engine(layout, 1000, 100);
    ASSERT_EQ(engine.buffers().size(), 20u);
    // Zero is replaced by 1 with a warning, and every actuator buffer is resized to match.
    engine.config_buffer_size_set(0);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"invalid buffer size (set to 1 instead)"});
    for (const auto& buffer : engine.buffers())
        EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(engine.config_buffer_size_get(), 1u);

    g_warnings.clear();
    // A negative rate is rejected with a warning and the previous 1000 Hz is kept.
    engine.config_sample_rate_set(-1);
    EXPECT_EQ(g_warnings, std::vector<std::string>{"invalid sample rate: -1.000000"});
    EXPECT_EQ(engine.config_sample_rate_get(), 1000.0);
    EXPECT_EQ(std::string(qnc::version_string()), "0.1.9");
}

TEST_F(QuenraCoreTest, FadeOutLengthFollowsTheSampleRate)
{
    qnc::QuenraCore engine(layout, 48000, 100);
    const int id = engine.sequence_new(engine.pattern_load_from_kvx(endlessSine(), -1), false, -1);
    ASSERT_EQ(engine.sequence_play(id, 0, 0), 0);
    // One block is rendered first so the stop meets a sequence already playing.
    engine.compute();
    ASSERT_EQ(engine.sequence_stop(id, 0.01), 0); // 480 samples
    // Four blocks cover the first 400 of the 480 fade samples, so the sequence still reports state
    // 2 after each.
    for (int i = 0; i < 4; ++i) {
        engine.compute();
        EXPECT_EQ(engine.sequence_state(id), 2) << i;
    }
    engine.compute(); // samples 400-499: the fade ends at 480
    EXPECT_EQ(engine.sequence_state(id), 3);
    const auto& last = engine.buffers()[0];
    // 480 - 400 = 80 samples of the last block still carry the fading signal; the 20 after it are
    // silent.
    EXPECT_GT(energy(std::vector<double>(last.begin(), last.begin() + 80)), 0.0);
    EXPECT_EQ(energy(std::vector<double>(last.begin() + 80, last.end())), 0.0);
}

TEST_F(QuenraCoreTest, MixIsLimitedToPlusMinusOne)
{
    qnc::QuenraCore engine(layout, 2000, 200);
    const int pattern = engine.pattern_load_from_kvx(endlessSine(), -1);
    // Eight loud copies of the same sine sum far past 1, so the limiter must act.
    for (int i = 0; i < 8; ++i) {
        const int id = engine.sequence_new(pattern, false, -1);
        engine.property_volume_set(id, 2.5);
        engine.sequence_play(id, 0, 0);
    }
    engine.compute();
    bool clipped = false;
    for (const auto& buffer : engine.buffers()) {
        for (double v : buffer) {
            ASSERT_LE(std::abs(v), 1.0);
            // Requires some sample to sit exactly at the limit, proving the mix was clipped rather
            // than merely quiet.
            clipped |= std::abs(v) == 1.0;
        }
    }
    EXPECT_TRUE(clipped);
}

// A corrupt value in the mix is silence, never full-scale vibration: an
// infinite volume times the zero weights of the other actuators is NaN.
TEST_F(QuenraCoreTest, ACorruptSampleIsSilenceNotFullScale)
{
    qnc::QuenraCore engine(layout, 2000, 200);
    Sample s;
    s.startCrop = 0.1;
    s.repeatCount = 0;
    // Only actuator 4 gets a weight, so every other actuator's product is infinity times zero.
    s.weights.assign(20, 0.0);
    s.weights[4] = 100.0;
    const int id = engine.sequence_new(engine.pattern_load_from_kvx(PatternDocuments::pattern({s}), -1), false, -1);
    engine.property_volume_set(id, std::numeric_limits<double>::infinity());
    engine.sequence_play(id, 0, 0);
    engine.compute();
    for (std::size_t a = 0; a < engine.buffers().size(); ++a) {
        for (double v : engine.buffers()[a]) {
            ASSERT_FALSE(std::isnan(v)) << "actuator " << a;
            // Besides having no NaN, the unweighted actuators must be exactly silent.
            if (a != 4) {
                ASSERT_EQ(v, 0.0) << "actuator " << a;
            }
        }
    }
    EXPECT_GT(energy(engine.buffers()[4]), 0.0) << "the played actuator is still felt, at full scale";
}

TEST_F(QuenraCoreTest, PauseHoldsEverySequenceWhereItIs)
{
    // Two engines set up identically; steady renders the reference blocks for actuator 3.
    qnc::QuenraCore paused(layout, 1000, 50), steady(layout, 1000, 50);
    for (auto* engine : {&paused, &steady}) {
        const int id = engine->sequence_new(engine->pattern_load_from_kvx(endlessSine(), -1), false, -1);
        engine->sequence_play(id, 0, 0);
    }
    std::vector<std::vector<double>> expected;
    for (int i = 0; i < 6; ++i) {
        steady.compute();
        expected.push_back(steady.buffers()[3]);
    }
    paused.compute();
    EXPECT_EQ(paused.buffers()[3], expected[0]);
    // Three paused blocks must be silent, and afterwards paused must resume at expected[1], the
    // block after the one rendered before pausing, so pausing did not move any sequence on.
    paused.set_pause(true);
    for (int i = 0; i < 3; ++i) {
        paused.compute();
        EXPECT_EQ(energy(paused.buffers()[3]), 0.0);
    }
    paused.set_pause(false);
    for (int i = 1; i < 6; ++i) {
        paused.compute();
        EXPECT_EQ(paused.buffers()[3], expected[i]) << i;
    }
}

TEST_F(QuenraCoreTest, FinishedSequencesAreRemovedOnlyWithAutoDelete)
{
    qnc::QuenraCore engine(layout, 1000, 100);
    Sample once; // 0.38 s of sine: ends during the fourth buffer
    const int pattern = engine.pattern_load_from_kvx(PatternDocuments::pattern({once}), -1);
    // Only the second flag differs: kept has no automatic deletion, removed has it, and
    // neverPlayed has it but is never played.
    const int kept = engine.sequence_new(pattern, false, -1);
    const int removed = engine.sequence_new(pattern, true, -1);
    const int neverPlayed = engine.sequence_new(pattern, true, -1);
    engine.sequence_play(kept, 0, 0);
    engine.sequence_play(removed, 0, 0);
    // At 1000 Hz and 100 samples per block, the first three blocks cover 300 samples, before the
    // 380-sample sine ends.
    for (int i = 0; i < 3; ++i) {
        engine.compute();
        EXPECT_EQ(engine.sequence_state(removed), 1);
    }
    engine.compute();
    // State 0, as for an unknown id: the auto-deleting sequence was removed after finishing.
    EXPECT_EQ(engine.sequence_state(removed), 0);
    EXPECT_EQ(engine.sequence_state(kept), 3);
    // An auto-deleting sequence that never played reports state 3 and stays allocated.
    EXPECT_EQ(engine.sequence_state(neverPlayed), 3);
}

TEST_F(QuenraCoreTest, CountlessPlaysOfAnEmptySampleRenderAtOnce)
{
    // Cropped past the signal's end, the sample plays nothing, without
    // delays, 2^32 - 1 times: the buffers are silent, and computed at once
    // rather than after every one of those plays.
    Sample empty;
    empty.startCrop = 1.0;
    empty.repeatCount = 4294967295u;
    qnc::QuenraCore engine(layout, 1000, 100);
    const int id = engine.sequence_new(engine.pattern_load_from_kvx(PatternDocuments::pattern({empty}), -1), false, -1);
    ASSERT_EQ(engine.sequence_play(id, 0, 0), 0);
    // Three blocks must come back silent; a render that went through each of the plays would not
    // finish in reasonable time.
    for (int i = 0; i < 3; ++i) {
        engine.compute();
        EXPECT_EQ(energy(engine.buffers()[0]), 0.0) << i;
    }
}

TEST_F(QuenraCoreTest, UnloadingAPatternLeavesItsSequencesPlaying)
{
    qnc::QuenraCore engine(layout, 1000, 100);
    const int pattern = engine.pattern_load_from_kvx(endlessSine(), -1);
    const int id = engine.sequence_new(pattern, false, -1);
    engine.sequence_play(id, 0, 0);
    // Unloading succeeds while a sequence still uses the pattern, which keeps playing in state 1
    // and is still felt.
    EXPECT_EQ(engine.pattern_unload(pattern), 0);
    engine.compute();
    EXPECT_GT(energy(engine.buffers()[0]), 0.0);
    EXPECT_EQ(engine.sequence_state(id), 1);
}

TEST_F(QuenraCoreTest, CopiesPlayIndependentlyAndMovesEmptyTheSource)
{
    qnc::QuenraCore engine(layout, 1000, 100);
    const int id = engine.sequence_new(engine.pattern_load_from_kvx(endlessSine(), -1), false, -1);
    engine.sequence_play(id, 0, 0);
    engine.compute();
    // Copied after one block, so both engines hold the same play position and the next blocks must
    // match.
    qnc::QuenraCore copy = engine;
    engine.compute();
    copy.compute();
    EXPECT_EQ(copy.buffers(), engine.buffers());
    copy.property_volume_set(id, 0.0);
    // Changing the copy's volume leaves the original at its default of 1.0.
    EXPECT_EQ(engine.property_volume_get(id), 1.0);

    qnc::QuenraCore moved = std::move(copy);
    EXPECT_TRUE(moved.pattern_is_allocated(0));
    EXPECT_EQ(moved.sequence_state(id), 1);
    // The moved-from engine keeps no pattern, reports state 0 for the sequence and holds no
    // buffers.
    EXPECT_FALSE(copy.pattern_is_allocated(0)); // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(copy.sequence_state(id), 0);
    EXPECT_TRUE(copy.buffers().empty());
}
