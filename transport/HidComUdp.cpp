/*
 * Carries the vest link over UDP on one non-blocking, broadcast-enabled socket. Discovery sends a
 * request to each IPv4 interface's broadcast address on each discovery port and keeps the senders
 * of valid answers as address:port text; setRemote, bind and the serial-number exchange then
 * settle on one vest. Every send goes to m_remote, which readMessage moves to the sender of each
 * valid datagram under m_remoteLock, the same lock sendMessage copies it under. m_connected gates
 * sending and reading; bind sets it before exchanging, and discovery raises it only while probing.
 */
#include "transport/HidComUdp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "core/Logger.h"
#include "core/RefusalScope.h"

namespace {

constexpr const char* kTag = "WIFIStandalone";

// Renders a peer as dotted IPv4, a colon and the port in host order; setRemote parses this text
// back, splitting at the last colon.
std::string addressText(const sockaddr_in& address)
{
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
}

bool nothingWaiting(int error)
{
    // On a non-blocking socket these codes mean no datagram is waiting, not a failure.
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

HidComUdp::HidComUdp()
{
    // Non-blocking, so recvfrom returns at once; waiting goes through poll in waitReadable.
    m_socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!m_socket.valid()) {
        std::perror("socket()");
        return;
    }
    const int enable = 1;
    // Without SO_BROADCAST the kernel refuses sendto towards the broadcast addresses that
    // discovery uses.
    if (::setsockopt(m_socket.get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable) < 0) {
        Logger(eLogErr, kTag) << "Failed to enable broadcast option on socket.";
        socketError();
    }
}

HidComUdp::~HidComUdp()
{
    if (m_connected)
        disconnectDevice();
}

int HidComUdp::socketError()
{
    // errno is saved before the logging below can change it.
    const int error = errno;
    if (nothingWaiting(error))
        return 0;
    Logger(eLogErr, kTag) << "Linux socket error: " << error << " (" << std::strerror(error) << ")";
    RefusalScope::note(std::string("WiFi: ") + std::strerror(error));
    return error;
}

// --- one datagram at a time ------------------------------------------------------

int HidComUdp::sendMessage(unsigned char* message, int length)
{
    if (!m_connected)
        return eNoDeviceConnected;
    // Length 0 is accepted; anything longer than the transmit buffer is refused before copying.
    if (message == nullptr || length < 0 || static_cast<std::size_t>(length) > m_txBuffer.size())
        return eInvalidParam;
    std::copy_n(message, length, m_txBuffer.begin());
    sockaddr_in remote;
    {
        // m_remote is copied under the lock because readMessage may replace it meanwhile.
        std::lock_guard lock(m_remoteLock);
        remote = m_remote;
    }
    if (::sendto(m_socket.get(), m_txBuffer.data(), static_cast<std::size_t>(length), 0,
                 reinterpret_cast<const sockaddr*>(&remote), sizeof remote) < 0) {
        socketError();
        // A failed send marks the link down until a new bind or discovery raises the flag again.
        m_connected = false;
        return eDeviceNotReachable;
    }
    return 0;
}

int HidComUdp::readMessage()
{
    if (!m_connected)
        return eNoDeviceConnected;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // MSG_TRUNC reports a datagram's real size, so an oversized one is
    // rejected instead of being judged by its first bytes.
    const ssize_t received = ::recvfrom(m_socket.get(), m_rxBuffer.data(), m_rxBuffer.size(), MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
        // No datagram waiting returns 0; any other receive error marks the link down.
        if (socketError() == 0)
            return 0;
        Logger(eLogErr, kTag) << "Could not read data over socket.";
        m_connected = false;
        return eDeviceNotReachable;
    }
    if (received == 0)
        return 0;
    const int result = checkReceivedMessageValidity(static_cast<int>(received));
    // Only a valid message may redirect the link: a stray datagram must not
    // turn the stream towards its sender.
    if (result > 0 && senderLength == sizeof sender) {
        std::lock_guard lock(m_remoteLock);
        m_remote = sender;
    }
    return result;
}

int HidComUdp::checkReceivedMessageValidity(int length)
{
    // expected is the full length the identifier in the first byte calls for; a negative one is
    // refused as an invalid message.
    const int expected = Framing::answerLength(m_rxBuffer[0]);
    if (expected < 0) {
        logInvalidMessage(kTag);
        return eInvalidMessage;
    }
    // An exact match is needed: with MSG_TRUNC a 40-byte datagram whose identifier calls for 12
    // reports 40 and is refused, as is a short one.
    if (length != expected) {
        Logger(eLogErr, kTag) << "Could not process the answer, message is incomplete, waiting for the next message.";
        return eInvalidMessage;
    }
    return validateReceived(kTag);
}

bool HidComUdp::waitReadable(std::chrono::steady_clock::time_point deadline)
{
    // Milliseconds left, truncated: 5.6 ms gives 5, polled as 6 by the +1 below; anything under 1
    // ms returns false without polling.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd descriptor{m_socket.get(), POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
    // EINTR is an interrupted poll, not a socket fault, so it is not logged; either way only a
    // positive ready counts.
    if (ready < 0 && errno != EINTR)
        socketError();
    return ready > 0;
}

void HidComUdp::waitForMessage(std::chrono::milliseconds bound)
{
    waitReadable(std::chrono::steady_clock::now() + bound);
}

// --- discovery -------------------------------------------------------------------

void HidComUdp::getBroadcastIps(std::vector<std::string>& ips)
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) < 0) {
        const int error = errno;
        Logger(eLogErr, kTag) << "Something went wrong when searching for network interfaces. ("
                              << std::strerror(error) << ")";
        RefusalScope::note(std::string("WiFi: the network interfaces cannot be listed: ") + std::strerror(error));
        return;
    }
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // Only IPv4 entries with both an address and a netmask yield a broadcast address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        if (address->sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            continue;
        in_addr broadcast{};
        broadcast.s_addr = address->sin_addr.s_addr | ~netmask->sin_addr.s_addr;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &broadcast, text, sizeof text);
        ips.emplace_back(text);
    }
    ::freeifaddrs(interfaces);
    if (ips.empty()) {
        Logger(eLogWarn, kTag) << "No network interface has an IPv4 address apart from loopback: no WiFi vest "
                                  "can be discovered.";
        RefusalScope::note("WiFi: no network interface has an IPv4 address apart from loopback");
    }
}

void HidComUdp::discoverDevices(std::vector<std::string>& answers)
{
    // The deadline is fixed before probing, so time spent sending comes out of the listening
    // window.
    const auto deadline = std::chrono::steady_clock::now() + kDiscoveryListening;
    auto request = Framing::request(MessageId::Discovery);
    std::vector<std::string> broadcastIps;
    getBroadcastIps(broadcastIps);

    // Every probe goes out first; the answers wait in the socket meanwhile.
    m_connected = true;
    // m_connected is raised only so sendMessage will send the probes; a failed send clears it, and
    // every later probe is skipped.
    for (const auto& ip : broadcastIps) {
        for (uint16_t port : kDiscoveryPorts) {
            if (!m_connected)
                break;
            // Each probe rewrites m_remote with one broadcast address and one discovery port.
            m_remote = {};
            m_remote.sin_family = AF_INET;
            m_remote.sin_port = htons(port);
            inet_pton(AF_INET, ip.c_str(), &m_remote.sin_addr);
            sendMessage(request.data(), static_cast<int>(request.size()));
        }
    }
    // Discovery always ends with the link marked down, whatever it was before.
    m_connected = false;

    std::ostringstream thread;
    thread << std::this_thread::get_id();
    while (std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(deadline))
            continue;
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(m_socket.get(), m_rxBuffer.data(), m_rxBuffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            socketError();
            continue;
        }
        if (senderLength != sizeof sender)
            Logger(eLogWarn, kTag) << "Socket Address of wrong size.";
        // Empty datagrams and those failing the length and validity checks are skipped.
        if (received == 0 || checkReceivedMessageValidity(static_cast<int>(received)) <= 0)
            continue;
        // Only bit 1 of the flag byte may be set in an answer we accept.
        if (!is(m_rxBuffer[0], answerTo(MessageId::Discovery)) || (m_rxBuffer[3] & ~0x02) != 0)
            continue;
        const std::string text = addressText(sender);
        // Nothing removes duplicates, so a vest reached through two broadcast addresses or ports
        // may be listed twice.
        answers.push_back(text);
        Logger(eLogTrace, kTag) << "A device answered on " << thread.str() << " : " << text;
    }
    // Noted only when probes had somewhere to go and none was answered; the broadcast addresses
    // are joined with commas.
    if (answers.empty() && !broadcastIps.empty()) {
        std::string where;
        for (const auto& ip : broadcastIps)
            where += (where.empty() ? "" : ", ") + ip;
        RefusalScope::note("WiFi: no vest answered the discovery sent to " + where);
    }
}

bool HidComUdp::setRemote(const std::string& answerText)
{
    const auto colon = answerText.rfind(':');
    if (colon == std::string::npos)
        return false;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    if (inet_pton(AF_INET, answerText.substr(0, colon).c_str(), &remote.sin_addr) != 1)
        return false;
    try {
        std::size_t used = 0;
        const std::string portText = answerText.substr(colon + 1);
        const unsigned long port = std::stoul(portText, &used, 10);
        // The whole port text must be read by stoul: "4210x" stops after 4 characters and is
        // refused, as is a port above 65535; an empty port makes stoul throw.
        if (used != portText.size() || port > 65535)
            return false;
        remote.sin_port = htons(static_cast<uint16_t>(port));
    } catch (const std::exception&) {
        return false;
    }
    // m_remote changes only once both the address and the port have parsed.
    m_remote = remote;
    return true;
}

// --- binding, scan and connection ------------------------------------------------

bool HidComUdp::bind()
{
    m_connected = true; // a failed exchange may have cleared it
    return exchange(MessageId::Bind) == 0;
}

int HidComUdp::release()
{
    // The exchange's code is returned unchanged; disconnectDevice logs a nonzero one.
    return exchange(MessageId::Release);
}

bool HidComUdp::askSerialNumber(uint32_t& serialNumber)
{
    if (exchange(MessageId::SerialNumber) != 0)
        return false;
    // Read from the answer that exchange left in m_rxBuffer, just after the header.
    serialNumber = Framing::readU32(m_rxBuffer.data(), Framing::kHeaderSize);
    return true;
}

int HidComUdp::scanDevices(std::vector<FoundVest>& found)
{
    Logger(eLogTrace, kTag) << "Start Wifi scanning routine.";
    if (m_connected)
        return eProcessRunning;

    std::vector<std::string> answers;
    discoverDevices(answers);
    auto ask = [this](MessageId request) { return exchange(request) == 0; };
    for (const auto& answer : answers) {
        VestIdentity identity;
        // A vest that fails a step is skipped, and left bound.
        if (!setRemote(answer) || !bind() || !identify(ask, identity))
            continue;
        found.push_back({eWifi, std::move(identity), answer});
        // The release code is ignored; the vest stays listed either way.
        release();
    }
    m_connected = false;
    return 0;
}

int HidComUdp::connectDevice(unsigned int serialNumber, std::string address)
{
    if (m_connected)
        return 0;
    Logger(eLogTrace, kTag) << "Start Wifi connection routine.";

    // The stored address first: the serial number decides.
    if (!address.empty()) {
        uint32_t answered = 0;
        // An unparsable address or a refused bind falls through to discovery with the link marked
        // down.
        if (!setRemote(address) || !bind()) {
            Logger(eLogInfo, kTag) << "The scanned devices list is not up-to-date anymore. Targeted device is not "
                                      "reachable anymore. Rescan devices";
            m_connected = false;
        } else if (askSerialNumber(answered)) {
            if (answered == serialNumber) {
                Logger(eLogErr, kTag) << "Connected to " << address;
                return 0;
            }
            Logger(eLogInfo, kTag) << "Wrong serial number, rescan devices.";
            RefusalScope::note(wrongVest("WiFi", address, answered, serialNumber));
            // A wrong vest is released and the link marked down before discovery starts.
            release();
            m_connected = false;
        }
    }

    std::vector<std::string> answers;
    discoverDevices(answers);
    for (const auto& answer : answers) {
        if (!setRemote(answer) || !bind())
            continue;
        // Serial number 0 asks for whichever vest binds first.
        if (serialNumber == 0) {
            Logger(eLogTrace, kTag) << "Connected to " << answer;
            return 0;
        }
        uint32_t answered = 0;
        if (!askSerialNumber(answered))
            continue;
        if (answered == serialNumber) {
            Logger(eLogTrace, kTag) << "Connected to " << answer;
            return 0;
        }
        Logger(eLogInfo, kTag) << "Wrong serial number (" << answered << ") for device :" << answer;
        RefusalScope::note(wrongVest("WiFi", answer, answered, serialNumber));
        // Released so the wrong vest is free again before the next answer is tried.
        release();
    }
    m_connected = false;
    Logger(eLogInfo, kTag) << "Could not find the requested Korvane device through WiFi.";
    return eDeviceNotReachable;
}

int HidComUdp::disconnectDevice()
{
    if (!m_connected)
        return eNoDeviceConnected;
    const int result = release();
    if (result != 0)
        Logger(eLogWarn, kTag) << "Device could not unbind properly while disconnecting.";
    // The flag is cleared even when the release failed, and that failure's code is returned.
    m_connected = false;
    return result;
}

int HidComUdp::abandon()
{
    if (!m_connected)
        return eNoDeviceConnected;
    // Still released, in case the vest only missed a message.
    sendRequest(MessageId::Release);
    // Whatever the Release send did, the link is marked down and 0 returned.
    m_connected = false;
    return 0;
}
