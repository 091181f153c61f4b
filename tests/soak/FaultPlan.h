#pragma once

#include <random>
#include <vector>

#include "soak/Fault.h"

// Draws each cycle's fault from a seeded generator, so that a run can be
// repeated. The kinds depend on the back-end: the legacy firmware never
// streams (no vest-stops) but can run out of slots (no-free-slot).
class FaultPlan {
public:
    struct Settings {
        Backend backend = Backend::Streaming;
        Link link = Link::Wifi;
        uint32_t seed = 1;
        bool eachKindFirst = false; // the first cycles take every kind once, in a shuffled order
        int slowLimit = -1;         // most cycles with a fault that needs the time-out; -1: no limit
    };

    explicit FaultPlan(Settings settings);

    Fault next();
    const std::vector<FaultKind>& kinds() const { return m_kinds; }

private:
    int pick(int low, int high); // uniform, both ends included
    FaultKind drawKind();

    Settings m_settings;
    std::mt19937 m_random;
    std::vector<FaultKind> m_kinds;
    std::vector<FaultKind> m_firstRound;
    std::vector<int> m_commands; // the requests this back-end and link send
    int m_slowDrawn = 0;
};
