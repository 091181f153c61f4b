#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "tools/emulator/LevelMeter.h"
#include "tools/emulator/LiveView.h"
#include "tools/emulator/RequestRate.h"
#include "tools/emulator/VestCore.h"

namespace korvane::emulator {

// Watches one emulated vest for the live view: observes its stream (data
// requests, accepted stream data) and turns it, with the core's own state
// and counters, into snapshots. The core must outlive the monitor; the
// monitor detaches itself on destruction. Thread-safe.
class VestMonitor {
public:
    explicit VestMonitor(VestCore& core);
    ~VestMonitor();

    VestMonitor(const VestMonitor&) = delete;
    VestMonitor& operator=(const VestMonitor&) = delete;

    // The vest as it is at now; also ends the level meter's frame.
    ViewSnapshot snapshot(std::chrono::steady_clock::time_point now);

private:
    VestCore& m_core;
    std::mutex m_lock; // taken inside the core's lock, never around a call into the core
    LevelMeter m_meter;
    RequestRate m_rate;
    std::optional<uint8_t> m_lastFormat;
};

} // namespace korvane::emulator
