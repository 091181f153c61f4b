#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Tells a worker thread of the soak to stop: between its steps the thread
// rests with rest(), which returns at once, and false, once stop() was
// called. Thread-safe.
class StopSignal {
public:
    void stop();
    // Waits for d unless stopped; false once stopped.
    bool rest(std::chrono::steady_clock::duration d);

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
};
