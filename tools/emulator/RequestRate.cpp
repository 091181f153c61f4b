/*
 * Keeps request send times in a deque, dropping any a full second or more older than the newest
 * send or than now, and reports the count left up to now as the rate.
 */
#include "tools/emulator/RequestRate.h"

#include <algorithm>

namespace korvane::emulator {

namespace {

constexpr auto kWindow = std::chrono::seconds(1);

} // namespace

void RequestRate::add(Clock::time_point sent)
{
    m_times.push_back(sent);
    // Bounded even if nobody asks for the rate.
    while (m_times.size() > 1 && m_times.front() <= sent - kWindow)
        m_times.pop_front();
}

double RequestRate::perSecond(Clock::time_point now)
{
    while (!m_times.empty() && m_times.front() <= now - kWindow)
        m_times.pop_front();
    const auto inWindow = std::count_if(m_times.begin(), m_times.end(), [now](auto t) { return t <= now; });
    return static_cast<double>(inWindow);
}

} // namespace korvane::emulator
