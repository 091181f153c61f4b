/*
 * Sets the stop flag under the lock and wakes every thread resting in rest(), which then returns
 * false.
 */
#include "soak/StopSignal.h"

void StopSignal::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool StopSignal::rest(std::chrono::steady_clock::duration d)
{
    std::unique_lock lock(m_lock);
    return !m_wake.wait_for(lock, d, [&] { return m_stopped; });
}
