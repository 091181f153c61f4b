/*
 * Produces a game-like haptic load on one SDK session. load() builds a seeded set of JSON patterns
 * and loads them; start() then runs the given number of threads, each with its own generator,
 * playing one-shots drawn from those patterns with randomised properties, sometimes starting an
 * endless effect or changing a playing one. The threads share only the pattern list, read-only,
 * and atomic counters; stop() signals and joins them.
 */
#include "soak/GameLoad.h"

#include <KorvaneSDK.h>

#include <cmath>
#include <deque>
#include <random>

#include <nlohmann/json.hpp>

#include "soak/SessionSdk.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Number of patterns load() builds; play() draws indices among them.
constexpr int kPatternCount = 12;
constexpr int kMarkerActuator = 19;

json volumeEnvelope(double seconds)
{
    // Example: a 0.3 s pattern rises from volume 40 at 0 to 100 at 0.09 s and ends at 50 at 0.3 s.
    return {{{"timestamp", 0}, {"volume", 40}}, {{"timestamp", seconds * 0.3}, {"volume", 100}},
            {{"timestamp", seconds}, {"volume", 50}}};
}

// Pattern i: every other one weights on three actuators among 0 to 18 that
// move to three others; the rest a region turning along the upper chest and
// back (centre 0.10 to 0.16 m up, 0.07 m wide: it never reaches the row at
// -0.06 m, where actuator 19 sits, even moved 0.02 m down and tilted 8°).
std::string gamePattern(int i, std::mt19937& random)
{
    // Lengths cycle over eleven values: i 0 gives 0.1 s, i 10 gives 0.5 s, i 11 again 0.1 s.
    const double seconds = 0.1 + 0.04 * (i % 11);
    json keys = json::array();
    if (i % 2 == 0) {
        std::uniform_int_distribution<int> actuator(0, 18);
        std::uniform_int_distribution<int> weight(40, 100);
        for (int k = 0; k < 2; ++k) {
            std::vector<int> weights(20, 0);
            // Draws may repeat an actuator, in which case the later weight replaces the earlier
            // and fewer than three are set.
            for (int n = 0; n < 3; ++n)
                weights[static_cast<std::size_t>(actuator(random))] = weight(random);
            weights[kMarkerActuator] = 0;
            keys.push_back({{"timestamp", k * seconds}, {"weights", weights}});
        }
    } else {
        const double y = std::uniform_real_distribution<double>(0.10, 0.16)(random);
        const double from = std::uniform_real_distribution<double>(0.0, 2.0 * M_PI)(random);
        for (int k = 0; k < 3; ++k) {
            // Each key turns the region 0.8 rad further on a circle of 0.12 m radius, at the drawn
            // height y.
            const double angle = from + 0.8 * k;
            keys.push_back({{"timestamp", k * seconds / 2},
                            {"vicinities",
                             {{{"position", {0.12 * std::cos(angle), y, 0.12 * std::sin(angle)}},
                               {"orientation", {1, 0, 0, 0}},
                               {"scale", {0.07, 0.07, 0.07}},
                               {"amplitude", 100}}}}});
        }
    }
    // signalIndex stays within 0 to 203, e.g. i 0 gives 11 and i 1 gives 48.
    const json sample = {{"timestamp", 0},       {"maxDuration", 0},       {"preDelay", 0},
                         {"postDelay", 0},       {"repeatCount", 1},       {"repeatSpat", false},
                         {"signalIndex", (i * 37 + 11) % 204},             {"speed", 1},
                         {"startCrop", 0},       {"stopCrop", 0},          {"spatKeyframes", keys},
                         {"volumeKeyframes", volumeEnvelope(seconds)}};
    // One track holding one sample; the dumped JSON text is what SessionSdk::load() receives.
    return json{{"duration", seconds}, {"tracks", {{{"volume", 80}, {"samples", {sample}}}}}}.dump();
}

kvn_effect_properties_t gameProperties(std::mt19937& random, bool endless)
{
    auto real = [&](double low, double high) {
        return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random));
    };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    kvn_effect_properties_t p;
    kvn_defaultEffectProperties(&p);
    p.priority = std::uniform_int_distribution<int>(1, 10)(random);
    p.volume = real(30, 150);
    p.speed = real(0.5, 2.0);
    // An endless effect gets repeat count 0 and never a maxDuration, so only the stop in play()
    // ends it.
    p.repeatCount = endless ? 0 : std::uniform_int_distribution<int>(1, 3)(random);
    p.repeatDelay = real(0, 0.1);
    p.playAtTime = real(0, 0.05);
    p.maxDuration = !endless && chance(0.3) ? real(0.1, 0.5) : 0.0f;
    p.overridePatternBoost = chance(0.2);
    // The boost is drawn only when overridden, and only from -50 to 0.
    p.effectBoost = p.overridePatternBoost ? std::uniform_int_distribution<int>(-50, 0)(random) : 0;
    p.height = real(-0.02, 0.02);
    p.heading = real(0, 360);
    p.tilting = real(-8, 8);
    p.frontBackInversion = chance(0.2);
    p.upDownInversion = chance(0.2);
    p.rightLeftInversion = chance(0.2);
    p.frontBackAddition = chance(0.3);
    p.rightLeftAddition = chance(0.3);
    p.upDownAddition = false; // would mirror the upper body onto actuator 19's row
    return p;
}

} // namespace

GameLoad::GameLoad(SessionSdk& sdk, int threads, uint32_t seed) : m_sdk(sdk), m_threadCount(threads), m_seed(seed) {}

GameLoad::~GameLoad()
{
    stop();
}

bool GameLoad::load()
{
    // One generator across all patterns, so the same seed yields the same set.
    std::mt19937 random(m_seed);
    for (int i = 0; i < kPatternCount; ++i) {
        const int pattern = m_sdk.load(gamePattern(i, random));
        // Stops at the first refused pattern; those loaded before it stay in m_patterns.
        if (pattern < 0)
            return false;
        m_patterns.push_back(pattern);
    }
    return true;
}

void GameLoad::start()
{
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back(&GameLoad::play, this, i);
}

void GameLoad::stop()
{
    // Signalled before joining so resting threads wake; the list is cleared, so the destructor's
    // second stop() joins nothing.
    m_stop.stop();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void GameLoad::play(int index)
{
    struct Endless {
        int effect;
        Clock::time_point until;
    };
    // Each thread gets its own seed, e.g. seed 1 gives 7920 for thread 0 and 7921 for thread 1;
    // the unsigned arithmetic wraps for large seeds.
    std::mt19937 random(m_seed * 7919u + static_cast<uint32_t>(index) + 1u);
    std::uniform_int_distribution<int> gapMs(50, 200);
    // Draws over m_patterns, so start() is meant to follow a successful load().
    std::uniform_int_distribution<std::size_t> pattern(0, m_patterns.size() - 1);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::vector<Endless> endless;
    std::deque<int> recent; // the latest one-shots, which may still play

    while (m_stop.rest(std::chrono::milliseconds(gapMs(random)))) {
        const int shot = m_sdk.play(m_patterns[pattern(random)], gameProperties(random, false));
        // Counted even when the SDK refuses the play (shot below 0).
        ++m_oneShots;
        if (shot >= 0) {
            recent.push_back(shot);
            // Only the six latest one-shots are kept as candidates for a change.
            if (recent.size() > 6)
                recent.pop_front();
        }
        const double r = draw(random);
        // About 4 % of turns start an endless effect while fewer than two run; when two already
        // run, such a turn falls to the change branch instead, which otherwise takes r from 0.04
        // to 0.20.
        if (r < 0.04 && endless.size() < 2) {
            const int effect = m_sdk.play(m_patterns[pattern(random)], gameProperties(random, true));
            ++m_endlessStarted;
            const std::chrono::milliseconds lifetime(std::uniform_int_distribution<int>(2000, 20000)(random));
            if (effect >= 0)
                endless.push_back({effect, Clock::now() + lifetime});
        } else if (r < 0.20) {
            // Candidates include one-shots that may already have ended.
            std::vector<int> playing(recent.begin(), recent.end());
            for (const auto& e : endless)
                playing.push_back(e.effect);
            if (!playing.empty()) {
                const int effect = playing[std::uniform_int_distribution<std::size_t>(0, playing.size() - 1)(random)];
                if (draw(random) < 0.5)
                    m_sdk.setVolume(effect, static_cast<float>(30.0 + 120.0 * draw(random)));
                else
                    m_sdk.setSpeed(effect, static_cast<float>(0.5 + 1.5 * draw(random)));
                ++m_changes;
            }
        }
        const auto now = Clock::now();
        // erase() returns the next element, so the iterator advances by hand only when an effect
        // is kept.
        for (auto e = endless.begin(); e != endless.end();) {
            if (e->until > now) {
                ++e;
                continue;
            }
            // Expired effects stop with a fade drawn from 0.1 to 1.0.
            m_sdk.stop(e->effect, static_cast<float>(0.1 + 0.9 * draw(random)));
            ++m_endlessStopped;
            e = endless.erase(e);
        }
    }
    // Endless effects still running when the stop comes are ended with a zero fade.
    for (const auto& e : endless)
        m_sdk.stop(e.effect, 0.0f);
}

GameLoad::Counts GameLoad::counts() const
{
    // Each counter is loaded on its own, so while threads run the four need not come from the same
    // instant.
    return {m_oneShots.load(), m_endlessStarted.load(), m_endlessStopped.load(), m_changes.load()};
}
