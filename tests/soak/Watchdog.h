#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Ends the process when one step of the soak takes longer than the limit: a
// call that never returns (a hang) is a failure the cycle itself cannot
// report. It prints the step and the library's latest log lines first.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();

    // The step now under way; restarts the clock.
    void step(std::string what);

private:
    void watch();

    std::chrono::seconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_step = "starting";
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    bool m_quit = false;
    std::thread m_thread;
};
