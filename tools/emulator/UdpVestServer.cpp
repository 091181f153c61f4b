/*
 * Runs the UDP side of one emulated vest on a background thread. start opens shared wildcard
 * sockets on the discovery ports, the data socket and a wake pipe, then serve polls them all. Each
 * datagram goes to VestCore::handle, and any answer is queued as Pending entries that sendDue
 * sends from the data socket once due. The vest's own messages go to m_peer, the last sender whose
 * first byte claimsOwnMessages accepts. Only the serving thread touches m_pending and m_peer; the
 * record of arrivals is shared with other threads under m_receivedLock.
 */
#include "tools/emulator/UdpVestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace korvane::emulator {

namespace {

// Once the record holds more than this, receiveFrom drops the oldest entry.
constexpr std::size_t kMaxRecorded = 10000;
// A split answer leaves as two datagrams this far apart.
constexpr std::chrono::milliseconds kSplitGap{5};

// Reads errno when called, so call it straight after the failing system call.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Gives "a.b.c.d:port", with the port turned from network to host order; used for
// ReceivedDatagram::sender and bind errors.
std::string addressText(const sockaddr_in& address)
{
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
}

// A non-blocking UDP socket bound to address:port.
UniqueFd openSocket(in_addr address, uint16_t port, bool shared, std::string& error)
{
    // Non-blocking matters: receiveFrom drains a socket by calling recvmsg until it fails, which
    // would otherwise stall the serve loop.
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        error = errnoText("socket()");
        return {};
    }
    const int enable = 1;
    // Several emulated vests listen on the same discovery ports; each gets
    // its own copy of a broadcast.
    if (shared && ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable) < 0) {
        error = errnoText("SO_REUSEADDR");
        return {};
    }
    // IP_PKTINFO supplies each datagram's arrival interface for the interface filter in
    // receiveFrom; SO_TIMESTAMPNS supplies the kernel receive time kept as
    // ReceivedDatagram::arrival.
    if (::setsockopt(socket.get(), IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable) < 0) {
        error = errnoText("IP_PKTINFO");
        return {};
    }
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_TIMESTAMPNS, &enable, sizeof enable) < 0) {
        error = errnoText("SO_TIMESTAMPNS");
        return {};
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    // On any failure an empty UniqueFd comes back and error holds the reason.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        error = errnoText("bind(" + addressText(local) + ")");
        return {};
    }
    return socket;
}

} // namespace

UdpVestServer::UdpVestServer(VestCore& core, UdpVestOptions options) : m_core(core), m_options(std::move(options))
{
}

UdpVestServer::~UdpVestServer()
{
    // Joins the serving thread before the members it reads are destroyed; destroying a joinable
    // std::thread would call std::terminate.
    stop();
}

std::string UdpVestServer::start()
{
    // After stop the thread is no longer joinable, so start may run again.
    if (m_thread.joinable())
        return "already started";
    std::string error;
    in_addr address{};
    // inet_pton gives 1 only for a valid dotted IPv4 address.
    if (inet_pton(AF_INET, m_options.address.c_str(), &address) != 1)
        return "not an IPv4 address: " + m_options.address;
    if (!m_options.interfaceName.empty()) {
        // if_nametoindex gives 0 for an unknown name and sets errno, which errnoText reports.
        m_interfaceIndex = if_nametoindex(m_options.interfaceName.c_str());
        if (m_interfaceIndex == 0)
            return errnoText("interface " + m_options.interfaceName);
    }

    // Broadcasts reach only sockets bound to the wildcard address. They are
    // bound first: a data port the system chooses could otherwise be one of
    // them, which would then be refused.
    for (uint16_t port : m_options.discoveryPorts) {
        UniqueFd socket = openSocket(in_addr{htonl(INADDR_ANY)}, port, true, error);
        if (!socket.valid())
            return error;
        m_discoverySockets.emplace_back(std::move(socket), port);
    }

    m_dataSocket = openSocket(address, m_options.dataPort, false, error);
    if (!m_dataSocket.valid())
        return error;
    // With dataPort 0 the system picks the port; getsockname recovers it for dataPort() and for
    // the localPort of datagrams that arrive there.
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_dataSocket.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_boundDataPort = ntohs(bound.sin_port);

    // Wake pipe: stop writes one byte to end poll in serve. Non-blocking, so that write never
    // waits.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) < 0)
        return errnoText("pipe()");
    m_wakeRead.reset(pipeEnds[0]);
    m_wakeWrite.reset(pipeEnds[1]);

    // Started last: serve reads the descriptors without a lock, so they must all exist first.
    m_thread = std::thread(&UdpVestServer::serve, this);
    return {};
}

void UdpVestServer::stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    (void)::write(m_wakeWrite.get(), &byte, 1);
    m_thread.join();
    // Descriptors are closed only after join, so the serving thread never polls a closed one.
    m_discoverySockets.clear();
    m_dataSocket.reset();
    m_wakeRead.reset();
    m_wakeWrite.reset();
}

// Reads the serving thread's CPU clock; for example tv_sec 2 and tv_nsec 500000000 give 2.5.
double UdpVestServer::cpuSeconds()
{
    if (!m_thread.joinable())
        return 0.0;
    clockid_t clock;
    if (pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0)
        return 0.0;
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::vector<ReceivedDatagram> UdpVestServer::received() const
{
    std::lock_guard lock(m_receivedLock);
    // Copies under the lock, giving a snapshot while the serving thread keeps appending.
    return {m_received.begin(), m_received.end()};
}

// The timeout is the earliest of now plus 20 ms, any pending answer's due time and, once a peer is
// known, the core's next own message.
int UdpVestServer::pollTimeoutMs() const
{
    // Wake up at least this often: stop requests and resumed asking come from other threads.
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (const auto& pending : m_pending)
        next = std::min(next, pending.due);
    if (m_peer)
        if (auto own = m_core.nextOutgoingTime())
            next = std::min(next, *own);
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(next - std::chrono::steady_clock::now()).count();
    // Round up so that the due time has passed when poll returns.
    return static_cast<int>(std::max<long long>(0, (left + 999) / 1000));
}

void UdpVestServer::sendOwnMessages()
{
    // Until a peer is known the core is not asked at all.
    if (!m_peer)
        return;
    // Each call hands out one due message; the loop stops when the core has nothing due at this
    // time.
    while (auto message = m_core.nextOutgoing(std::chrono::steady_clock::now()))
        ::sendto(m_dataSocket.get(), message->data(), message->size(), 0,
                 reinterpret_cast<const sockaddr*>(&*m_peer), sizeof *m_peer);
}

void UdpVestServer::serve()
{
    // Layout the loop below relies on: index 0 is the wake pipe, 1 the data socket, 2 onward the
    // discovery sockets in m_discoverySockets order.
    std::vector<pollfd> descriptors;
    descriptors.push_back({m_wakeRead.get(), POLLIN, 0});
    descriptors.push_back({m_dataSocket.get(), POLLIN, 0});
    for (const auto& [socket, port] : m_discoverySockets)
        descriptors.push_back({socket.get(), POLLIN, 0});

    for (;;) {
        const int ready = ::poll(descriptors.data(), descriptors.size(), pollTimeoutMs());
        // An interrupted poll goes round again; any other poll error ends the thread.
        if (ready < 0 && errno != EINTR)
            return;
        // The wake byte ends the loop before any waiting datagram is read.
        if (descriptors[0].revents & POLLIN)
            return;
        if (descriptors[1].revents & POLLIN)
            receiveFrom(m_dataSocket.get(), m_boundDataPort);
        for (std::size_t i = 0; i < m_discoverySockets.size(); ++i)
            if (descriptors[i + 2].revents & POLLIN)
                receiveFrom(m_discoverySockets[i].first.get(), m_discoverySockets[i].second);
        // Runs after receiving, so an answer with no delay leaves in the same pass.
        sendDue();
        sendOwnMessages();
    }
}

void UdpVestServer::receiveFrom(int socket, uint16_t localPort)
{
    // Drain everything waiting on this socket.
    for (;;) {
        // recvmsg cuts a longer UDP datagram to this 2048-byte buffer.
        std::vector<uint8_t> buffer(2048);
        sockaddr_in sender{};
        iovec io{buffer.data(), buffer.size()};
        // Sized for exactly the two ancillary items openSocket enables: packet info and the
        // nanosecond timestamp.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(socket, &message, 0);
        // Reached when the socket is empty (the non-blocking read fails) or on any other error;
        // either ends the drain.
        if (length < 0)
            return;

        unsigned arrivalInterface = 0;
        std::chrono::nanoseconds arrival{0};
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                arrivalInterface = static_cast<unsigned>(info.ipi_ifindex);
            } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec time;
                std::memcpy(&time, CMSG_DATA(header), sizeof time);
                arrival = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
            }
        }
        // Only discovery sockets are filtered; a datagram without packet info keeps interface 0
        // and is dropped whenever a filter is set. A dropped datagram is neither answered nor
        // recorded.
        if (m_interfaceIndex != 0 && arrivalInterface != m_interfaceIndex && socket != m_dataSocket.get())
            continue;

        buffer.resize(static_cast<std::size_t>(length));
        ReceivedDatagram datagram{localPort, addressText(sender), buffer, arrival};
        // The peer is set before handle, so own messages that this request makes the core produce
        // go to this sender.
        if (!buffer.empty() && VestCore::claimsOwnMessages(buffer[0]))
            m_peer = sender;
        const auto out = m_core.handle(buffer.data(), buffer.size());
        if (out) {
            // Each chunk is due kSplitGap after the one before: with no delay, two chunks leave at
            // now and now plus 5 ms.
            auto due = std::chrono::steady_clock::now() + out->delay;
            for (const auto& chunk : out->chunks) {
                m_pending.push_back({due, chunk, sender});
                due += kSplitGap;
            }
        }
        // Runs on the serving thread before recording; answered is true whenever the core returned
        // an answer.
        if (m_trace)
            m_trace(datagram, out.has_value());
        std::lock_guard lock(m_receivedLock);
        m_received.push_back(std::move(datagram));
        if (m_received.size() > kMaxRecorded)
            m_received.pop_front();
    }
}

// Sorts by due time, sends the prefix already due and erases it; for example entries due now minus
// 1 ms and now plus 3 ms send only the first.
void UdpVestServer::sendDue()
{
    const auto now = std::chrono::steady_clock::now();
    // Stable order: chunks of one answer leave in sequence.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
    auto firstLater = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.due > now; });
    for (auto it = m_pending.begin(); it != firstLater; ++it)
        ::sendto(m_dataSocket.get(), it->bytes.data(), it->bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&it->destination), sizeof it->destination);
    m_pending.erase(m_pending.begin(), firstLater);
}

} // namespace korvane::emulator
