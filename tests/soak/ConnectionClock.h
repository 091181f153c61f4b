#pragma once

#include <KorvaneSDK.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The connection callbacks of one instance, each with the moment it ran:
// kvn_setConnectionCallback(id, &ConnectionClock::record, &clock). The time
// is taken inside the callback, so a slow waiter does not lengthen it.
class ConnectionClock {
public:
    using Clock = std::chrono::steady_clock;

    struct Call {
        kvn_connection_state_t state;
        kvn_error_t error;
        uint32_t serialNumber;
        Clock::time_point at;
    };

    static void record(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber, void* user);

    // The n-th call (1 first) once it has come, or nothing after the limit.
    std::optional<Call> wait(std::size_t n, Clock::time_point limit);
    std::vector<Call> calls();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};
