#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/UniqueFd.h"
#include "soak/Fault.h"
#include "tools/emulator/VestCore.h"

class VestNetwork;

namespace korvane::emulator {
class UdpVestServer;
}

// The emulated vest of a session soak, in this process so that its stream
// observer sees every request and block: over WiFi the emulator's UDP
// server on the vests' side of the private network; over USB the
// emulator's core behind the hidapi double. It asks for 10 ms of signal
// every 10 ms. Over WiFi the server's thread writes m_host (under m_lock).
class SessionVest {
public:
    // `network` (WiFi only) must be set up and outlive the vest.
    SessionVest(Link link, uint32_t serialNumber, VestNetwork* network);
    ~SessionVest(); // stops the server, or unregisters from the hidapi double

    SessionVest(const SessionVest&) = delete;
    SessionVest& operator=(const SessionVest&) = delete;

    // Starts serving with the observer attached. Returns an empty string, or what went wrong.
    std::string start(korvane::emulator::StreamObserver observer);
    // Detaches the observer; call before what it points to goes.
    void detach();
    korvane::emulator::VestCore& core() { return *m_core; }
    // Hands the host a message as if the vest had sent it: over USB an input
    // report; over WiFi a datagram from another port of the vest's address
    // to where the host last wrote from. False when nothing could be sent.
    bool sendToHost(const std::vector<uint8_t>& message);
    // WiFi: the datagrams that came back to that other port within `wait`
    // (a host that took the message answers there). USB: 0, as the answer
    // goes to the vest, whose core counts it.
    int answersFromHost(std::chrono::milliseconds wait);

private:
    Link m_link;
    VestNetwork* m_network;
    std::unique_ptr<korvane::emulator::VestCore> m_core;
    std::unique_ptr<korvane::emulator::UdpVestServer> m_server;
    bool m_registered = false;
    UniqueFd m_straySocket; // WiFi: the vests' side, another port
    std::mutex m_lock;
    std::optional<sockaddr_in> m_host; // WiFi: the sender of the latest datagram
};
