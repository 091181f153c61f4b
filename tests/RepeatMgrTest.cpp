// The generic repetition, the volume curve and the fade, on a child whose
// output is known.
#include <gtest/gtest.h>

#include <cmath>

#include "quenra-core/src/curve.h"
#include "quenra-core/src/fade_out.h"
#include "quenra-core/src/repeat_mgr.h"

namespace {

// Plays `length` samples of value 1 (times the volume) into channel 0.
class Burst : public qnc::IBufferFiller {
public:
    explicit Burst(std::size_t length, double rateOfDuration = 10.0) : m_length(length), m_rate(rateOfDuration) {}

    void reset(double t) override
    {
        m_position = std::min(m_length, static_cast<std::size_t>(std::llround(t * m_rate)));
        ++resets;
    }
    double duration() const override { return static_cast<double>(m_length) / m_rate; }
    std::size_t fill_buffer(double, double volume, double, double, const qnc::FadeOut&, const qnc::Layout&,
                            const qnc::SpatialTransform&, std::vector<std::vector<double>>& buffers, std::size_t offset,
                            std::size_t count) override
    {
        const std::size_t n = std::min(count, m_length - m_position);
        for (std::size_t i = 0; i < n; ++i)
            buffers[0][offset + i] += volume;
        m_position += n;
        return offset + n;
    }

    std::size_t position() const { return m_position; }
    int resets = 0;

private:
    std::size_t m_length;
    double m_rate;
    std::size_t m_position = 0;
};

const qnc::Layout& noLayout()
{
    return *reinterpret_cast<const qnc::Layout*>(&noLayout);
}
const qnc::SpatialTransform& noTransform()
{
    return *reinterpret_cast<const qnc::SpatialTransform*>(&noTransform);
}

// Renders `total` samples at 10 Hz in buffers of `block`, returning channel 0.
std::vector<double> render(qnc::RepeatMgr<Burst>& mgr, std::size_t total, std::size_t block,
                           qnc::FadeOut fade = {})
{
    std::vector<double> out;
    std::vector<std::vector<double>> buffers(1, std::vector<double>(block));
    for (std::size_t done = 0; done < total; done += block) {
        std::fill(buffers[0].begin(), buffers[0].end(), 0.0);
        const std::size_t reached =
            mgr.fill_buffer(10.0, 1.0, 1.0, 0.0, fade, noLayout(), noTransform(), buffers, 0, block);
        out.insert(out.end(), buffers[0].begin(), buffers[0].end());
        if (reached < block)
            break;
    }
    return out;
}

std::string pattern(const std::vector<double>& samples)
{
    std::string text;
    for (double s : samples)
        text += s > 0 ? '#' : '.';
    return text;
}

} // namespace

TEST(RepeatMgr, DelaysPlaysAndDuration)
{
    // 10 Hz: initial delay 0.1 s = 1 sample, repeat delay 0.3 s = 3, plays of 1 s = 10.
    qnc::RepeatMgr<Burst> mgr(std::make_unique<Burst>(10), 0.1, 0.3, 3, 0.0, false);
    EXPECT_DOUBLE_EQ(mgr.duration(), 3.7);
    // The same stretch in buffers of 4 and of 64 samples.
    for (std::size_t block : {4u, 64u}) {
        qnc::RepeatMgr<Burst> fresh(std::make_unique<Burst>(10), 0.1, 0.3, 3, 0.0, false);
        fresh.reset(0);
        EXPECT_EQ(pattern(render(fresh, 64, block)).substr(0, 38),
                  ".##########...##########...##########.") << block;
    }
}

TEST(RepeatMgr, MaxDurationCutsThePlay)
{
    qnc::RepeatMgr<Burst> mgr(std::make_unique<Burst>(10), 0.1, 0.3, 3, 2.0, false);
    EXPECT_DOUBLE_EQ(mgr.duration(), 2.0);
    mgr.reset(0);
    const auto out = render(mgr, 40, 8);
    // 2 s at 10 Hz: 20 samples, 6 of them from the second play.
    EXPECT_EQ(pattern(out), ".##########...######....");
    EXPECT_EQ(out.size(), 24u); // stopped in the third buffer
}

TEST(RepeatMgr, WithoutEndAndTheIdleGuard)
{
    qnc::RepeatMgr<Burst> endless(std::make_unique<Burst>(2), 0.0, 0.1, 0, 0.0, false);
    EXPECT_DOUBLE_EQ(endless.duration(), 0.0);
    endless.reset(0);
    EXPECT_EQ(pattern(render(endless, 12, 12)), "##.##.##.##.");

    // A child that never produces anything, repeated without end: the call ends.
    qnc::RepeatMgr<Burst> silent(std::make_unique<Burst>(0), 0.0, 0.0, 0, 0.0, false);
    silent.reset(0);
    std::vector<std::vector<double>> buffers(1, std::vector<double>(16));
    EXPECT_EQ(silent.fill_buffer(10.0, 1.0, 1.0, 0.0, {}, noLayout(), noTransform(), buffers, 0, 16), 16u);
}

TEST(RepeatMgr, SeekingIntoTheTimeline)
{
    // Initial delay 0.5, repeat delay 0.2, plays of 1 s: t = 2.0 is 0.3 s into the second play.
    qnc::RepeatMgr<Burst> mgr(std::make_unique<Burst>(10), 0.5, 0.2, 3, 0.0, false);
    mgr.reset(2.0);
    EXPECT_EQ(mgr.child().position(), 3u);
    EXPECT_DOUBLE_EQ(mgr.elapsed(), 2.0);
    // In the initial delay: the child restarts and the rest of the delay is waited.
    mgr.reset(0.2);
    EXPECT_EQ(mgr.child().position(), 0u);
    EXPECT_EQ(pattern(render(mgr, 6, 6)), "...###");
    // A child of duration 0 and no delay: the seek must not fail.
    qnc::RepeatMgr<Burst> empty(std::make_unique<Burst>(0), 0.0, 0.0, 2, 0.0, false);
    empty.reset(5.0);
    EXPECT_EQ(empty.child().position(), 0u);
}

TEST(RepeatMgr, SeekingFarIntoShortCycles)
{
    // Plays of 0.1 s without delay, 4e9 of them: a seek that lands within
    // them plays on, one beyond them (more plays than an int holds, or
    // than any count) ends the repetition.
    struct Case {
        double t;
        bool playing;
    };
    for (const Case c : {Case{3e8, true}, Case{4.1e8, false}, Case{1e12, false}}) {
        qnc::RepeatMgr<Burst> mgr(std::make_unique<Burst>(1), 0.0, 0.0, 4000000000u, 0.0, false);
        mgr.reset(c.t);
        std::vector<std::vector<double>> buffers(1, std::vector<double>(8));
        const std::size_t reached =
            mgr.fill_buffer(10.0, 1.0, 1.0, 0.0, {}, noLayout(), noTransform(), buffers, 0, 8);
        EXPECT_EQ(reached, c.playing ? 8u : 0u) << c.t;
    }
    // An empty child whose cycle is a delay of 1e-38 s: 1e42 plays before
    // t, far past the count of 70. Nothing is left to play.
    qnc::RepeatMgr<Burst> tiny(std::make_unique<Burst>(0), 0.0, 1e-38, 70, 0.0, false);
    tiny.reset(12103.0);
    std::vector<std::vector<double>> buffers(1, std::vector<double>(8));
    EXPECT_EQ(tiny.fill_buffer(10.0, 1.0, 1.0, 0.0, {}, noLayout(), noTransform(), buffers, 0, 8), 0u);
}

TEST(RepeatMgr, CountedPlaysThatTakeNoTimeEndAtOnce)
{
    // An empty child with no delay, or one under a sample (0.01 s at 10 Hz),
    // counted up to a million plays: they take no sample, so the repetition
    // is over in the first buffer, without going through the plays one by
    // one (with 2^32 - 1 of them, minutes).
    for (const double delay : {0.0, 0.01}) {
        qnc::RepeatMgr<Burst> mgr(std::make_unique<Burst>(0), delay, delay, 1000000, 0.0, false);
        mgr.reset(0);
        const int resets = mgr.child().resets;
        std::vector<std::vector<double>> buffers(1, std::vector<double>(16));
        EXPECT_EQ(mgr.fill_buffer(10.0, 1.0, 1.0, 0.0, {}, noLayout(), noTransform(), buffers, 0, 16), 0u) << delay;
        EXPECT_LE(mgr.child().resets - resets, 2) << delay;
    }
    // A delay of whole samples still counts: two plays of nothing after
    // delays of 2 samples end at sample 4.
    qnc::RepeatMgr<Burst> delayed(std::make_unique<Burst>(0), 0.2, 0.2, 2, 0.0, false);
    delayed.reset(0);
    std::vector<std::vector<double>> buffers(1, std::vector<double>(16));
    EXPECT_EQ(delayed.fill_buffer(10.0, 1.0, 1.0, 0.0, {}, noLayout(), noTransform(), buffers, 0, 16), 4u);
}

TEST(RepeatMgr, SpeedScalesTheChildsTimeOnly)
{
    // Speed 2 halves the delays counted in the child's time...
    qnc::RepeatMgr<Burst> child(std::make_unique<Burst>(4), 0.4, 0.0, 1, 0.0, false);
    child.reset(0);
    std::vector<std::vector<double>> buffers(1, std::vector<double>(8));
    child.fill_buffer(20.0, 1.0, 2.0, 0.0, {}, noLayout(), noTransform(), buffers, 0, 8);
    EXPECT_EQ(pattern(buffers[0]), "....####");
    // ...but not those counted in the caller's time.
    qnc::RepeatMgr<Burst> caller(std::make_unique<Burst>(4), 0.4, 0.0, 1, 0.0, true);
    caller.reset(0);
    std::vector<std::vector<double>> buffers2(1, std::vector<double>(16));
    caller.fill_buffer(20.0, 1.0, 2.0, 0.0, {}, noLayout(), noTransform(), buffers2, 0, 16);
    EXPECT_EQ(pattern(buffers2[0]), "........####....");
}

TEST(FadeOut, LinearToSilence)
{
    qnc::FadeOut fade;
    EXPECT_FALSE(fade.is_enabled());
    fade.reset(0.01);
    EXPECT_EQ(fade.sample_count(), 100u);
    std::vector<float> ones(120, 1.0f);
    fade.apply_to_buf(0, ones.data(), ones.size());
    EXPECT_FLOAT_EQ(ones[0], 1.0f);
    EXPECT_NEAR(ones[50], 0.5f, 1e-6);
    EXPECT_EQ(ones[100], 0.0f);

    // Stopped through a repetition, the fade ends the output at its index.
    qnc::RepeatMgr<Burst> mgr(std::make_unique<Burst>(1000), 0.0, 0.0, 1, 0.0, false);
    mgr.reset(0);
    std::vector<std::vector<double>> buffers(1, std::vector<double>(256));
    EXPECT_EQ(mgr.fill_buffer(10.0, 1.0, 1.0, 0.0, fade, noLayout(), noTransform(), buffers, 0, 256), 100u);

    fade.decay(50);
    EXPECT_DOUBLE_EQ(fade.gain(), 0.5);
    fade.overwrite_decay(0.05);
    EXPECT_EQ(fade.sample_count(), 10u);
    fade.reset(-3);
    EXPECT_FALSE(fade.is_enabled());
}

TEST(Curve, EnvelopeAcrossAndBeyondItsKeys)
{
    qnc::Curve curve(nlohmann::json::parse(R"([{"t": 0, "v": 50}, {"t": 1, "v": 100}])"), "t", "v");
    EXPECT_DOUBLE_EQ(curve.duration(), 1.0);
    EXPECT_FLOAT_EQ(curve.get_value(-1.0), 0.5f);
    EXPECT_FLOAT_EQ(curve.get_value(0.5), 0.75f);
    EXPECT_FLOAT_EQ(curve.get_value(3.0), 1.0f);

    std::vector<float> buffer(5, 2.0f);
    curve.apply_to_buf(0.0, 0.25, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, (std::vector<float>{1.0f, 1.25f, 1.5f, 1.75f, 2.0f}));

    EXPECT_FALSE(curve.add_key(1.0, 0.2)); // same time: the first key stays
    EXPECT_FLOAT_EQ(curve.get_value(1.0), 1.0f);

    qnc::Curve empty;
    std::vector<float> zeroed(3, 1.0f);
    empty.apply_to_buf(0.0, 0.1, zeroed.data(), zeroed.size());
    EXPECT_EQ(zeroed, std::vector<float>(3, 0.0f));
}
