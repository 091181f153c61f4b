#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "soak/StopSignal.h"

class SessionVest;

// Now and then, a fault of the vest that must not end a streaming
// connection, and the time it held, so that what it spoils can be told from
// what goes wrong by itself. Mid-stream the host sends only stream data,
// which the vest does not answer: the faults act on that data and on the
// vest's own requests.
//   drop   everything the vest receives is lost for 20-80 ms (2 to 8 answers)
//   lossy  a fifth of what the vest receives is lost for 1-3 s
//   quiet  the vest asks for nothing for 0.3-1.5 s (the host waits 4 s)
//   jump   the vest's clock jumps 20-200 ms ahead (the host fast-forwards)
//   garbled  the host receives a data request with a wrong CRC (and a time
//          stamp no request has), as if spoiled on the way: it must drop it
// Each fault is printed as it starts, with its time since the run's start.
// The thread it runs touches the vest and m_windows (under m_lock).
class FaultInjector {
public:
    using Clock = std::chrono::steady_clock;

    // Time around a fault within which a miss or a late answer is put down to it.
    static constexpr std::chrono::milliseconds kMargin{100};

    struct Window {
        Clock::time_point start;
        Clock::time_point end; // Clock::time_point::max() while it holds
        std::string text;
    };

    // One fault every `meanGap` on average (half to one and a half of it);
    // a zero gap injects none.
    FaultInjector(SessionVest& vest, uint32_t seed, std::chrono::milliseconds meanGap,
                  Clock::time_point origin);
    ~FaultInjector(); // stops the thread

    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    void start();
    void stop(); // ends a fault under way first

    // Whether a fault held within kMargin of [from, to].
    bool during(Clock::time_point from, Clock::time_point to) const;
    std::size_t count() const;
    // Garbled requests sent, and those the host answered (WiFi).
    std::size_t garbledSent() const;
    std::size_t garbledAnswered() const;

private:
    void run();
    void begin(std::string text);
    void end();

    SessionVest& m_vest;
    std::mt19937 m_random;
    std::chrono::milliseconds m_meanGap;
    Clock::time_point m_origin;

    StopSignal m_stop;
    mutable std::mutex m_lock;
    std::vector<Window> m_windows;
    std::size_t m_garbledSent = 0;
    std::size_t m_garbledAnswered = 0;
    std::thread m_thread;
};
