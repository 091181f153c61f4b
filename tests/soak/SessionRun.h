#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "soak/BodyProbe.h"
#include "soak/Fault.h"
#include "soak/GameLoad.h"
#include "soak/ProcessGauge.h"
#include "soak/StreamLedger.h"
#include "tools/emulator/VestCore.h"

class FaultInjector;
class SessionSdk;
class SessionVest;
class Watchdog;

// One connection kept streaming for hours under a game's load: connects to
// the vest, starts the game load, the body probe and the vest's faults, and
// prints one row per report interval (process, stream, plays, play to body,
// faults); at the end the table of every interval and the verdict. A lost
// connection is a failure: it is reported, and the run connects again and
// goes on counting.
class SessionRun {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        Link link = Link::Wifi;
        std::chrono::seconds duration{3600};
        std::chrono::seconds reportEvery{300};
        uint32_t seed = 1;
        int gameThreads = 3;
        std::chrono::milliseconds faultEvery{30000}; // mean gap between faults; 0: none
        int64_t rssSlackKiB = 4096; // VmRSS growth over the reference taken as allocator noise; -1: not judged
        // VmRSS is judged from the end of the first interval at least this
        // far into the run: the emulator in this process keeps the latest
        // minute of blocks and, over WiFi, its latest 10000 datagrams.
        std::chrono::seconds rssWarmUp{120};
        uint32_t serialNumber = 20261214;
    };

    SessionRun(Settings settings, SessionVest& vest, Watchdog& watchdog);

    // Runs the session and prints the rows, the table and the verdict; 0 when the verdict passes.
    int run();
    // Ends the run at the next look (summary included). Safe in a signal handler.
    static void stopEarly();

private:
    // What the run has counted since its start, or (in a row) within one
    // interval.
    struct Totals {
        StreamLedger::Counts stream; // requests judged
        uint64_t badData = 0;        // stream data the vest refused
        uint64_t plays = 0;
        uint64_t refused = 0;
        std::map<int, uint64_t> refusedByCode;
        uint64_t faults = 0;
        int losses = 0;

        // What was counted after `was`, an earlier reading.
        Totals since(const Totals& was) const;
    };

    struct Row : Totals {
        int index = 0;
        double endSeconds = 0;
        ProcessGauge::Reading gauge;
        BodyProbe::Figures probe;
    };

    bool waitConnected(SessionSdk& sdk, Clock::time_point limit);
    void watchConnection(SessionSdk& sdk);
    Row takeRow(int index, const ProcessGauge::Reading& gauge, SessionSdk& sdk, StreamLedger& ledger,
                BodyProbe& probe, FaultInjector& faults);
    void printHeader() const;
    void printRow(const Row& row) const;
    bool printVerdict();
    double since(Clock::time_point t) const;

    Settings m_settings;
    SessionVest& m_vest;
    Watchdog& m_watchdog;
    Clock::time_point m_origin;

    std::atomic<bool> m_streaming{false};
    std::size_t m_callsSeen = 0;
    bool m_up = false;
    bool m_disconnecting = false;
    Clock::time_point m_connectAsked;
    int m_losses = 0;
    std::vector<std::string> m_lossLines;

    Totals m_taken; // the totals at the last row: the run's once the last is taken
    std::vector<Row> m_rows;
    BodyProbe::Figures m_probeTotal; // every row's together
    std::string m_ending = "not made"; // how the final disconnection went
    bool m_endedWell = false;
    GameLoad::Counts m_game;
    std::size_t m_garbledSent = 0;
    std::size_t m_garbledAnswered = 0;
    std::map<std::string, uint64_t> m_otherRefusals;
    static inline std::atomic<bool> s_stopEarly{false};
};
