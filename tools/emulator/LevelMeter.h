#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace korvane::emulator {

// How strongly each actuator vibrates, for a live display: the peak of the
// absolute samples received since the previous frame, or the previous level
// falling by half every half-life, whichever is larger; quieter data and a
// stream that stops fade out instead of freezing. A frame that gets no
// samples while the latest block still plays (sample count / sample rate
// from its arrival) keeps the levels. Not thread-safe.
class LevelMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit LevelMeter(std::size_t channels, std::chrono::milliseconds halfLife = std::chrono::milliseconds(100));

    // One block of decoded samples, [channel][sample] in -1 to 1, played at
    // sampleRate (samples per second) from its arrival.
    void add(const std::vector<std::vector<double>>& samples, double sampleRate, Clock::time_point arrival);

    // The levels (0 to 1) of a frame at now: per channel the peak added
    // since the previous frame or the previous level decayed, the larger.
    const std::vector<double>& update(Clock::time_point now);

private:
    std::chrono::milliseconds m_halfLife;
    std::vector<double> m_levels;
    std::vector<double> m_peaks; // since the previous frame
    Clock::time_point m_lastFrame{};
    Clock::time_point m_holdUntil{}; // the end of the latest block's playback
    bool m_started = false;
    bool m_fresh = false; // samples arrived since the previous frame
};

} // namespace korvane::emulator
