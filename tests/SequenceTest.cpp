// Sequences and the pattern model they play, through the engine: start
// delays, seeking, stopping with a fade, repetitions, windows, envelopes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quenra-core/src/quenra_core.h"
#include "quenra-core/src/result.h"
#include "support/PatternDocuments.h"

using PatternDocuments::Sample;

namespace {

constexpr unsigned kVolcano = 96; // 32.8 s of signal: crops of it last as long as asked

// Plays a pattern on an engine at 1000 samples per second and records
// actuator 0, buffer by buffer.
class Player {
public:
    explicit Player(const std::string& pattern, std::size_t block = 100) : m_engine(m_layout, 1000, block)
    {
        m_id = m_engine.sequence_new(m_engine.pattern_load_from_kvx(pattern, -1), false, -1);
    }

    qnc::QuenraCore& engine() { return m_engine; }
    int id() const { return m_id; }

    // Renders until the sequence has ended or max samples were rendered.
    std::vector<double> run(std::size_t max)
    {
        std::vector<double> out;
        while (out.size() < max && m_engine.sequence_is_playing(m_id)) {
            m_engine.compute();
            out.insert(out.end(), m_engine.buffers()[0].begin(), m_engine.buffers()[0].end());
        }
        return out;
    }

private:
    qnc::Layout m_layout;
    qnc::QuenraCore m_engine;
    int m_id;
};

// '#' for each window of `size` samples that holds signal, '.' for silence.
std::string activity(const std::vector<double>& samples, std::size_t size = 50)
{
    std::string text;
    for (std::size_t i = 0; i < samples.size(); i += size) {
        double sum = 0;
        for (std::size_t j = i; j < std::min(samples.size(), i + size); ++j)
            sum += samples[j] * samples[j];
        text += sum > 1e-12 ? '#' : '.';
    }
    return text;
}

// The activity up to the last window with signal: a sequence whose content
// ends on a buffer boundary ends in the next, silent, buffer.
std::string until_end(std::string text)
{
    text.erase(text.find_last_not_of('.') + 1);
    return text;
}

std::string repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

Sample oneSecond()
{
    Sample s;
    s.signalIndex = kVolcano;
    s.startCrop = 5.0; // well inside the signal: no fade
    s.stopCrop = 6.0;
    return s;
}

} // namespace

TEST(Sequence, StartDelaysLeaveTheFirstSamplesUntouched)
{
    Sample s = oneSecond();
    Player later(PatternDocuments::pattern({s}));
    ASSERT_EQ(later.engine().sequence_play(later.id(), 0, 0.5), 0);
    const auto out = later.run(700);
    for (std::size_t i = 0; i < 500; ++i)
        ASSERT_EQ(out[i], 0.0) << i;
    EXPECT_NE(out[500], 0.0);

    Player soon(PatternDocuments::pattern({s}));
    soon.engine().sequence_play(soon.id(), 0, 0.0104); // round(10.4) samples
    const auto first = soon.run(100);
    for (std::size_t i = 0; i < 10; ++i)
        ASSERT_EQ(first[i], 0.0) << i;
    EXPECT_NE(first[10], 0.0);
}

TEST(Sequence, PlayStopAndPlayAgain)
{
    Player p(PatternDocuments::pattern({oneSecond()}));
    qnc::QuenraCore& engine = p.engine();
    EXPECT_EQ(engine.sequence_play(p.id(), -1, 0), qnc::eCoreInvalidArgument);
    EXPECT_EQ(engine.sequence_play(p.id(), 0, -1), qnc::eCoreInvalidArgument);
    EXPECT_EQ(engine.sequence_play(p.id(), 0, 0), 0);
    EXPECT_EQ(engine.sequence_play(p.id(), 0, 0), qnc::eCoreSequenceAlreadyPlaying);
    engine.compute();
    const auto firstBuffer = engine.buffers()[0];
    EXPECT_EQ(engine.sequence_stop(p.id(), 0), 0);
    EXPECT_EQ(engine.sequence_state(p.id()), 3);
    EXPECT_EQ(engine.sequence_play(p.id(), 0, 0), 0);
    engine.compute();
    EXPECT_EQ(engine.buffers()[0], firstBuffer) << "a new play starts again from play_at";
}

TEST(Sequence, StopFadesLinearlyAndASecondStopShortensTheFade)
{
    Sample endless = oneSecond();
    endless.repeatCount = 0;
    const std::string pattern = PatternDocuments::pattern({endless});
    Player reference(pattern), faded(pattern), hurried(pattern);
    for (Player* p : {&reference, &faded, &hurried})
        p->engine().sequence_play(p->id(), 0, 0);
    faded.engine().sequence_stop(faded.id(), 1.0);   // 1000 samples: decay 0.001
    hurried.engine().sequence_stop(hurried.id(), 1.0);

    const auto full = reference.run(1200);
    const auto fade = faded.run(1200);
    // The gain reaches 0 at sample 1000, a buffer boundary: the next buffer ends the sequence.
    ASSERT_EQ(fade.size(), 1100u);
    for (std::size_t k = 1000; k < fade.size(); ++k)
        ASSERT_NEAR(fade[k], 0.0, 1e-12) << k;
    for (std::size_t k : {1u, 250u, 500u, 999u}) {
        if (std::abs(full[k]) > 1e-3) {
            EXPECT_NEAR(fade[k] / full[k], 1.0 - 0.001 * static_cast<double>(k), 1e-5) << k;
        }
    }

    hurried.run(300); // gain 0.7 after three buffers
    hurried.engine().sequence_stop(hurried.id(), 0.01); // 1/100 per sample from 0.7: 70 more samples
    const auto rest = hurried.run(1000);
    EXPECT_EQ(rest.size(), 100u);
    for (std::size_t k = 70; k < rest.size(); ++k)
        ASSERT_NEAR(rest[k], 0.0, 1e-12) << k;
}

// A fade lasts the time asked even when the engine then renders at another
// rate: a stop made before a vest's first request is taken at the engine's
// first rate, and a stream may change its rate mid-fade.
TEST(Sequence, AFadeKeepsItsLengthInSecondsAcrossRateChanges)
{
    Sample endless = oneSecond();
    endless.repeatCount = 0;
    const std::string pattern = PatternDocuments::pattern({endless});
    // The index after the last sample with signal.
    auto heard = [](const std::vector<double>& samples) {
        std::size_t end = 0;
        for (std::size_t k = 0; k < samples.size(); ++k)
            if (std::abs(samples[k]) > 1e-9)
                end = k + 1;
        return end;
    };

    Player before(pattern);
    before.engine().sequence_play(before.id(), 0, 0);
    before.engine().sequence_stop(before.id(), 0.3); // asked at 1000 Hz
    before.engine().config_sample_rate_set(250.0);    // rendered at 250 Hz: 75 samples
    const auto first = before.run(10000);
    EXPECT_EQ(first.size(), 100u) << "one block, then the sequence ends";
    EXPECT_NEAR(static_cast<double>(heard(first)), 75.0, 1.0);

    Player during(pattern);
    during.engine().sequence_play(during.id(), 0, 0);
    during.engine().sequence_stop(during.id(), 0.3);
    const auto atFirstRate = during.run(100); // 0.1 s of the fade at 1000 Hz
    during.engine().config_sample_rate_set(500.0); // the other 0.2 s: 100 samples
    const auto rest = during.run(10000);
    EXPECT_NEAR(static_cast<double>(heard(atFirstRate)), 100.0, 1.0);
    EXPECT_NEAR(static_cast<double>(heard(rest)), 100.0, 1.0);
    EXPECT_LE(rest.size(), 200u);
}

// A volume changed while the effect plays reaches its new value over the
// first few milliseconds of the next block, in steps, not in one jump: a
// level driven live (an OSC fader) then changes without clicks. At 1000
// samples per second the 4 ms ramp takes four steps of one sample.
TEST(Sequence, AChangedVolumeRampsInsteadOfJumping)
{
    Sample endless = oneSecond();
    endless.repeatCount = 0;
    const std::string pattern = PatternDocuments::pattern({endless});
    Player reference(pattern), changed(pattern);
    for (Player* p : {&reference, &changed})
        p->engine().sequence_play(p->id(), 0, 0);
    const auto before = changed.run(100);
    EXPECT_EQ(before, reference.run(100)) << "the same until the change";

    changed.engine().property_volume_set(changed.id(), 0.25);
    const auto expected = reference.run(200);
    const auto actual = changed.run(200);
    const std::vector<double> ramp = {0.8125, 0.625, 0.4375};
    std::size_t compared = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(expected[i]) < 1e-6)
            continue;
        const double gain = actual[i] / expected[i];
        EXPECT_NEAR(gain, i < ramp.size() ? ramp[i] : 0.25, 1e-6) << "sample " << i << " after the change";
        ++compared;
    }
    EXPECT_GT(compared, 150u);

    changed.engine().property_mute_set(changed.id(), true);
    const auto muted = changed.run(100);
    EXPECT_NE(muted[0], 0.0) << "muting fades out too";
    for (std::size_t i = 4; i < muted.size(); ++i)
        ASSERT_EQ(muted[i], 0.0) << i;
}

TEST(Sequence, RepetitionDurations)
{
    Sample threeSeconds = oneSecond();
    threeSeconds.stopCrop = 8.0;
    Player p(PatternDocuments::pattern({threeSeconds}));
    qnc::QuenraCore& engine = p.engine();
    EXPECT_DOUBLE_EQ(engine.sequence_get_duration(p.id()), 3.0);
    engine.property_repeat_count_set(p.id(), 2);
    engine.property_repeat_delay_set(p.id(), 1.0);
    EXPECT_DOUBLE_EQ(engine.sequence_get_duration(p.id()), 7.0);
    engine.property_max_duration_set(p.id(), 5.0);
    EXPECT_DOUBLE_EQ(engine.sequence_get_duration(p.id()), 5.0);

    engine.sequence_play(p.id(), 0, 0);
    const auto out = p.run(10000);
    EXPECT_EQ(out.size(), 5100u);
    EXPECT_EQ(activity(out, 100), repeat('#', 30) + repeat('.', 10) + repeat('#', 10) + ".");

    engine.property_repeat_count_set(p.id(), 0);
    engine.property_max_duration_set(p.id(), 0.0);
    EXPECT_DOUBLE_EQ(engine.sequence_get_duration(p.id()), 0.0);
}

TEST(Sequence, PropertyBounds)
{
    Player p(PatternDocuments::pattern({oneSecond()}, 40));
    qnc::QuenraCore& engine = p.engine();
    EXPECT_DOUBLE_EQ(engine.property_boost_get(p.id()), 0.4);
    for (double bad : {-1.0, std::nan("")}) {
        engine.property_volume_set(p.id(), bad);
        EXPECT_EQ(engine.property_volume_get(p.id()), 0.0);
        engine.property_speed_set(p.id(), bad);
        EXPECT_EQ(engine.property_speed_get(p.id()), 0.0);
        engine.property_repeat_delay_set(p.id(), bad);
        EXPECT_EQ(engine.property_repeat_delay_get(p.id()), 0.0);
        engine.property_max_duration_set(p.id(), bad);
        EXPECT_EQ(engine.property_max_duration_get(p.id()), 0.0);
    }
    // Speed 0 plays nothing: the sequence ends at once, silent.
    engine.property_volume_set(p.id(), 1.0);
    engine.sequence_play(p.id(), 0, 0);
    engine.compute();
    EXPECT_EQ(activity(engine.buffers()[0]), "..");
    EXPECT_FALSE(engine.sequence_is_playing(p.id()));
}

TEST(PatternModel, RepeatedSampleTimeline)
{
    Sample s = oneSecond();
    s.repeatCount = 3;
    s.preDelay = 0.1;
    s.postDelay = 0.2;
    Player p(PatternDocuments::pattern({s}));
    EXPECT_DOUBLE_EQ(p.engine().sequence_get_duration(p.id()), 3.7);
    p.engine().sequence_play(p.id(), 0, 0);
    EXPECT_EQ(until_end(activity(p.run(5000))),
              ".." + repeat('#', 20) + "......" + repeat('#', 20) + "......" + repeat('#', 20));

    s.maxDuration = 2.0;
    Player cut(PatternDocuments::pattern({s}));
    EXPECT_DOUBLE_EQ(cut.engine().sequence_get_duration(cut.id()), 2.0);
    cut.engine().sequence_play(cut.id(), 0, 0);
    const auto cutOut = cut.run(5000);
    EXPECT_EQ(until_end(activity(cutOut)), ".." + repeat('#', 20) + "......" + repeat('#', 12));
    EXPECT_EQ(cutOut.size(), 2100u); // nothing after 2 s
}

TEST(PatternModel, SamplesOfATrackFollowEachOther)
{
    Sample first = oneSecond(); // timestamp 0, no window: ends after its 1 s
    Sample second = oneSecond();
    second.timestamp = 5.0; // waits 5 s from the end of the first
    Player p(PatternDocuments::pattern({first, second}));
    p.engine().sequence_play(p.id(), 0, 0);
    const auto out = p.run(8000);
    EXPECT_EQ(until_end(activity(out, 500)), "##..........##");
}

TEST(PatternModel, VolumeEnvelopeFollowsTheSignalClock)
{
    Sample flat = oneSecond();
    flat.stopCrop = 5.4;
    flat.repeatCount = 2;
    Sample shaped = flat;
    shaped.volumeKeyframes = nlohmann::json::parse(R"([{"timestamp": 0, "volume": 50}, {"timestamp": 1, "volume": 100}])");
    Player reference(PatternDocuments::pattern({flat})), enveloped(PatternDocuments::pattern({shaped}));
    for (Player* p : {&reference, &enveloped})
        p->engine().sequence_play(p->id(), 0, 0);
    const auto full = reference.run(800);
    const auto env = enveloped.run(800);
    ASSERT_EQ(full.size(), env.size());
    // 0.4 s plays: gain 0.5 + 0.5 t on the signal clock, which continues into the second play.
    for (std::size_t k : {0u, 200u, 399u, 400u, 600u, 799u}) {
        if (std::abs(full[k]) < 1e-3)
            continue;
        EXPECT_NEAR(env[k] / full[k], 0.5 + 0.5 * static_cast<double>(k) / 1000.0, 2e-3) << k;
    }
}
