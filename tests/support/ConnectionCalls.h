#pragma once

#include <KorvaneSDK.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// The connection callbacks an instance made, for tests through the public
// C interface: kvn_setConnectionCallback(id, &ConnectionCalls::record, &calls).
class ConnectionCalls {
public:
    using Call = std::array<int64_t, 3>; // state, error, serial number

    static void record(kvn_connection_state_t state, kvn_error_t error, uint32_t serial, void* user);

    // The n-th call (1 first), or {-100, -100, -100} when it has not come
    // within the limit.
    Call wait(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(8));
    std::size_t count();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};
