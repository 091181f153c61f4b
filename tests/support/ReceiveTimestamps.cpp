/*
 * Checks that the kernel stamps datagrams with their arrival time rather than their read time,
 * with a loopback UDP socket that keeps those timestamps asked for as long as the object lives.
 * The constructor asks for nanosecond receive timestamps, binds to a port the system picks, and
 * then repeatedly sends itself one byte, sleeps, reads it and compares the kernel's stamp with the
 * time of the read. Any failure in setup, sending or receiving returns at once and leaves m_on
 * false.
 */
#include "support/ReceiveTimestamps.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>

#include <chrono>
#include <thread>

namespace {

// CLOCK_REALTIME is the clock SCM_TIMESTAMPNS stamps come from, so the two times can be compared
// directly.
std::chrono::nanoseconds wallClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

ReceiveTimestamps::ReceiveTimestamps() : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    const int enable = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname rewrites address with the port the kernel chose for port 0, and the loop below
    // sends to that address.
    socklen_t length = sizeof address;
    if (!m_socket.valid() || ::setsockopt(m_socket.get(), SOL_SOCKET, SO_TIMESTAMPNS, &enable, sizeof enable) != 0 ||
        ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;

    // A datagram to itself, read a while after it came: stamped on arrival
    // once the kernel's timestamps are on, stamped when read before.
    constexpr auto kWhile = std::chrono::milliseconds(20);
    // At most 100 tries of at least 20 ms each, which makes the two seconds the header promises.
    for (int attempt = 0; attempt < 100 && !m_on; ++attempt) {
        const char byte = 0;
        if (::sendto(m_socket.get(), &byte, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) != 1)
            return;
        std::this_thread::sleep_for(kWhile);
        const auto read = wallClock();
        char data;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec part{&data, 1};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(m_socket.get(), &message, 0) != 1)
            return;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                const auto arrival = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
                // With the datagram sent about 20 ms before the read at time T, an arrival stamp
                // lands near T-20 ms, below T-10 ms, so m_on turns true; a stamp taken at the read
                // lands near T and leaves it false for another try.
                m_on = arrival < read - kWhile / 2;
            }
    }
}
