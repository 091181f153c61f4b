#pragma once

#include <signal.h>

#include <atomic>

// While it lives, Ctrl-C (SIGINT) and SIGTERM no longer end the process but
// raise the flag, so that long work can stop cleanly and tidy up. The
// handlers before it come back when it goes away. One at a time.
class InterruptFlag {
public:
    InterruptFlag();
    ~InterruptFlag();
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

    bool raised() const { return s_raised; }
    // For work that polls it, such as the offline renderer.
    const std::atomic<bool>& flag() const { return s_raised; }

private:
    static void onSignal(int);

    static std::atomic<bool> s_raised;
    struct sigaction m_previousInterrupt {};
    struct sigaction m_previousTerminate {};
};
