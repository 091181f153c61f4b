#pragma once

#include <chrono>
#include <cstdint>

// A change counter for handing work between two threads without polling:
// one thread changes shared flags and calls notify(); the other reads
// value(), checks the flags and, if there is nothing to do, sleeps in
// wait() until the value moves on. Reading the value before checking the
// flags makes a notification between the check and the wait impossible to
// miss.
//
// notify() never blocks, so a real-time thread (PortAudio's callback) may
// call it; waiting sleeps in the kernel (a futex) instead of spinning.
class HandoffSignal {
public:
    using Clock = std::chrono::steady_clock;

    uint32_t value() const;
    void notify();
    // Sleeps until the value differs from seen.
    void wait(uint32_t seen) const;
    // Sleeps until the value differs from seen or the deadline passes;
    // false when the deadline passed with the value unchanged.
    bool waitUntil(uint32_t seen, Clock::time_point deadline) const;

private:
    alignas(4) mutable uint32_t m_word = 0;
};
