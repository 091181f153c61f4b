#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/UniqueFd.h"
#include "tools/emulator/VestCore.h"

namespace korvane::emulator {

struct UdpVestOptions {
    std::string address = "0.0.0.0"; // local IPv4 address the vest answers from
    uint16_t dataPort = 0;           // port the vest answers from; 0 lets the system choose
    std::string interfaceName;       // when set, only discovery requests arriving there are answered
    // Discovery ports it listens on; the host tries 33624, 42192, 17956, 2601 and 555.
    std::vector<uint16_t> discoveryPorts = {33624};
};

struct ReceivedDatagram {
    uint16_t localPort = 0; // the port it arrived on
    std::string sender;     // "a.b.c.d:port"
    std::vector<uint8_t> bytes;
    std::chrono::nanoseconds arrival{0}; // kernel receive time (system clock)
};

// The WiFi side of one emulated vest: listens for discovery broadcasts on the
// discovery ports (shared with other emulated vests) and answers every
// request from its own data port.
class UdpVestServer {
public:
    using Trace = std::function<void(const ReceivedDatagram&, bool answered)>;

    UdpVestServer(VestCore& core, UdpVestOptions options);
    ~UdpVestServer();

    UdpVestServer(const UdpVestServer&) = delete;
    UdpVestServer& operator=(const UdpVestServer&) = delete;

    // Opens the sockets in the calling thread's network namespace and starts
    // serving. Returns an empty string, or what went wrong.
    std::string start();
    void stop();

    uint16_t dataPort() const { return m_boundDataPort; }
    // CPU time used so far by the serving thread, seconds (0 when not running).
    double cpuSeconds();
    // What arrived so far, oldest first (the most recent 10000).
    std::vector<ReceivedDatagram> received() const;
    // Called on the serving thread for every datagram.
    void setTrace(Trace trace) { m_trace = std::move(trace); }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> bytes;
        sockaddr_in destination;
    };

    void serve();
    void receiveFrom(int socket, uint16_t localPort);
    void sendDue();
    // Data requests, stop requests and slot status reports the vest sends on its own.
    void sendOwnMessages();
    int pollTimeoutMs() const;

    VestCore& m_core;
    UdpVestOptions m_options;
    unsigned m_interfaceIndex = 0;
    UniqueFd m_dataSocket;
    std::vector<std::pair<UniqueFd, uint16_t>> m_discoverySockets;
    UniqueFd m_wakeRead, m_wakeWrite;
    uint16_t m_boundDataPort = 0;
    std::thread m_thread;
    std::vector<Pending> m_pending;
    // Where the vest's own messages go: the host that last started a stream
    // or sent a request of the legacy firmware.
    std::optional<sockaddr_in> m_peer;
    Trace m_trace;
    mutable std::mutex m_receivedLock;
    std::deque<ReceivedDatagram> m_received;
};

} // namespace korvane::emulator
