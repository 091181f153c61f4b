#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "soak/Fault.h"
#include "soak/FaultPlan.h"
#include "soak/ProcessGauge.h"

class SoakVest;
class Watchdog;

// Runs the soak's cycles through the public C interface: create an
// instance, connect, play, meet one fault, wait for the disconnected
// callback, free the instance; then checks what the process holds.
class SoakRun {
public:
    struct Settings {
        FaultPlan::Settings plan; // back-end, link, seed and how faults are drawn
        int cycles = 1000;
        bool quiet = false;              // print only the reported cycles and the failures
        int64_t rssSlackKiB = 4096;      // growth of VmRSS over the cycle-1 figure taken as allocator noise; -1: no limit
        std::string captureDevice = "Loopback Clip"; // ash
        uint32_t serialNumber = 20261213;
    };

    SoakRun(Settings settings, SoakVest& vest, Watchdog& watchdog);

    // Runs every cycle and prints the summary; 0 when nothing failed.
    int run();
    // Ends the run after the cycle under way, summary included. Safe in a
    // signal handler.
    static void stopEarly();

    // Time from the fault (or the disconnect request) to the disconnected
    // callback that a back-end may take: its own time-out plus 1 s.
    static double budgetSeconds(Backend backend);

private:
    using Clock = std::chrono::steady_clock;

    void cycle(int n, const Fault& fault);
    void fail(int n, const std::string& why, bool showLog = true);
    void checkResources(int n, bool reported);
    void printSummary();

    Settings m_settings;
    SoakVest& m_vest;
    Watchdog& m_watchdog;

    std::map<std::string, int> m_faultCounts;
    std::map<std::string, double> m_worstByFault;
    std::map<std::string, int> m_endings; // "fault: outcome" -> count
    std::vector<std::string> m_failures;
    double m_worstSeconds = 0.0;
    std::string m_worstWhere;
    double m_worstFreeSeconds = 0.0;
    int m_connected = 0;
    int m_connectFailed = 0;
    int m_endedEarly = 0;
    int m_cyclesRun = 0;
    ProcessGauge::Reading m_baseline;
    static inline std::atomic<bool> s_stopEarly{false};
    std::vector<std::pair<int, ProcessGauge::Reading>> m_reported;
};
