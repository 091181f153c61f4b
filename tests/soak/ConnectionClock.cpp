/*
 * Records each connection callback together with its time and lets a test thread block until a
 * given number of calls has arrived, all under one lock.
 */
#include "soak/ConnectionClock.h"

void ConnectionClock::record(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber, void* user)
{
    const auto at = Clock::now();
    auto* self = static_cast<ConnectionClock*>(user);
    {
        std::lock_guard lock(self->m_lock);
        self->m_calls.push_back({state, error, serialNumber, at});
    }
    self->m_changed.notify_all();
}

std::optional<ConnectionClock::Call> ConnectionClock::wait(std::size_t n, Clock::time_point limit)
{
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_until(lock, limit, [&] { return m_calls.size() >= n; }))
        return std::nullopt;
    // Calls are never removed, so the n-th one stays put once waited for.
    return m_calls[n - 1];
}

std::vector<ConnectionClock::Call> ConnectionClock::calls()
{
    std::lock_guard lock(m_lock);
    return m_calls;
}
