#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tools/emulator/DecodedBlock.h"

namespace korvane::emulator {

class LegacyFirmware;

// How the vest asks for data once a stream has started: it plays what it
// receives and asks for the next block on its own clock.
struct StreamPlan {
    std::vector<uint32_t> durations = {10000}; // requested durations in µs, cycled
    std::chrono::microseconds interval{0};     // between requests; 0: each request's own duration
    uint32_t startTimestamp = 0;               // the vest's clock (µs) at stream start
};

// What the emulated vest reports about itself.
struct VestConfig {
    uint32_t serialNumber = 0x01020304;
    std::string version = "KVN-EMU 1.0.0";
    uint32_t deviceType = 0x0122FFFF;
    uint8_t actuatorCount = 20;
    int8_t statusCode = 0;        // error code of the streaming status answer (0 = no error)
    uint8_t discoveryFlags = 0x02; // byte 3 of the discovery answer
    StreamPlan stream;
};

// A deliberate misbehaviour, applied to the answers of one request identifier
// (or of every request).
enum class FaultType {
    NoAnswer,    // the request is swallowed
    Late,        // the answer leaves after a delay
    WrongCrc,    // the answer's CRC is off by one
    WrongLength, // the answer lacks its last byte
    ErrorReport, // an 0xFF error report with a chosen code instead of the answer
    Split,       // the answer leaves in two pieces
    NoFreeSlot,  // a play request (0x01) is answered "no free slot" (255) and plays nothing
};

struct Fault {
    FaultType type = FaultType::NoAnswer;
    int command = -1;                   // request identifier; -1 for every request
    int remaining = -1;                 // answers it spoils; -1 for all
    std::chrono::milliseconds delay{0}; // for Late
    int8_t errorCode = -7;              // for ErrorReport

    // Whether it still spoils the answers to this request (NoFreeSlot spoils plays only).
    bool appliesTo(uint8_t identifier) const;
};

// One answer as it leaves the vest: each chunk is one datagram, report or read.
struct Outgoing {
    std::vector<std::vector<uint8_t>> chunks;
    std::chrono::milliseconds delay{0};
};

struct StreamStats {
    uint64_t requests = 0;     // data requests sent
    uint64_t answers = 0;      // valid stream-data messages received
    uint64_t lateAnswers = 0;
    uint64_t badMessages = 0;  // stream data that failed a check
    uint64_t stopAnswers = 0;  // host answers (0x95) to the vest's stop request
    std::string lastError;     // why the last bad stream-data message was refused
};

struct VestStats {
    uint64_t received = 0;  // messages received, valid or not
    uint64_t answered = 0;  // answers sent
    uint64_t badMessages = 0;
    uint64_t dropped = 0;   // requests lost on purpose
    std::map<uint8_t, uint64_t> byCommand; // valid messages per identifier
};

// Sees the stream as it passes: each data request the vest sends (when, and
// for how many µs) and each stream-data message it accepts. Both are called
// on the thread that drives the core, with the core's lock held: they must
// be quick and must not call back into the core.
struct StreamObserver {
    std::function<void(std::chrono::steady_clock::time_point sent, uint32_t duration)> request;
    std::function<void(const DecodedBlock& block, std::chrono::steady_clock::time_point arrival)> block;
};

// The vest's side of the protocol, free of any link: hand it each received
// message, send back what it returns. Thread-safe.
//
// It also runs the legacy firmware (requests 0x01 to 0x07): ten slots that
// play effects on the vest's clock. Every call catches the slots up with the
// clock, rendering what they play into blocks that go where stream data
// goes (blocks(), the recorder, the observer); nextOutgoing() also yields the
// reports the firmware sends when a slot ends on its own. A legacy request
// that a fault swallows or refuses (NoAnswer, ErrorReport, NoFreeSlot) is
// not carried out, so that the host's retries do not play it twice; one
// whose answer is merely late or spoiled is.
class VestCore {
public:
    explicit VestCore(VestConfig config = {}, uint32_t seed = 1);
    ~VestCore();

    VestCore(const VestCore&) = delete;
    VestCore& operator=(const VestCore&) = delete;

    // The answer to one received message, or nothing.
    std::optional<Outgoing> handle(const uint8_t* data, std::size_t length);

    void addFault(const Fault& fault);
    // Fraction (0 to 1) of received messages dropped without a trace.
    void setDropFraction(double fraction);

    VestConfig config() const;
    bool bound() const;     // a WiFi host has bound the vest (0x11) and not released it
    bool streaming() const; // between stream start (0x14) and stop (0x15)
    VestStats stats() const;

    // Driven by the link's front end: the next message the vest sends on its
    // own once it is due (a data request, its stop request, a slot status
    // report of the legacy firmware).
    std::optional<std::vector<uint8_t>> nextOutgoing(std::chrono::steady_clock::time_point now);
    // When the next own message, or the legacy firmware's next block, is due, if any.
    std::optional<std::chrono::steady_clock::time_point> nextOutgoingTime() const;
    // Stops (or resumes) asking for data: the host then times out.
    void setAsking(bool asking);
    // Sends the vest's stop request 0x15 at the next occasion.
    void requestStop();
    // Moves the vest's clock ahead (the host fast-forwards).
    void jumpClock(uint32_t microseconds);
    StreamStats streamStats() const;
    std::vector<DecodedBlock> blocks() const;
    // Writes every decoded block to a text file (CSV: a header row, then one
    // line per sample row). False when the file cannot be opened; errno says why.
    bool recordTo(const std::string& path);
    // Replaces the stream observer; an empty one detaches it.
    void setStreamObserver(StreamObserver observer);

    // Replaces the clock the core reads (steady_clock by default), for
    // tests that step time by hand; before the first message.
    void setClock(std::function<std::chrono::steady_clock::time_point()> clock);
    // The legacy firmware holds up to count free slots as another host's
    // effects would: silent, without end, freed by any stop. Returns how many.
    int fillSlots(int count);
    // Whether a request makes its sender the host that the vest's own
    // messages go to: a stream start, or any request of the legacy firmware.
    static bool claimsOwnMessages(uint8_t identifier);

private:
    std::optional<std::vector<uint8_t>> answer(uint8_t identifier);
    std::optional<Outgoing> applyFaults(uint8_t identifier, std::vector<uint8_t> message);
    std::optional<Outgoing> errorReport(int8_t code);
    // What the faults do to a legacy request, looked at before it is carried out.
    enum class Verdict { CarryOut, Refuse, NoFreeSlot };
    Verdict legacyVerdict(uint8_t identifier) const;
    std::optional<Outgoing> answerLegacy(const uint8_t* data, std::size_t length);
    void startStream();
    std::optional<std::vector<uint8_t>> nextStreamMessage(std::chrono::steady_clock::time_point now);
    std::optional<std::chrono::steady_clock::time_point> nextStreamTime() const;
    void receiveStreamData(const uint8_t* data, std::size_t length);
    // A block the vest plays: kept, recorded and shown to the observer.
    void deliver(DecodedBlock block, std::chrono::steady_clock::time_point arrival) const;
    void record(const DecodedBlock& block) const;

    struct PendingRequest {
        std::chrono::steady_clock::time_point sent;
        uint32_t duration;
    };

    mutable std::mutex m_lock;
    std::function<std::chrono::steady_clock::time_point()> m_now;
    VestConfig m_config;
    std::vector<Fault> m_faults;
    double m_dropFraction = 0.0;
    std::mt19937 m_random;
    bool m_bound = false;
    bool m_streaming = false;
    VestStats m_stats;

    // Streaming state.
    bool m_asking = true;
    bool m_stopWanted = false;
    std::size_t m_nextDuration = 0;
    uint32_t m_clock = 0; // the vest's stream position, µs
    std::chrono::steady_clock::time_point m_nextRequest;
    std::map<uint32_t, PendingRequest> m_pending; // by timestamp
    StreamStats m_streamStats;
    // What the vest plays. The legacy firmware renders lazily, on any call,
    // the const ones included: what it delivers is mutable.
    mutable std::deque<DecodedBlock> m_blocks;
    mutable std::ofstream m_record;
    StreamObserver m_observer;

    std::unique_ptr<LegacyFirmware> m_firmware;
};

} // namespace korvane::emulator
