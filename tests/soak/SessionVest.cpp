/*
 * Hosts the emulated vest core in this process and serves it either through the hidapi double
 * (USB) or through a UDP server on the vest side of the private network (WiFi). start attaches the
 * stream observer and then either registers the core under kUsbPath or, inside the vest namespace,
 * starts the server and opens a second unbound socket. On the server's thread the trace callback
 * keeps the address the host last sent data from, under m_lock. sendToHost and answersFromHost use
 * that address and the second socket to deliver a message from another port and count what comes
 * back.
 */
#include "soak/SessionVest.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

#include "support/FakeHidapi.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"

using namespace korvane::emulator;

namespace {

constexpr const char* kUsbPath = "session-usb-vest";

// One stream duration is configured, so the vest always asks for the same amount of signal.
VestConfig sessionConfig(uint32_t serialNumber)
{
    VestConfig config;
    config.serialNumber = serialNumber;
    config.stream.durations = {10000}; // 10 ms asked for, every 10 ms
    return config;
}

} // namespace

SessionVest::SessionVest(Link link, uint32_t serialNumber, VestNetwork* network)
    : m_link(link), m_network(network), m_core(std::make_unique<VestCore>(sessionConfig(serialNumber)))
{
}

SessionVest::~SessionVest()
{
    // The server is stopped before it is destroyed, so its thread, whose trace callback captures
    // this, ends while the members it uses still exist.
    if (m_server)
        m_server->stop();
    m_server.reset();
    if (m_registered)
        FakeHidapi::reset();
}

std::string SessionVest::start(StreamObserver observer)
{
    m_core->setStreamObserver(std::move(observer));
    if (m_link == Link::Usb) {
        // Clearing the double first removes any device left from an earlier run, so the host finds
        // only this vest at kUsbPath.
        FakeHidapi::reset();
        FakeHidapi::addDevice(kUsbPath, m_core.get());
        m_registered = true;
        return {};
    }
    if (m_network == nullptr)
        return "no private network for the WiFi vest";
    m_server = std::make_unique<UdpVestServer>(*m_core, UdpVestOptions{.address = VestNetwork::kVestAddress});
    // Runs on the server's thread. The sender text is split at its last colon into the IPv4
    // address and a decimal port; text that does not parse leaves m_host unchanged.
    m_server->setTrace([this](const ReceivedDatagram& datagram, bool) {
        if (datagram.localPort != m_server->dataPort())
            return; // a discovery request
        const auto colon = datagram.sender.rfind(':');
        sockaddr_in host{};
        host.sin_family = AF_INET;
        if (colon == std::string::npos ||
            ::inet_pton(AF_INET, datagram.sender.substr(0, colon).c_str(), &host.sin_addr) != 1)
            return;
        host.sin_port = htons(static_cast<uint16_t>(std::strtoul(datagram.sender.c_str() + colon + 1, nullptr, 10)));
        std::lock_guard lock(m_lock);
        m_host = host;
    });
    std::string error;
    // The server and the second socket are both created inside the vest namespace, so they belong
    // to the vests' side of the private network.
    m_network->runInVestNamespace([&] {
        error = m_server->start();
        m_straySocket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    });
    // A server error takes precedence; the socket is blamed only when the server started.
    if (error.empty() && !m_straySocket.valid())
        error = "no socket for messages from another port";
    // On any error the server is dropped here, so the destructor has no server to stop.
    if (!error.empty())
        m_server.reset();
    return error;
}

void SessionVest::detach()
{
    m_core->setStreamObserver({});
}

bool SessionVest::sendToHost(const std::vector<uint8_t>& message)
{
    if (m_link == Link::Usb) {
        FakeHidapi::injectReport(kUsbPath, message);
        return true;
    }
    // m_host is copied under the lock because the server thread can overwrite it at any moment.
    std::optional<sockaddr_in> host;
    {
        std::lock_guard lock(m_lock);
        host = m_host;
    }
    // Over WiFi nothing can be sent until the host has sent at least one datagram to the data
    // port.
    if (!host || !m_straySocket.valid())
        return false;
    // Success means the whole message went out as one datagram.
    return ::sendto(m_straySocket.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&*host),
                    sizeof *host) == static_cast<ssize_t>(message.size());
}

// The remaining time is computed again on every pass, so the total wait stays within `wait`: with
// 500 ms and an answer at 120 ms, the next poll waits about 380 ms.
int SessionVest::answersFromHost(std::chrono::milliseconds wait)
{
    if (m_link == Link::Usb || !m_straySocket.valid())
        return 0;
    int answers = 0;
    const auto limit = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        pollfd readable{m_straySocket.get(), POLLIN, 0};
        // A timeout or a poll error ends the count with what was received so far.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return answers;
        uint8_t buffer[2048];
        // A failed read is not counted, but the loop keeps waiting until the limit.
        if (::recv(m_straySocket.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
            ++answers;
    }
}
