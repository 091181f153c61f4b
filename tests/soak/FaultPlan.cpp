#include "soak/FaultPlan.h"

#include <algorithm>

FaultPlan::FaultPlan(Settings settings) : m_settings(settings), m_random(settings.seed)
{
    const bool legacy = settings.backend == Backend::Legacy;
    const bool wifi = settings.link == Link::Wifi;
    m_kinds = {FaultKind::Drop, FaultKind::BadCrc, FaultKind::Silent, FaultKind::Late,
               legacy ? FaultKind::NoFreeSlot : FaultKind::VestStops, FaultKind::LinkLost};
    // Identification (0x08-0x0A) and, on WiFi, binding and release; then the
    // stream's status, start and stop, or the legacy play, stop-all and slot status.
    m_commands = {0x08, 0x09, 0x0A};
    if (wifi)
        m_commands.insert(m_commands.end(), {0x11, 0x12});
    if (legacy)
        m_commands.insert(m_commands.end(), {0x01, 0x04, 0x07});
    else
        m_commands.insert(m_commands.end(), {0x13, 0x14, 0x15});
    if (settings.eachKindFirst) {
        m_firstRound = m_kinds;
        std::shuffle(m_firstRound.begin(), m_firstRound.end(), m_random);
    }
}

int FaultPlan::pick(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

FaultKind FaultPlan::drawKind()
{
    if (!m_firstRound.empty()) {
        const FaultKind kind = m_firstRound.back();
        m_firstRound.pop_back();
        return kind;
    }
    std::vector<FaultKind> allowed;
    for (FaultKind kind : m_kinds) {
        Fault probe;
        probe.kind = kind;
        if (m_settings.slowLimit < 0 || m_slowDrawn < m_settings.slowLimit || !probe.needsTimeOut())
            allowed.push_back(kind);
    }
    return allowed[static_cast<std::size_t>(pick(0, static_cast<int>(allowed.size()) - 1))];
}

Fault FaultPlan::next()
{
    Fault fault;
    fault.kind = drawKind();
    if (fault.needsTimeOut())
        ++m_slowDrawn;
    fault.command = m_commands[static_cast<std::size_t>(pick(0, static_cast<int>(m_commands.size()) - 1))];
    // Below the SDK's 0.5 s wait for an answer, just above it, and beyond the
    // legacy back-end's 1 s between resends.
    static constexpr int kDelays[] = {200, 700, 1500};
    fault.delayMs = kDelays[pick(0, 2)];
    fault.keepsAnswering = m_settings.backend != Backend::Legacy && pick(0, 1) == 1;
    // The stream starts 0.5 s after the connection: some faults come before it.
    fault.afterMs = pick(100, 1100);
    fault.playMs = m_settings.backend == Backend::Legacy ? pick(300, 600) : pick(700, 1000);
    fault.seed = static_cast<uint32_t>(pick(1, 1000000));
    if (fault.kind != FaultKind::BadCrc && fault.kind != FaultKind::Late)
        fault.command = -1;
    return fault;
}
