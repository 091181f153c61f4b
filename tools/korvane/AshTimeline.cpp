/*
 * Gathers a min/max range per column for the audio and haptic tracks as samples stream in, and
 * keeps each chunk's band values, which band() reduces to one value per column when asked.
 */
#include "tools/korvane/AshTimeline.h"

#include <algorithm>
#include <cmath>

// Keeps at least one column, so the column arithmetic never divides by zero; 48000 audio frames at
// 48000 Hz give a duration of 1 s.
AshTimeline::AshTimeline(int columns, std::uint64_t audioFrames, double audioRate, std::uint64_t hapticFrames,
                         double hapticRate)
    : m_columns(std::max(columns, 1)), m_duration(static_cast<double>(audioFrames) / audioRate),
      m_hapticRate(hapticRate), m_audio(static_cast<std::size_t>(m_columns)),
      m_haptic(static_cast<std::size_t>(m_columns)), m_audioTrack{&m_audio, audioFrames},
      m_hapticTrack{&m_haptic, hapticFrames}
{
}

void AshTimeline::addAudio(const double* samples, std::size_t count)
{
    add(m_audioTrack, samples, count);
}

void AshTimeline::addHaptic(const double* samples, std::size_t count)
{
    add(m_hapticTrack, samples, count);
}

void AshTimeline::add(Track& track, const double* samples, std::size_t count)
{
    const auto columns = static_cast<std::uint64_t>(m_columns);
    // next advances even past a skipped non-finite sample, so later samples keep their place in
    // time.
    for (std::size_t i = 0; i < count; ++i, ++track.next) {
        // A sample beyond the announced length stays in the last column.
        const std::uint64_t column =
            track.total > 0 ? std::min(track.next * columns / track.total, columns - 1) : columns - 1;
        Range& range = (*track.ranges)[static_cast<std::size_t>(column)];
        const double v = samples[i];
        if (!std::isfinite(v))
            continue;
        // The first finite sample in a column sets both ends of its range.
        if (range.empty) {
            range = {v, v, false};
        } else {
            range.low = std::min(range.low, v);
            range.high = std::max(range.high, v);
        }
    }
}

double AshTimeline::band(std::size_t band, int column) const
{
    if (m_bands.empty() || m_duration <= 0.0)
        return 0.0;
    // For 1 s over 500 columns, column 10 covers 0.020 to 0.022 s, so first is 1, last is 2, and
    // only chunk 1 is read.
    const double from = m_duration * column / m_columns;
    const double to = m_duration * (column + 1) / m_columns;
    // The chunks whose 20 ms overlap [from, to); the margin keeps a chunk
    // that starts right at the column's end (up to rounding) out.
    const auto first = static_cast<std::size_t>(std::floor(from / kChunkSeconds + 1e-9));
    auto last = static_cast<std::size_t>(std::ceil(to / kChunkSeconds - 1e-9));
    // A column narrower than a chunk still reads at least one chunk, and no column reads past the
    // chunks received; a column beyond them gets 0.
    last = std::min(std::max(last, first + 1), m_bands.size());
    double highest = 0.0;
    for (std::size_t chunk = first; chunk < last; ++chunk)
        highest = std::max(highest, m_bands[chunk][band]);
    return highest;
}
