#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The UDP socket `korvane osc` listens on, bound to one address and port
// (127.0.0.1 unless the user asks for more). Closed on destruction.
class OscSocket {
public:
    // Binds HOST:PORT (HOST a numeric IPv4 address or a name); nullptr with
    // the reason in error, such as "the port is already in use".
    static std::unique_ptr<OscSocket> open(const std::string& host, int port, std::string& error);
    // Takes over a bound socket.
    OscSocket(int descriptor, bool loopback) : m_descriptor(descriptor), m_loopback(loopback) {}
    ~OscSocket();
    OscSocket(const OscSocket&) = delete;
    OscSocket& operator=(const OscSocket&) = delete;

    // Waits up to timeout for one datagram and puts it in buffer; its size,
    // 0 when none came.
    std::size_t receive(std::vector<unsigned char>& buffer, std::chrono::milliseconds timeout);
    // Whether the address is a loopback one (127.0.0.0/8): only this machine can send.
    bool loopback() const { return m_loopback; }

private:
    int m_descriptor;
    bool m_loopback;
};
