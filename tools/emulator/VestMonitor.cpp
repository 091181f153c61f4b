/*
 * Feeds the live view for one emulated vest. The constructor installs a stream observer on the
 * core: data requests go into the request-rate counter, and accepted blocks go into the level
 * meter along with their format byte. snapshot() combines these with the core's configuration and
 * counters. The observer runs under the core's lock and then takes the monitor's, so snapshot()
 * queries the core before locking to keep that order.
 */
#include "tools/emulator/VestMonitor.h"

#include <algorithm>

namespace korvane::emulator {

VestMonitor::VestMonitor(VestCore& core) : m_core(core), m_meter(qnc::capsule::kActuatorCount)
{
    StreamObserver observer;
    observer.request = [this](std::chrono::steady_clock::time_point sent, uint32_t) {
        std::lock_guard lock(m_lock);
        m_rate.add(sent);
    };
    observer.block = [this](const DecodedBlock& block, std::chrono::steady_clock::time_point arrival) {
        std::lock_guard lock(m_lock);
        m_meter.add(block.samples, block.sampleRate, arrival);
        m_lastFormat = block.formatByte;
    };
    m_core.setStreamObserver(std::move(observer));
}

VestMonitor::~VestMonitor()
{
    // An empty observer detaches this monitor, so the core stops calling lambdas that capture a
    // destroyed this.
    m_core.setStreamObserver({});
}

ViewSnapshot VestMonitor::snapshot(std::chrono::steady_clock::time_point now)
{
    // The core first, without our lock: its observer takes ours inside its own.
    ViewSnapshot snapshot;
    const VestConfig config = m_core.config();
    const StreamStats stream = m_core.streamStats();
    snapshot.serialNumber = config.serialNumber;
    snapshot.actuatorCount = config.actuatorCount;
    snapshot.bound = m_core.bound();
    snapshot.streaming = m_core.streaming();
    snapshot.answers = stream.answers;
    snapshot.late = stream.lateAnswers;
    snapshot.bad = stream.badMessages;
    snapshot.lastError = stream.lastError;

    std::lock_guard lock(m_lock);
    const auto& levels = m_meter.update(now);
    std::copy_n(levels.begin(), std::min(levels.size(), snapshot.levels.size()), snapshot.levels.begin());
    snapshot.requestRate = m_rate.perSecond(now);
    snapshot.lastFormat = m_lastFormat;
    return snapshot;
}

} // namespace korvane::emulator
