#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/korvane/IRenderSink.h"

// Each actuator's level in consecutive frames of fixed length (10 ms for a
// render of up to kMaxFrames frames, twice, four times... as long beyond),
// kept as the frame's sum of squares: a whole render in a few bytes per
// frame, for the preview page.
class LevelFrames : public IRenderSink {
public:
    static constexpr double kFrameSeconds = 0.01;
    static constexpr std::size_t kMaxFrames = 60000;

    // longest: the most seconds the render can last.
    LevelFrames(unsigned channels, double sampleRate, double longest);

    bool write(const float* frames, std::size_t frameCount) override;
    bool finish() override { return true; }
    const std::string& error() const override { return m_error; }

    unsigned channelCount() const { return m_channels; }
    // The length of a frame in seconds: a whole number of samples.
    double frameSeconds() const;
    // Frames begun so far; the last one may be partial.
    std::size_t frameCount() const;
    // Each frame's RMS, on the level scale of the tool's pictures, quantised
    // to 0 (at or below its floor) to 255 (0 dB of a full-scale sine):
    // frame-major, channelCount() values per frame.
    std::vector<std::uint8_t> quantised() const;

private:
    unsigned m_channels;
    double m_sampleRate;
    std::size_t m_frameSamples;
    std::size_t m_samples = 0;
    std::vector<double> m_sums; // frame-major
    std::string m_error;
};
