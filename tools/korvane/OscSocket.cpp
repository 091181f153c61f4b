#include "tools/korvane/OscSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Room for any UDP datagram, so recv does not cut one short.
constexpr std::size_t kLargestDatagram = 65536;
} // namespace

std::unique_ptr<OscSocket> OscSocket::open(const std::string& host, int port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only the first address found is used; no service name is passed, so the port is set on the
    // copied address below.
    if (const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found); status != 0 || !found) {
        error = "no IPv4 address for '" + host + "' (" + gai_strerror(status) + ")";
        return nullptr;
    }
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<std::uint16_t>(port));

    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return nullptr;
    }
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int reason = errno;
        close(descriptor);
        error = reason == EADDRINUSE ? "the port is already in use"
                : reason == EADDRNOTAVAIL ? "no interface of this machine has that address"
                                          : std::strerror(reason);
        return nullptr;
    }
    // The first octet of the address in host order; any 127.x.x.x address counts as loopback.
    const bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
    return std::make_unique<OscSocket>(descriptor, loopback);
}

OscSocket::~OscSocket()
{
    close(m_descriptor);
}

std::size_t OscSocket::receive(std::vector<unsigned char>& buffer, std::chrono::milliseconds timeout)
{
    pollfd wait{m_descriptor, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both count as no datagram.
    if (poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
        return 0;
    // The buffer keeps this full size after the call; only the returned number of bytes is the
    // datagram.
    buffer.resize(kLargestDatagram);
    const ssize_t size = recv(m_descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}
