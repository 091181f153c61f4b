#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Changes the sample rate of a stream by linear interpolation between
// neighbouring samples. Enough to bring a file to a rate the haptics
// analysis takes: the analysis listens to broad bands, not to fine detail.
// There is no anti-alias filter, so a lower rate folds what lies above its
// half into the band.
class LinearResampler {
public:
    LinearResampler(long fromRate, long toRate);

    // Takes the stream's next samples and appends to out every sample of the
    // new rate they complete.
    void push(const double* in, std::size_t count, std::vector<double>& out);
    // After the last push: appends the samples of the stream's very end
    // (holding its last value), so that the whole output has
    // outputFrames(samples pushed) samples.
    void finish(std::vector<double>& out);

    // The length at the new rate of inputFrames samples: every output that
    // lies within their span, so rounded up.
    static std::uint64_t outputFrames(std::uint64_t inputFrames, long fromRate, long toRate);

private:
    std::uint64_t m_from;
    std::uint64_t m_to;
    std::uint64_t m_inputs = 0;  // samples pushed so far
    std::uint64_t m_outputs = 0; // samples appended so far
    double m_last = 0.0;         // the latest sample pushed
};
