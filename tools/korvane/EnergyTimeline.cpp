/*
 * Adds up each channel's squared samples in time bins as frames arrive, and answers RMS queries
 * over time ranges from those sums. write() opens a new bin every m_binFrames frames. When
 * kMaxBins bins are full it calls mergeBins(), which halves the bin count and doubles m_binFrames.
 * rms() turns times into frames and then into bins, so its answers are only as fine as the current
 * bin length.
 */
#include "tools/korvane/EnergyTimeline.h"

#include <algorithm>
#include <cmath>

EnergyTimeline::EnergyTimeline(unsigned channels, double sampleRate)
    : m_channels(channels), m_sampleRate(sampleRate),
      m_binFrames(static_cast<std::size_t>(std::max(1.0, std::round(sampleRate * 0.001))))
{
}

bool EnergyTimeline::write(const float* frames, std::size_t frameCount)
{
    for (std::size_t i = 0; i < frameCount; ++i, ++m_frames) {
        if (m_frames % m_binFrames == 0) {
            // Every bin is full here; kMaxBins is even, so after a merge the
            // frame count is still a whole number of (longer) bins.
            if (m_sums.size() == kMaxBins * m_channels)
                mergeBins();
            // The new bin is zeroed and appended after any merge, so it starts at the current
            // frame.
            m_sums.resize(m_sums.size() + m_channels, 0.0);
        }
        // The last bin is the current one; its address is taken after the resize, which may have
        // moved the storage.
        double* bin = &m_sums[m_sums.size() - m_channels];
        for (unsigned c = 0; c < m_channels; ++c) {
            const double v = frames[i * m_channels + c];
            bin[c] += v * v;
        }
    }
    return true;
}

void EnergyTimeline::mergeBins()
{
    // Bins 2b and 2b+1 are summed into bin b, so 8192 bins of 48 frames become 4096 bins of 96
    // frames. Writing forward works in place because 2b is never below b.
    const std::size_t bins = m_sums.size() / m_channels;
    for (std::size_t b = 0; b < bins / 2; ++b)
        for (unsigned c = 0; c < m_channels; ++c)
            m_sums[b * m_channels + c] = m_sums[2 * b * m_channels + c] + m_sums[(2 * b + 1) * m_channels + c];
    m_sums.resize(bins / 2 * m_channels);
    m_binFrames *= 2;
}

double EnergyTimeline::duration() const
{
    return static_cast<double>(m_frames) / m_sampleRate;
}

double EnergyTimeline::rms(unsigned channel, double from, double to) const
{
    if (channel >= m_channels || m_frames == 0 || to <= from)
        return 0.0;
    const auto toFrame = [&](double t) {
        // Times are clamped to frames 0 to m_frames, so ranges outside the render shrink to its
        // edges.
        return static_cast<std::size_t>(std::clamp(std::floor(t * m_sampleRate), 0.0, static_cast<double>(m_frames)));
    };
    const std::size_t first = toFrame(from) / m_binFrames;
    // A range shorter than one frame still covers the frame at from.
    const std::size_t last = std::max(toFrame(to), toFrame(from) + 1);
    // Rounds up to the bin holding frame last-1 and stops at the bins that exist.
    const std::size_t end = std::min((last + m_binFrames - 1) / m_binFrames, m_sums.size() / m_channels);
    if (first >= end)
        return 0.0;
    double sum = 0.0;
    for (std::size_t b = first; b < end; ++b)
        sum += m_sums[b * m_channels + channel];
    // Divides by the frames actually covered, because the last bin may be partly filled. With
    // 48-frame bins, 100 frames rendered and bins 0 to 2 touched, this gives 100, not 144.
    const std::size_t frames = std::min(end * m_binFrames, m_frames) - first * m_binFrames;
    return std::sqrt(sum / static_cast<double>(frames));
}
