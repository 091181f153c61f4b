#include "soak/StreamLedger.h"

#include <algorithm>

#include "soak/FaultInjector.h"

using namespace std::chrono_literals;

StreamLedger::StreamLedger(const FaultInjector& faults) : m_faults(faults) {}

void StreamLedger::onRequest(Clock::time_point sent)
{
    std::lock_guard lock(m_lock);
    m_open.push_back({sent});
}

void StreamLedger::onBlock(const korvane::emulator::DecodedBlock& block, Clock::time_point arrival)
{
    // The block's latency is in whole µs: its request was sent within 2 µs
    // of arrival - latency.
    const auto sent = arrival - block.latency;
    std::lock_guard lock(m_lock);
    const auto found = std::lower_bound(m_open.begin(), m_open.end(), sent - 2us,
                                        [](const Request& r, Clock::time_point t) { return r.sent < t; });
    if (found == m_open.end() || found->sent > sent + 2us || found->answered) {
        ++m_counts.unmatched;
        return;
    }
    found->answered = true;
    found->late = block.late;
}

void StreamLedger::judge(Clock::time_point now)
{
    std::lock_guard lock(m_lock);
    while (!m_open.empty() && m_open.front().sent + kJudgeAfter <= now) {
        const Request r = m_open.front();
        m_open.pop_front();
        ++m_counts.requests;
        if (r.answered)
            ++m_counts.answered;
        if (r.answered && !r.late)
            continue;
        // Its answer was due within one request period; a fault near that
        // time explains a loss or a delay.
        const bool inFault = m_faults.during(r.sent, r.sent + 20ms);
        if (r.answered)
            ++(inFault ? m_counts.lateInFault : m_counts.late);
        else
            ++(inFault ? m_counts.missedInFault : m_counts.missed);
    }
}

StreamLedger::Counts StreamLedger::counts() const
{
    std::lock_guard lock(m_lock);
    return m_counts;
}
