/*
 * record is the C callback: user is the ConnectionCalls given at registration, and each call is
 * appended under the lock and wakes any wait().
 */
#include "support/ConnectionCalls.h"

void ConnectionCalls::record(kvn_connection_state_t state, kvn_error_t error, uint32_t serial, void* user)
{
    auto* calls = static_cast<ConnectionCalls*>(user);
    std::lock_guard lock(calls->m_lock);
    calls->m_calls.push_back({state, error, serial});
    calls->m_changed.notify_all();
}

ConnectionCalls::Call ConnectionCalls::wait(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    // The predicate also sees calls made before wait() began, so an early callback is not missed.
    if (!m_changed.wait_for(lock, limit, [&] { return m_calls.size() >= n; }))
        return {-100, -100, -100};
    return m_calls[n - 1];
}

std::size_t ConnectionCalls::count()
{
    std::lock_guard lock(m_lock);
    return m_calls.size();
}
