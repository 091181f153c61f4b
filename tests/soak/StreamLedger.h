#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

#include "tools/emulator/DecodedBlock.h"

class FaultInjector;

// Every data request the vest sends and the answer it gets, as the
// emulator's stream observer reports them. A request is judged once it is
// kJudgeAfter old: answered (late or in time), or missed; a miss or a late
// answer within a fault's time is counted apart, put down to the fault.
// onRequest and onBlock run on the emulator's thread; the rest on any.
class StreamLedger {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kJudgeAfter{1};

    struct Counts {
        uint64_t requests = 0; // judged so far
        uint64_t answered = 0;
        uint64_t late = 0;           // answered after the next request was due, outside faults
        uint64_t lateInFault = 0;
        uint64_t missed = 0;         // never answered, outside faults
        uint64_t missedInFault = 0;
        uint64_t unmatched = 0;      // blocks that answer no request of the ledger
    };

    explicit StreamLedger(const FaultInjector& faults);

    void onRequest(Clock::time_point sent);
    void onBlock(const korvane::emulator::DecodedBlock& block, Clock::time_point arrival);
    // Judges every request sent before now - kJudgeAfter.
    void judge(Clock::time_point now);
    Counts counts() const;

private:
    struct Request {
        Clock::time_point sent;
        bool answered = false;
        bool late = false;
    };

    const FaultInjector& m_faults;
    mutable std::mutex m_lock;
    std::deque<Request> m_open; // by time sent
    Counts m_counts;
};
