#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "soak/StopSignal.h"
#include "tools/emulator/DecodedBlock.h"

class FaultInjector;
class SessionSdk;

// Play to body on the running connection, as bench/PlayBench.cpp measures
// it: every 250 to 750 ms the probe plays a marker (a 0.1 s sine on
// actuator 19 alone, which the game load never reaches) and times, from
// kvn_playEffect's return, the arrival at the vest of the first block with
// a non-silent sample on that actuator; then it stops the marker and waits
// for the actuator to fall silent. Every 20 to 60 s it also pauses every
// effect for 0.3 to 1.5 s: the blocks rendered meanwhile must be silent.
// Pauses come from this thread so that no marker is in flight across one.
// Its thread makes the calls; onBlock runs on the emulator's thread; both
// meet in m_lock.
class BodyProbe {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMarkerActuator = 19;

    struct Figures {
        std::vector<double> bodyMs; // play to body of the markers outside faults
        uint64_t inFault = 0;       // markers that met a fault on their way
        uint64_t lost = 0;          // markers never seen within 1 s, outside faults
        uint64_t lostInFault = 0;
        uint64_t notSilenced = 0;    // no silent block on actuator 19 within 1 s of a stop, outside faults
        uint64_t strayBlocks = 0;    // non-silent blocks on actuator 19 with no marker playing
        uint64_t loudWhilePaused = 0; // non-silent blocks rendered while paused
        uint64_t pauses = 0;

        // Adds another interval's figures to these.
        void add(const Figures& other);
    };

    // `streaming` tells whether the connection is up: markers are played only then.
    BodyProbe(SessionSdk& sdk, const FaultInjector& faults, const std::atomic<bool>& streaming, uint32_t seed);
    ~BodyProbe(); // stops the thread

    BodyProbe(const BodyProbe&) = delete;
    BodyProbe& operator=(const BodyProbe&) = delete;

    // Loads the marker; false when refused.
    bool load();
    void start();
    void stop();

    void onBlock(const korvane::emulator::DecodedBlock& block, Clock::time_point arrival);
    // What was measured since the last call.
    Figures take();

private:
    enum class Phase { Idle, Playing, Stopping, Paused };

    void run();
    void measure();
    void pauseAll();

    SessionSdk& m_sdk;
    const FaultInjector& m_faults;
    const std::atomic<bool>& m_streaming;
    std::mt19937 m_random;
    int m_marker = -1;

    std::mutex m_lock;
    std::condition_variable m_changed;
    Phase m_phase = Phase::Idle;
    bool m_seen = false;                 // Playing: the marker reached the vest
    Clock::time_point m_arrival;         // of its first block
    bool m_quiet = false;                // Stopping: a silent block came after the stop
    Clock::time_point m_since;           // Stopping: the stop's return; Paused: the pause's
    Figures m_figures;
    StopSignal m_stop;
    std::thread m_thread;
};
