#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What the ash picture shows, gathered while the audio streams through:
// the lowest and highest sample of the audio and of the haptic signal in
// each pixel column of the time axis, and the four band values of every
// 20 ms chunk. The lengths are known up front (from the file), so columns
// can be filled as the samples come.
class AshTimeline {
public:
    static constexpr std::size_t kBands = 4;
    static constexpr double kChunkSeconds = 0.02;
    using Bands = std::array<double, kBands>;

    struct Range {
        double low = 0.0;
        double high = 0.0;
        bool empty = true;
    };

    AshTimeline(int columns, std::uint64_t audioFrames, double audioRate, std::uint64_t hapticFrames,
                double hapticRate);

    void addAudio(const double* samples, std::size_t count);
    void addHaptic(const double* samples, std::size_t count);
    // The next chunk's values.
    void addBands(const Bands& values) { m_bands.push_back(values); }

    int columns() const { return m_columns; }
    // The audio's length in seconds: the time axis.
    double duration() const { return m_duration; }
    double hapticRate() const { return m_hapticRate; }
    const Range& audio(int column) const { return m_audio[static_cast<std::size_t>(column)]; }
    const Range& haptic(int column) const { return m_haptic[static_cast<std::size_t>(column)]; }
    // The highest value of a band over the chunks that overlap a column.
    double band(std::size_t band, int column) const;

private:
    struct Track {
        std::vector<Range>* ranges;
        std::uint64_t total;
        std::uint64_t next = 0;
    };
    void add(Track& track, const double* samples, std::size_t count);

    int m_columns;
    double m_duration;
    double m_hapticRate;
    std::vector<Range> m_audio;
    std::vector<Range> m_haptic;
    Track m_audioTrack;
    Track m_hapticTrack;
    std::vector<Bands> m_bands;
};
