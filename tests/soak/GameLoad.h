#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "soak/StopSignal.h"

class SessionSdk;

// A game's haptics on one connection: a few threads, each playing a short
// effect every 50 to 200 ms (seeded draws) with varied properties; now and
// then one starts an endless effect (repeat count 0) that it stops with a
// fade 2 to 20 s later, and changes the volume or speed of one of its
// playing effects. The effects stay off actuator 19 and its row (the body
// probe's marker): weights on actuators 0 to 18, or regions on the upper
// chest and back, with small height and tilt changes, no up/down mirror and
// no boost above 0. Each thread touches only its own draws and effects.
class GameLoad {
public:
    struct Counts {
        uint64_t oneShots = 0;
        uint64_t endlessStarted = 0;
        uint64_t endlessStopped = 0;
        uint64_t changes = 0; // volume and speed changes
    };

    GameLoad(SessionSdk& sdk, int threads, uint32_t seed);
    ~GameLoad(); // stops the threads

    GameLoad(const GameLoad&) = delete;
    GameLoad& operator=(const GameLoad&) = delete;

    // Loads the patterns; false when one is refused.
    bool load();
    void start();
    void stop(); // each thread stops its endless effects at once
    Counts counts() const;

private:
    void play(int index);

    SessionSdk& m_sdk;
    int m_threadCount;
    uint32_t m_seed;
    std::vector<int> m_patterns;

    std::atomic<uint64_t> m_oneShots{0}, m_endlessStarted{0}, m_endlessStopped{0}, m_changes{0};
    StopSignal m_stop;
    std::vector<std::thread> m_threads;
};
