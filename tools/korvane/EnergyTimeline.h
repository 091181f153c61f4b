#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/korvane/IRenderSink.h"

// Keeps how much energy each actuator received over time, without keeping
// the samples: sums of squares over short bins. Bins start at 1 ms; when a
// render grows past kMaxBins bins, neighbours are merged and the bins
// double in length, so memory stays small however long the render.
class EnergyTimeline : public IRenderSink {
public:
    static constexpr std::size_t kMaxBins = 8192;

    EnergyTimeline(unsigned channels, double sampleRate);

    bool write(const float* frames, std::size_t frameCount) override;
    bool finish() override { return true; }
    const std::string& error() const override { return m_error; }

    unsigned channelCount() const { return m_channels; }
    // Seconds rendered.
    double duration() const;
    // Root mean square of channel over the bins that the time range [from,
    // to) (seconds) touches; 0 when nothing was rendered there.
    double rms(unsigned channel, double from, double to) const;

private:
    void mergeBins();

    unsigned m_channels;
    double m_sampleRate;
    std::size_t m_binFrames;
    std::size_t m_frames = 0;
    std::vector<double> m_sums; // bin-major: m_sums[bin * m_channels + channel]
    std::string m_error;
};
