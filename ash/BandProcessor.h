#pragma once

#include <vector>

#include "ash/IIRFilter.h"

namespace ash {

// One frequency band of the analysis: how far the band's power in a chunk
// jumps above its own recent average, relative to the largest recent jump.
// 1 on a fresh onset, 0 in steady or falling sound.
template <typename T>
class BandProcessor {
public:
    struct Settings {
        T alpha;           // smoothing of the running average, clamped to [0, 1]
        T normaliserStart; // the normaliser after construction and reset
        T normaliserFloor;
        T normaliserDecay; // per chunk
    };

    BandProcessor(const SOSCoefficients<T>& filter, const Settings& settings);

    // The band value of one chunk; filters the chunk in place.
    T process(std::vector<T>& chunk);
    // The band value from the power of the chunk's filtered samples (the
    // mean of their squares), for a caller that ran the filter itself.
    T value(T power);

    bool active() const { return !m_filter.getCoefficients().isEmpty(); }
    IIRFilter<T>& filter() { return m_filter; }

    void reset();

private:
    IIRFilter<T> m_filter;
    T m_average = 0;
    T m_alpha;
    T m_normaliser;
    T m_normaliserStart;
    T m_normaliserFloor;
    T m_normaliserDecay;
};

} // namespace ash
