#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "legacy/Sequence.h"
#include "support/LogCapture.h"
#include "support/PatternDocuments.h"

using nlohmann::json;

namespace {

// A back-end that keeps every call. A play is answered from the queue of
// answers when there is one, otherwise with the next slot number.
class Recorder : public ISequenceBackend {
public:
    struct Stop {
        int slot;
        float fade;
        bool operator==(const Stop&) const = default;
    };

    int playCommand(unsigned char* data) override
    {
        std::array<unsigned char, 518> bytes;
        std::copy(data, data + 518, bytes.begin());
        plays.push_back(bytes);
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return nextSlot++;
    }
    int stopCommand(int slot, float fade) override
    {
        stops.push_back({slot, fade});
        return 0;
    }
    void registerSlot(int slot, bool muted, int effectId) override
    {
        registered.push_back(slot);
        registeredMuted.push_back(muted);
        EXPECT_EQ(effectId, 9);
    }
    void unregisterSlot(int slot) override { unregistered.push_back(slot); }
    int getGlobalSpatialOffsetPercent() override { return globalOffset; }
    int unloadPattern(int patternId) override
    {
        unloaded.push_back(patternId);
        return 0;
    }

    std::deque<int> answers;
    int nextSlot = 0;
    int globalOffset = 0;
    std::vector<std::array<unsigned char, 518>> plays;
    std::vector<Stop> stops;
    std::vector<int> registered;
    std::vector<bool> registeredMuted;
    std::vector<int> unregistered;
    std::vector<int> unloaded;
};

// Simulated steady time, in seconds from an arbitrary start.
struct SimulatedClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::chrono::steady_clock::time_point origin = now;

    void at(double seconds)
    {
        now = origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    }
    Sequence::Clock clock()
    {
        return [this] { return now; };
    }
};

kvn_effect_properties_t defaults()
{
    kvn_effect_properties_t p{};
    p.priority = 5;
    p.volume = 100.0f;
    p.speed = 1.0f;
    p.repeatCount = 1;
    return p;
}

kvn_effect_properties_t repeating(int count, float delay, float playAt = 0.0f)
{
    kvn_effect_properties_t p = defaults();
    p.repeatCount = count;
    p.repeatDelay = delay;
    p.playAtTime = playAt;
    return p;
}

using Samples = std::vector<PatternDocuments::Sample>;

// A pattern of one track per list of samples.
std::shared_ptr<Pattern> pattern(const std::vector<Samples>& tracks, double duration = 1.0)
{
    json doc = {{"duration", duration}, {"tracks", json::array()}};
    for (const auto& samples : tracks) {
        json list = json::array();
        for (const auto& s : samples)
            list.push_back(PatternDocuments::sample(s));
        doc["tracks"].push_back({{"volume", 100}, {"samples", list}});
    }
    int error = 1;
    auto loaded = Pattern::make(doc.dump(), error);
    EXPECT_EQ(error, 0);
    if (loaded)
        loaded->setId(4);
    return loaded;
}

float floatAt(const std::array<unsigned char, 518>& bytes, std::size_t at)
{
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                            (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                            (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    return std::bit_cast<float>(v);
}

class LegacySequence : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::install(); }

    // A sequence of effect 9 on the simulated clock, sending to the recorder.
    std::shared_ptr<Sequence> make(const std::shared_ptr<Pattern>& p, kvn_effect_properties_t properties = defaults(),
                                   Recorder* recorder = nullptr)
    {
        auto sequence = Sequence::make(recorder ? recorder : &backend, p, properties, time.clock());
        sequence->setSequenceID(9);
        return sequence;
    }
    // Moves the clock and runs one turn of the back-end's loop.
    int updateAt(Sequence& sequence, double seconds)
    {
        time.at(seconds);
        return sequence.update();
    }

    Recorder backend;
    SimulatedClock time;
};

TEST_F(LegacySequence, EffectBoostIsConvertedToPercent)
{
    const auto p = pattern({{{}}});
    for (const auto& [given, percent] :
         std::vector<std::pair<int, int>>{{100, 100}, {50, 10}, {25, 3}, {1, 1}, {0, 0}, {-50, -10}, {-100, -100}}) {
        auto properties = defaults();
        properties.effectBoost = given;
        EXPECT_EQ(make(p, properties)->getBoost(), percent) << given;
    }
    // Far outside the public range: bounded, no overflow.
    EXPECT_EQ(Sequence::convertEffectBoost(1000), 1000000);
    EXPECT_EQ(Sequence::convertEffectBoost(-1000), -1000000);
}

// The effect's volume, speed, mute and boost reach the command; the boost
// is the effect's only when it overrides the pattern's.
TEST_F(LegacySequence, PlayCommandCarriesTheEffectsProperties)
{
    const auto p = pattern({{{.weights = std::vector<double>(20, 50.0)}}});
    auto properties = defaults();
    properties.volume = 50.0f;
    properties.speed = 2.0f;
    properties.effectBoost = 50;
    properties.overridePatternBoost = true;
    backend.globalOffset = 20;
    auto sequence = make(p, properties);
    ASSERT_EQ(sequence->playSequence(true), 0);
    EXPECT_EQ(sequence->sequenceState(), Sequence::ePlayingMuted);
    ASSERT_EQ(backend.plays.size(), 1u);
    const auto& command = backend.plays[0];
    EXPECT_EQ(command[4], 50);
    EXPECT_EQ(command[6] & 0x01, 0x01);
    EXPECT_EQ(floatAt(command, 20), 2.0f);
    EXPECT_EQ(command[40], 50 + 20 + 10);
    EXPECT_EQ(backend.registered, std::vector<int>{0});
    EXPECT_EQ(backend.registeredMuted, std::vector<bool>{true});
}

TEST_F(LegacySequence, PlayAtBeyondTheLastRepetitionEndsAtOnce)
{
    const auto p = pattern({{{.maxDuration = 0.5}}});
    auto sequence = make(p, repeating(2, 0.5f, 2.5f));
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    EXPECT_TRUE(LogCapture::has("Sequence", "Effect will not play as playAt time exceed the time to repeat the "
                                            "pattern."));
    EXPECT_EQ(sequence->playSequence(false), -1);
    EXPECT_TRUE(LogCapture::has("Sequence", "Sequence already playing (ID: 9)"));
    EXPECT_TRUE(backend.plays.empty());
}

// A play-at inside a sample starts that sample part-way; a sample without a
// max duration is never over, so it is started part-way whatever the
// play-at. Later sends start at the beginning.
TEST_F(LegacySequence, PlayAtStartsTheSampleItFallsIn)
{
    struct Case {
        Samples samples;
        float playAt;
        std::size_t firstSample;
        float offset;
    };
    const std::vector<Case> cases = {
        {{{.timestamp = 0, .maxDuration = 0.5}, {.timestamp = 0.5, .maxDuration = 0.4}}, 0.7f, 1, 0.7f - 0.5f},
        {{{.timestamp = 0, .maxDuration = 0.5}, {.timestamp = 0.5, .maxDuration = 0.4}}, 0.3f, 0, 0.3f},
        {{{.timestamp = 0, .maxDuration = 0}}, 0.9f, 0, 0.9f},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Recorder fresh;
        auto properties = defaults();
        properties.playAtTime = cases[i].playAt;
        auto sequence = make(pattern({cases[i].samples}), properties, &fresh);
        time.at(0);
        ASSERT_EQ(sequence->playSequence(false), 0) << "case " << i;
        ASSERT_EQ(fresh.plays.size(), 1u) << "case " << i;
        EXPECT_EQ(floatAt(fresh.plays[0], 24), cases[i].offset) << "case " << i;
        // Which sample: they differ in max duration.
        EXPECT_EQ(floatAt(fresh.plays[0], 8), static_cast<float>(cases[i].samples[cases[i].firstSample].maxDuration))
            << "case " << i;
        if (cases[i].firstSample == 0 && cases[i].samples.size() > 1) {
            sequence->slotFreed(0);
            updateAt(*sequence, 0.3);
            ASSERT_EQ(fresh.plays.size(), 2u);
            EXPECT_EQ(floatAt(fresh.plays[1], 24), std::numeric_limits<float>::min());
        }
    }
}

TEST_F(LegacySequence, PriorityOrder)
{
    const auto one = pattern({{{.maxDuration = 1}}});
    const auto two = pattern({{{.maxDuration = 1}}, {{.maxDuration = 1}}});
    const auto three = pattern({{{.maxDuration = 1}}, {{.maxDuration = 1}}, {{.maxDuration = 1}}});
    const auto with = [&](const std::shared_ptr<Pattern>& p, int priority) {
        auto properties = defaults();
        properties.priority = priority;
        return make(p, properties);
    };
    EXPECT_TRUE(Sequence::hasGreaterPriority(with(one, 1), with(one, 5)));
    EXPECT_FALSE(Sequence::hasGreaterPriority(with(one, 5), with(one, 1)));
    EXPECT_TRUE(Sequence::hasGreaterPriority(with(two, 3), with(three, 3)));
    EXPECT_FALSE(Sequence::hasGreaterPriority(with(three, 3), with(two, 3)));
    EXPECT_TRUE(Sequence::hasGreaterPriority(with(two, 3), with(two, 3)));
    // Priority first, slots second.
    EXPECT_TRUE(Sequence::hasGreaterPriority(with(three, 2), with(one, 3)));
}

TEST_F(LegacySequence, SamplesFollowTheClockAndTheFreedSlots)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.25}, {.timestamp = 0.5, .maxDuration = 0.25}}}));
    time.at(0);
    ASSERT_EQ(sequence->playSequence(false), 0);
    EXPECT_EQ(backend.plays.size(), 1u);
    // Not yet due, and the vest has not freed the first slot.
    updateAt(*sequence, 0.49);
    EXPECT_EQ(backend.plays.size(), 1u);
    EXPECT_EQ(sequence->slotFreed(5), -1);
    EXPECT_TRUE(LogCapture::has("Sequence", "Could not find slot index."));
    ASSERT_EQ(sequence->slotFreed(0), 0);
    updateAt(*sequence, 0.49);
    EXPECT_EQ(backend.plays.size(), 1u);
    // A pause holds the timeline back.
    sequence->addPauseDuration(std::chrono::duration<float>(0.1f));
    updateAt(*sequence, 0.55);
    EXPECT_EQ(backend.plays.size(), 1u);
    updateAt(*sequence, 0.61);
    ASSERT_EQ(backend.plays.size(), 2u);
    EXPECT_EQ(backend.registered, (std::vector<int>{0, 1}));
    // The last sample freed ends the only cycle.
    updateAt(*sequence, 0.8);
    EXPECT_EQ(sequence->sequenceState(), Sequence::ePlaying);
    sequence->slotFreed(1);
    updateAt(*sequence, 0.86);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    EXPECT_EQ(backend.plays.size(), 2u);
}

// A sample is held back while the sequence holds as many slots as its
// pattern may: the vest has not freed the earlier one yet.
TEST_F(LegacySequence, SlotLimitHoldsSamplesBack)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.5}}, {{.timestamp = 0.6, .maxDuration = 0.2}}}));
    ASSERT_EQ(sequence->getMaxSlots(), 1);
    time.at(0);
    sequence->playSequence(false);
    updateAt(*sequence, 0.7);
    EXPECT_EQ(backend.plays.size(), 1u);
    sequence->slotFreed(0);
    updateAt(*sequence, 0.71);
    EXPECT_EQ(backend.plays.size(), 2u);
}

TEST_F(LegacySequence, RepeatsWithTheDelayBetweenCycles)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.25}}}), repeating(2, 0.5f));
    time.at(0);
    sequence->playSequence(false);
    sequence->slotFreed(0);
    updateAt(*sequence, 0.25); // end of the first cycle: the delay starts
    EXPECT_EQ(sequence->getRepeatCount(), 1);
    updateAt(*sequence, 0.74);
    EXPECT_EQ(backend.plays.size(), 1u);
    updateAt(*sequence, 0.76);
    EXPECT_EQ(backend.plays.size(), 2u);
    sequence->slotFreed(1);
    updateAt(*sequence, 1.0);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
}

// -8 (no free slot) and -6 (unreachable) leave the sample due for the next
// turn; so does any other result that is not a slot, which is never
// registered. -2 (refused) ends the sequence and discards the pattern.
TEST_F(LegacySequence, PlayResultsThatAreNotSlots)
{
    struct Case {
        int answer;
        std::string message;
    };
    const std::vector<Case> retried = {
        {-8, "Send play msg failed: no slot available"},
        {-6, "Send play msg failed: device not reachable"},
        {-3, "Send play msg failed: No device connected (-3)"},
        {254, "Send play msg failed: "},
    };
    for (const auto& c : retried) {
        Recorder fresh;
        fresh.answers = {c.answer};
        LogCapture::clear();
        auto sequence = make(pattern({{{.maxDuration = 0.25}}}), defaults(), &fresh);
        time.at(0);
        EXPECT_EQ(sequence->playSequence(false), 0) << c.answer;
        EXPECT_TRUE(fresh.registered.empty()) << c.answer;
        EXPECT_TRUE(LogCapture::find(LogCapture::records(), "Sequence", c.message)) << c.answer;
        int mask = 0;
        sequence->addPlayingSlots(mask);
        EXPECT_EQ(mask, 0) << c.answer;
        updateAt(*sequence, 0.01);
        EXPECT_EQ(fresh.plays.size(), 2u) << c.answer;
        EXPECT_EQ(fresh.registered, std::vector<int>{0}) << c.answer;
    }

    // Refused: the slots it holds are stopped and released, the pattern
    // unloaded.
    backend.answers = {3, -2};
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 1}}, {{.timestamp = 0.5, .maxDuration = 0.4}}}));
    time.at(0);
    ASSERT_EQ(sequence->playSequence(false), 0);
    EXPECT_EQ(updateAt(*sequence, 0.5), -2);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    EXPECT_EQ(backend.stops, (std::vector<Recorder::Stop>{{3, 0.0f}}));
    EXPECT_EQ(backend.unregistered, std::vector<int>{3});
    EXPECT_EQ(backend.unloaded, std::vector<int>{4});
    EXPECT_TRUE(LogCapture::has("Sequence", "Send play message failed: invalid parameter in pattern, effect is "
                                            "stopped and pattern discarded."));
}

TEST_F(LegacySequence, StopAtOnceOrWithAFade)
{
    const auto p = pattern({{{.timestamp = 0, .maxDuration = 1}}, {{.timestamp = 0, .maxDuration = 1}}});
    backend.answers = {2, 7};
    auto now = make(p);
    time.at(0);
    now->playSequence(false);
    int mask = 1 << 12;
    now->addPlayingSlots(mask);
    EXPECT_EQ(mask, (1 << 12) | (1 << 2) | (1 << 7));
    ASSERT_EQ(now->stopSequence(0), 0);
    EXPECT_EQ(backend.stops, (std::vector<Recorder::Stop>{{2, 0.0f}, {7, 0.0f}}));
    EXPECT_EQ(backend.unregistered, (std::vector<int>{2, 7}));
    EXPECT_EQ(now->sequenceState(), Sequence::eEnded);

    backend = Recorder{};
    backend.answers = {33, 7};
    auto faded = make(p);
    faded->playSequence(false);
    mask = 0;
    faded->addPlayingSlots(mask);
    EXPECT_EQ(mask, (1 << 1) | (1 << 7)); // slot 33 is bit 1
    ASSERT_EQ(faded->stopSequence(0.5f), 0);
    EXPECT_EQ(backend.stops, (std::vector<Recorder::Stop>{{7, 0.5f}, {33, 0.5f}}));
    EXPECT_TRUE(backend.unregistered.empty());
    EXPECT_EQ(faded->sequenceState(), Sequence::ePlaying);

    auto never = make(p);
    EXPECT_EQ(never->stopSequence(0.5f), -1);
    EXPECT_EQ(never->sequenceState(), Sequence::eEnded);
    EXPECT_TRUE(LogCapture::has("Sequence", "Cannot stop sequence (ID: 9): never started playing"));
}

// During a fade-out new samples still start, at the remaining share of the
// volume and told to fade out with the rest; once the fade has run out,
// nothing more is sent.
TEST_F(LegacySequence, FadeOutScalesLaterSamplesAndThenSkipsThem)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.2},
                                   {.timestamp = 0.5, .maxDuration = 0.2},
                                   {.timestamp = 0.9, .maxDuration = 0.05}}}));
    time.at(0);
    sequence->playSequence(false);
    time.at(0.1);
    sequence->stopSequence(1.0f);
    sequence->slotFreed(0);
    updateAt(*sequence, 0.5);
    ASSERT_EQ(backend.plays.size(), 2u);
    EXPECT_EQ(backend.plays[1][4], 60);
    ASSERT_EQ(backend.stops.size(), 2u);
    EXPECT_EQ(backend.stops[1].slot, 1);
    EXPECT_FLOAT_EQ(backend.stops[1].fade, 0.6f);

    sequence->slotFreed(1);
    updateAt(*sequence, 1.2);
    EXPECT_EQ(backend.plays.size(), 2u);
    EXPECT_TRUE(LogCapture::has("Sequence", "Remaining samples of the pattern are skipped as they are too close to "
                                            "the end of the fadeout."));
}

// A fade-out that runs out while a track waits for a later sample ends the
// sequence once the slots it holds are freed.
TEST_F(LegacySequence, FadeThatRunsOutWhileATrackWaitsEndsTheSequence)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 2}}, {{.timestamp = 0.8, .maxDuration = 0.1}}}));
    time.at(0);
    sequence->playSequence(false);
    time.at(0.1);
    sequence->stopSequence(0.3f);
    updateAt(*sequence, 0.5);
    // Track 1 waits for its sample and track 0 still holds its slot.
    EXPECT_EQ(sequence->sequenceState(), Sequence::ePlaying);
    ASSERT_EQ(sequence->slotFreed(0), 0);
    updateAt(*sequence, 0.6);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    updateAt(*sequence, 0.9);
    EXPECT_EQ(backend.plays.size(), 1u);
}

// A play-at inside the repeat delay after the last sample: the rest of the
// delay passes, then the next cycle starts, as on the repeated timeline
// (pattern 1 s, delay 0.5 s: cycles start at 0, 1.5, 3, ...).
TEST_F(LegacySequence, PlayAtInsideTheRepeatDelayLeadsIntoTheNextCycle)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.5}, {.timestamp = 0.6, .maxDuration = 0.4}}}),
                         repeating(3, 0.5f, 1.2f));
    EXPECT_TRUE(LogCapture::has("Sequence", "Hitting a wait!"));
    time.at(0);
    ASSERT_EQ(sequence->playSequence(false), 0);
    updateAt(*sequence, 0.29);
    EXPECT_TRUE(backend.plays.empty());
    updateAt(*sequence, 0.31);
    ASSERT_EQ(backend.plays.size(), 1u);
    EXPECT_EQ(floatAt(backend.plays[0], 24), std::numeric_limits<float>::min());

    // Two cycles are left of the three: this one and one more.
    sequence->slotFreed(0);
    updateAt(*sequence, 0.95); // the second sample, 0.6 s into the cycle
    ASSERT_EQ(backend.plays.size(), 2u);
    sequence->slotFreed(1);
    updateAt(*sequence, 1.35); // the end of the cycle: the delay starts
    updateAt(*sequence, 1.84);
    EXPECT_EQ(backend.plays.size(), 2u);
    updateAt(*sequence, 1.86);
    EXPECT_EQ(backend.plays.size(), 3u);
    sequence->slotFreed(2);
    updateAt(*sequence, 2.5);
    sequence->slotFreed(3);
    updateAt(*sequence, 2.9);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    EXPECT_EQ(backend.plays.size(), 4u);
}

// An endless repetition with a play-at beyond the first cycle starts at the
// same place of the repeated timeline, however far.
TEST_F(LegacySequence, EndlessRepetitionStartsAtThePlayAtsPlace)
{
    struct Case {
        float playAt;
        double firstSend;
        float offset;
    };
    const std::vector<Case> cases = {
        {3.2f, 0.0, 0.2f},    // 2 cycles of 1.5 s in: 0.2 s into the sample
        {2.7f, 0.3, 0.0f},    // 1.2 s into the second cycle: in the delay
        {1.5e6f, 0.0, 0.0f},  // exactly a whole number of cycles
        {3.0e9f, 0.0, 0.0f},  // so far that a cycle is below the float's step
    };
    for (const auto& c : cases) {
        Recorder fresh;
        auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.5}}}), repeating(0, 0.5f, c.playAt), &fresh);
        EXPECT_NE(sequence->sequenceState(), Sequence::eEnded) << c.playAt;
        time.at(0);
        ASSERT_EQ(sequence->playSequence(false), 0) << c.playAt;
        updateAt(*sequence, c.firstSend - 0.01);
        updateAt(*sequence, c.firstSend + 0.01);
        ASSERT_EQ(fresh.plays.size(), 1u) << c.playAt;
        const float expected = c.offset > 0.0f ? c.offset : std::numeric_limits<float>::min();
        EXPECT_NEAR(floatAt(fresh.plays[0], 24), expected, 1e-6) << c.playAt;
        EXPECT_FALSE(LogCapture::has("Sequence", "This should not be possible."));
    }
}

// A negative repeat delay counts as none: the repeated timeline is the
// pattern alone (here 0.7 s in: 0.3 s before the next cycle).
TEST_F(LegacySequence, NegativeRepeatDelayCountsAsNone)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.5}}}), repeating(0, -2.0f, 0.7f));
    time.at(0);
    ASSERT_EQ(sequence->playSequence(false), 0);
    updateAt(*sequence, 0.29);
    EXPECT_TRUE(backend.plays.empty());
    updateAt(*sequence, 0.31);
    EXPECT_EQ(backend.plays.size(), 1u);
    sequence->slotFreed(0);
    updateAt(*sequence, 0.4);  // end of the cycle
    updateAt(*sequence, 0.41); // no delay
    EXPECT_EQ(backend.plays.size(), 2u);
}

// Max duration counts playing time: pauses in earlier cycles are not
// counted, however many cycles have passed.
TEST_F(LegacySequence, MaxDurationCountsPlayingTimeOnly)
{
    auto properties = repeating(0, 0.0f);
    properties.maxDuration = 1.0f;
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.1}}}, 0.3), properties);
    time.at(0);
    sequence->playSequence(false);
    time.at(0.35);
    sequence->addPauseDuration(std::chrono::duration<float>(0.3f));
    sequence->slotFreed(0);
    updateAt(*sequence, 0.4);  // end of the first cycle
    updateAt(*sequence, 0.41); // the second starts
    EXPECT_EQ(backend.plays.size(), 2u);
    updateAt(*sequence, 1.25);
    EXPECT_NE(sequence->sequenceState(), Sequence::eEnded);
    updateAt(*sequence, 1.31);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    EXPECT_EQ(backend.stops, (std::vector<Recorder::Stop>{{1, 0.0f}}));
    EXPECT_EQ(backend.unregistered, std::vector<int>{1});
}

// A first update that ends the sequence (here a max duration already
// reached) leaves it ended, not shown as playing.
TEST_F(LegacySequence, EndedByItsFirstUpdateStaysEnded)
{
    auto properties = defaults();
    properties.maxDuration = -1.0f;
    auto sequence = make(pattern({{{.maxDuration = 0.5}}}), properties);
    time.at(0);
    EXPECT_EQ(sequence->playSequence(false), 0);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eEnded);
    EXPECT_TRUE(LogCapture::has("Sequence", "Effect max duration reached."));
    EXPECT_TRUE(backend.plays.empty());
}

TEST_F(LegacySequence, MuteSwitchesOnlyPlayingStates)
{
    auto sequence = make(pattern({{{.timestamp = 0, .maxDuration = 0.1}, {.timestamp = 0.2, .maxDuration = 0.1}}}));
    EXPECT_EQ(sequence->setMuted(true), Sequence::eCreated);
    EXPECT_EQ(sequence->sequenceState(), Sequence::eCreated);
    time.at(0);
    sequence->playSequence(false);
    EXPECT_EQ(sequence->setMuted(true), Sequence::ePlaying);
    EXPECT_EQ(sequence->sequenceState(), Sequence::ePlayingMuted);
    sequence->slotFreed(0);
    updateAt(*sequence, 0.2);
    ASSERT_EQ(backend.plays.size(), 2u);
    EXPECT_EQ(backend.plays[0][6] & 0x01, 0);
    EXPECT_EQ(backend.plays[1][6] & 0x01, 1);
    EXPECT_EQ(backend.registeredMuted, (std::vector<bool>{false, true}));
    EXPECT_EQ(sequence->setMuted(false), Sequence::ePlayingMuted);
    EXPECT_EQ(sequence->sequenceState(), Sequence::ePlaying);
}

} // namespace
