#pragma once

#include <chrono>
#include <string>

#include "tools/korvane/IVestOutput.h"
#include "tools/korvane/OscMapping.h"

// One continuous vibration whose level follows an OSC value: a single
// endless effect, played at the first level above 0 and then only turned
// up and down (its volume changed in place), however many messages come.
// When its sender falls silent for the time-out, the level fades to 0 over
// the release time.
class LevelChannel {
public:
    using Clock = std::chrono::steady_clock;

    LevelChannel(IVestOutput& output, const OscMapping::Level& level);
    ~LevelChannel();
    LevelChannel(const LevelChannel&) = delete;
    LevelChannel& operator=(const LevelChannel&) = delete;

    // A new level, 0 to 1.
    void set(double level, Clock::time_point now);
    // Releases a level whose sender has been silent for timeout seconds.
    void tick(Clock::time_point now, double timeoutSeconds);
    // Ends the effect with a short fade; a later set() starts a new one.
    void stop(float fadeSeconds);

    bool active() const { return m_applied > 0.0; }
    double level() const { return m_level; }

    // The pattern of the vibration: the signal without end on the actuators,
    // or on a sphere around the point.
    static std::string patternFor(const OscMapping::Level& level);

private:
    void apply(double level);

    IVestOutput& m_output;
    OscMapping::Level m_settings;
    int m_pattern = -1;
    int m_effect = -1;
    double m_level = 0.0;   // as last received
    double m_applied = 0.0; // as the effect plays it now
    Clock::time_point m_lastMessage;
};
