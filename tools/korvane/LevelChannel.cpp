/*
 * Drives one endless vest effect whose volume follows a level. patternFor builds a one-sample JSON
 * pattern. apply loads that pattern once, starts the effect at the first positive level, and
 * afterwards only changes its volume. set records the level and the time it arrived. tick fades
 * the level once the sender has been silent for the timeout. stop ends the effect and resets both
 * levels, so the next positive set plays a new one.
 */
#include "tools/korvane/LevelChannel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {
// One weight per actuator index 0 to 19; listed indices outside that range get no weight.
constexpr int kActuators = 20;
} // namespace

std::string LevelChannel::patternFor(const OscMapping::Level& level)
{
    using Json = nlohmann::json;
    Json key = {{"timestamp", 0}};
    if (!level.actuators.empty()) {
        Json weights = Json::array();
        for (int a = 0; a < kActuators; ++a)
            weights.push_back(std::find(level.actuators.begin(), level.actuators.end(), a) != level.actuators.end() ? 100 : 0);
        key["weights"] = weights;
    } else {
        const double r = level.radius;
        key["vicinities"] = Json::array({{{"position", {level.point[0], level.point[1], level.point[2]}},
                                          {"orientation", {1, 0, 0, 0}},
                                          {"scale", {r, r, r}},
                                          {"amplitude", 100}}});
    }
    // One sample repeated without end nor window: it plays until stopped.
    const Json sample = {{"timestamp", 0},   {"maxDuration", 0},          {"preDelay", 0},
                         {"postDelay", 0},   {"repeatCount", 0},          {"repeatSpat", false},
                         {"signalIndex", level.signal}, {"speed", 1},     {"startCrop", 0},
                         {"stopCrop", 0},    {"spatKeyframes", {key}},    {"volumeKeyframes", Json::array()}};
    const Json pattern = {{"duration", 1},
                          {"patternBoost", 0},
                          {"tracks", Json::array({{{"volume", 100}, {"samples", Json::array({sample})}}})}};
    return pattern.dump();
}

LevelChannel::LevelChannel(IVestOutput& output, const OscMapping::Level& level) : m_output(output), m_settings(level) {}

LevelChannel::~LevelChannel()
{
    stop(0.05f);
}

void LevelChannel::set(double level, Clock::time_point now)
{
    m_level = std::clamp(level, 0.0, 1.0);
    m_lastMessage = now;
    apply(m_level);
}

void LevelChannel::tick(Clock::time_point now, double timeoutSeconds)
{
    if (m_applied <= 0.0)
        return;
    // Seconds of silence beyond the timeout; nothing fades before that.
    const double silent = std::chrono::duration<double>(now - m_lastMessage).count() - timeoutSeconds;
    if (silent <= 0.0)
        return;
    // For example, with release 2 s, 0.5 s past the timeout and a level of 0.8, left is 0.75 and
    // the level becomes 0.6. The min keeps it from ever rising, and a release of 0 drops it
    // straight to 0.
    const double left = m_settings.release > 0.0 ? 1.0 - silent / m_settings.release : 0.0;
    apply(std::min(m_applied, m_level * std::max(left, 0.0)));
}

void LevelChannel::stop(float fadeSeconds)
{
    // The cached pattern id survives a stop, so a restart plays without loading again.
    if (m_effect >= 0)
        m_output.stop(m_effect, fadeSeconds);
    m_effect = -1;
    m_applied = 0.0;
    m_level = 0.0;
}

void LevelChannel::apply(double level)
{
    // The volume is in percent: level 0.5 with gain 1.2 gives 60.
    const float volume = static_cast<float>(level * m_settings.gain * 100.0);
    if (m_effect < 0) {
        if (level <= 0.0)
            return;
        // The pattern is loaded on first need. A failed load stays negative and is tried again on
        // the next apply.
        if (m_pattern < 0)
            m_pattern = m_output.load(patternFor(m_settings));
        if (m_pattern < 0)
            return;
        kvn_effect_properties_t properties;
        kvn_defaultEffectProperties(&properties);
        properties.volume = volume;
        properties.repeatCount = 0;
        m_effect = m_output.play(m_pattern, properties);
        if (m_effect < 0)
            return;
    } else if (level != m_applied) {
        m_output.setVolume(m_effect, volume);
    }
    // Not reached when the load or the play fails, so m_applied stays as it was and the next apply
    // tries again.
    m_applied = level;
}
