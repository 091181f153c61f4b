#pragma once

#include <chrono>
#include <deque>

namespace korvane::emulator {

// The rate of the vest's data requests: how many were sent during the last
// second. Times must be added in order. Not thread-safe.
class RequestRate {
public:
    using Clock = std::chrono::steady_clock;

    void add(Clock::time_point sent);
    // Requests sent in (now - 1 s, now], per second.
    double perSecond(Clock::time_point now);

private:
    std::deque<Clock::time_point> m_times;
};

} // namespace korvane::emulator
