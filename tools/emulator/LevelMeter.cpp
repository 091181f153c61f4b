#include "tools/emulator/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace korvane::emulator {

namespace {

// Levels decayed below this count as silence (a 16-bit sample is 3e-5).
constexpr double kFloor = 1e-3;

} // namespace

LevelMeter::LevelMeter(std::size_t channels, std::chrono::milliseconds halfLife)
    : m_halfLife(halfLife), m_levels(channels, 0.0), m_peaks(channels, 0.0)
{
}

void LevelMeter::add(const std::vector<std::vector<double>>& samples, double sampleRate, Clock::time_point arrival)
{
    std::size_t longest = 0;
    for (std::size_t c = 0; c < samples.size() && c < m_peaks.size(); ++c) {
        for (double sample : samples[c])
            m_peaks[c] = std::max(m_peaks[c], std::fabs(sample));
        longest = std::max(longest, samples[c].size());
    }
    m_fresh = true;
    if (sampleRate > 0) {
        const auto playing = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(longest) / sampleRate));
        m_holdUntil = std::max(m_holdUntil, arrival + playing);
    }
}

const std::vector<double>& LevelMeter::update(Clock::time_point now)
{
    // Fresh samples give the new levels, so the old ones decay over the whole
    // frame; without any, a block still playing holds them until its end.
    double factor = 1.0;
    if (m_started) {
        const auto decayStart = m_fresh ? m_lastFrame : std::max(m_lastFrame, m_holdUntil);
        if (now > decayStart && m_halfLife.count() > 0) {
            const double halfLives = std::chrono::duration<double>(now - decayStart) /
                                     std::chrono::duration<double>(m_halfLife);
            factor = std::exp2(-halfLives);
        }
    }
    for (std::size_t c = 0; c < m_levels.size(); ++c) {
        double level = std::max(m_peaks[c], m_levels[c] * factor);
        m_levels[c] = level < kFloor ? 0.0 : level;
        m_peaks[c] = 0.0;
    }
    m_lastFrame = now;
    m_started = true;
    m_fresh = false;
    return m_levels;
}

} // namespace korvane::emulator
