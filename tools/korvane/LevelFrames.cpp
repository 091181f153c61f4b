/*
 * A render sink that keeps, for each channel, the sum of squares over frames of m_frameSamples
 * samples. quantised later turns those sums into bytes on the picture scale.
 */
#include "tools/korvane/LevelFrames.h"

#include <algorithm>
#include <cmath>

#include "tools/korvane/VestPicture.h"

LevelFrames::LevelFrames(unsigned channels, double sampleRate, double longest)
    : m_channels(channels), m_sampleRate(sampleRate)
{
    double seconds = kFrameSeconds;
    // The frame length doubles until the longest render fits in kMaxFrames. For 1200 s, 0.01 s
    // would need 120000 frames, so frames become 0.02 s long.
    while (longest / seconds > static_cast<double>(kMaxFrames))
        seconds *= 2.0;
    // A whole number of samples, at least 1: 0.01 s at 44100 Hz is 441.
    m_frameSamples = static_cast<std::size_t>(std::max(1.0, std::round(seconds * sampleRate)));
}

bool LevelFrames::write(const float* frames, std::size_t frameCount)
{
    for (std::size_t i = 0; i < frameCount; ++i, ++m_samples) {
        // A new zeroed row of channel sums starts at each frame boundary.
        if (m_samples % m_frameSamples == 0)
            m_sums.resize(m_sums.size() + m_channels, 0.0);
        double* sums = &m_sums[m_sums.size() - m_channels];
        for (unsigned c = 0; c < m_channels; ++c) {
            const double v = frames[i * m_channels + c];
            sums[c] += v * v;
        }
    }
    return true;
}

double LevelFrames::frameSeconds() const
{
    return static_cast<double>(m_frameSamples) / m_sampleRate;
}

std::size_t LevelFrames::frameCount() const
{
    return m_channels == 0 ? 0 : m_sums.size() / m_channels;
}

std::vector<std::uint8_t> LevelFrames::quantised() const
{
    std::vector<std::uint8_t> levels(m_sums.size());
    const std::size_t frames = frameCount();
    for (std::size_t f = 0; f < frames; ++f) {
        // The last frame holds only the samples rendered.
        const std::size_t samples = std::min(m_frameSamples, m_samples - f * m_frameSamples);
        for (unsigned c = 0; c < m_channels; ++c) {
            const std::size_t i = f * m_channels + c;
            const double rms = std::sqrt(m_sums[i] / static_cast<double>(samples));
            levels[i] = static_cast<std::uint8_t>(std::lround(VestPicture::scalePosition(rms) * 255.0));
        }
    }
    return levels;
}
