#include "transport/HidComUdp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <thread>

#include "api/DeviceType.h"
#include "log/Logger.h"

namespace {

constexpr const char* kTag = "WIFIStandalone";

std::string addressText(const sockaddr_in& address)
{
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

HidComUdp::HidComUdp()
{
    init();
    m_socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!m_socket.valid()) {
        std::perror("socket()");
        return;
    }
    const int enable = 1;
    if (::setsockopt(m_socket.get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable) < 0) {
        Logger(eLogErr, kTag) << "Failed to enable broadcast option on socket.";
        socketError();
    }
}

HidComUdp::~HidComUdp()
{
    if (m_connected)
        disconnectDevice();
    m_socket.reset();
    deinit();
}

int HidComUdp::socketError()
{
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return 0;
    Logger(eLogErr, kTag) << "Linux socket error: " << error;
    return error;
}

int HidComUdp::sendMessage(unsigned char* message, int length)
{
    if (!m_connected)
        return eNoDeviceConnected;
    if (length < 0 || static_cast<std::size_t>(length) > m_txBuffer.size())
        return eInvalidParam;
    std::copy_n(message, length, m_txBuffer.begin());
    if (::sendto(m_socket.get(), m_txBuffer.data(), static_cast<std::size_t>(length), 0,
                 reinterpret_cast<const sockaddr*>(&m_remote), sizeof m_remote) < 0) {
        socketError();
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
        if (socketError() != 0) {
            Logger(eLogErr, kTag) << "Could not read data over socket.";
            m_connected = false;
            return eDeviceNotReachable;
        }
        return 0;
    }
    if (received == 0)
        return 0;
    const int result = checkReceivedMessageValidity(static_cast<int>(received));
    // Only a valid message may redirect the link: a stray datagram must not
    // turn the stream towards its sender.
    if (result > 0 && senderLength == sizeof sender)
        m_remote = sender;
    return result;
}

int HidComUdp::checkReceivedMessageValidity(int length)
{
    const int expected = answerLength(m_rxBuffer[0]);
    if (expected < 0) {
        logInvalidMessage(kTag);
        return eInvalidMessage;
    }
    if (length != expected) {
        Logger(eLogErr, kTag) << "Could not process the answer, message is incomplete, waiting for the next message.";
        return eInvalidMessage;
    }
    return validateReceived(kTag);
}

bool HidComUdp::waitReadable(std::chrono::steady_clock::time_point deadline) const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd descriptor{m_socket.get(), POLLIN, 0};
    return ::poll(&descriptor, 1, static_cast<int>(left.count()) + 1) > 0;
}

void HidComUdp::waitForMessage(std::chrono::milliseconds bound)
{
    waitReadable(std::chrono::steady_clock::now() + bound);
}

int HidComUdp::processMessage(unsigned char* message, int length, unsigned char expectedAnswer)
{
    if (const int sent = sendMessage(message, length); sent != 0)
        return sent;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const int result = readMessage();
        // A data request still in flight from a streaming vest answers nothing: skip it.
        if (result > 0 && m_rxBuffer[0] != 0x16)
            return m_rxBuffer[0] == expectedAnswer ? 0 : eInvalidMessage;
        if (result == eNoDeviceConnected || result == eDeviceNotReachable)
            return eDeviceNotReachable;
        waitReadable(deadline);
    }
    return eDeviceNotReachable;
}

int HidComUdp::exchange(unsigned char identifier, unsigned char expectedAnswer)
{
    auto request = makeRequest(identifier);
    return processMessage(request.data(), static_cast<int>(request.size()), expectedAnswer);
}

void HidComUdp::getBroadcastIps(std::vector<std::string>& ips)
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) < 0) {
        Logger(eLogErr, kTag) << "Something went wrong when searching for network interfaces.";
        return;
    }
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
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
}

void HidComUdp::listenBroadcastAnswers(std::vector<std::string>* answers)
{
    const auto deadline = std::chrono::steady_clock::now() + kDiscoveryListening;
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(m_socket.get(), m_rxBuffer.data(), m_rxBuffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            socketError();
            waitReadable(deadline);
            continue;
        }
        if (senderLength != sizeof sender)
            Logger(eLogWarn, kTag) << "Socket Address of wrong size.";
        if (received == 0 || checkReceivedMessageValidity(static_cast<int>(received)) <= 0)
            continue;
        // Only bit 1 of the flag byte may be set in an answer we accept.
        if (m_rxBuffer[0] != 0x90 || (m_rxBuffer[3] & ~0x02) != 0)
            continue;
        const std::string text = addressText(sender);
        answers->push_back(text);
        std::ostringstream thread;
        thread << std::this_thread::get_id();
        Logger(eLogTrace, kTag) << "A device answered on " << thread.str() << " : " << text;
    }
}

void HidComUdp::discoverDevices(std::vector<std::string>& answers)
{
    auto request = makeRequest(0x10);
    std::vector<std::string> broadcastIps;
    getBroadcastIps(broadcastIps);

    m_connected = true;
    std::thread listener(&HidComUdp::listenBroadcastAnswers, this, &answers);
    for (const auto& ip : broadcastIps) {
        for (uint16_t port : discoveryPorts) {
            if (!m_connected)
                break;
            m_remote = {};
            m_remote.sin_family = AF_INET;
            m_remote.sin_port = htons(port);
            inet_pton(AF_INET, ip.c_str(), &m_remote.sin_addr);
            sendMessage(request.data(), static_cast<int>(request.size()));
        }
    }
    listener.join();
    m_connected = false;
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
        if (used != portText.size() || port > 65535)
            return false;
        remote.sin_port = htons(static_cast<uint16_t>(port));
    } catch (const std::exception&) {
        return false;
    }
    m_remote = remote;
    return true;
}

int HidComUdp::scanDevices(std::vector<kvn_device_info_t>& devices, std::map<unsigned int, std::string>& addresses,
                           std::vector<std::string>& texts)
{
    Logger(eLogTrace, kTag) << "Start Wifi scanning routine.";
    if (m_connected)
        return eProcessRunning;

    std::vector<std::string> answers;
    discoverDevices(answers);
    m_connected = !answers.empty();

    for (const auto& answer : answers) {
        if (!setRemote(answer))
            continue;
        m_connected = true; // a failed exchange may have cleared it
        if (exchange(0x11, 0x91) != 0 || exchange(0x08, 0x88) != 0)
            continue;
        const uint32_t serialNumber = readU32(m_rxBuffer.data(), 3);
        if (exchange(0x09, 0x89) != 0)
            continue;
        const std::string version = versionText(m_rxBuffer.data());
        if (exchange(0x0A, 0x8A) != 0)
            continue;
        const kvn_device_type_t type = DeviceType::getTypeFromValue(readU32(m_rxBuffer.data(), 3));

        texts.push_back(version);
        texts.push_back(answer);
        addresses.emplace(serialNumber, answer);
        devices.push_back({eWifi, serialNumber, type, nullptr, nullptr});
        exchange(0x12, 0x92);
    }
    m_connected = false;
    return 0;
}

int HidComUdp::connectDevice(unsigned int serialNumber, std::string address)
{
    if (m_connected)
        return 0;
    Logger(eLogTrace, kTag) << "Start Wifi connection routine.";

    if (!address.empty()) {
        m_connected = setRemote(address);
        if (!m_connected || exchange(0x11, 0x91) != 0) {
            Logger(eLogInfo, kTag) << "The scanned devices list is not up-to-date anymore. Targeted device is not "
                                      "reachable anymore. Rescan devices";
            m_connected = false;
        } else if (exchange(0x08, 0x88) == 0) {
            if (readU32(m_rxBuffer.data(), 3) == serialNumber) {
                Logger(eLogErr, kTag) << "Connected to " << address;
                return 0;
            }
            Logger(eLogInfo, kTag) << "Wrong serial number, rescan devices.";
            exchange(0x12, 0x92);
            m_connected = false;
        }
    }

    std::vector<std::string> answers;
    discoverDevices(answers);
    for (const auto& answer : answers) {
        if (!setRemote(answer))
            continue;
        m_connected = true;
        if (exchange(0x11, 0x91) != 0)
            continue;
        if (serialNumber == 0) {
            Logger(eLogTrace, kTag) << "Connected to " << answer;
            return 0;
        }
        if (exchange(0x08, 0x88) != 0)
            continue;
        const uint32_t found = readU32(m_rxBuffer.data(), 3);
        if (found == serialNumber) {
            Logger(eLogTrace, kTag) << "Connected to " << answer;
            return 0;
        }
        Logger(eLogInfo, kTag) << "Wrong serial number (" << found << ") for device :" << answer;
        exchange(0x12, 0x92);
    }
    m_connected = false;
    Logger(eLogInfo, kTag) << "Could not find the requested Korvane device through WiFi.";
    return eDeviceNotReachable;
}

int HidComUdp::disconnectDevice()
{
    if (!m_connected)
        return eNoDeviceConnected;
    const int result = exchange(0x12, 0x92);
    if (result != 0)
        Logger(eLogWarn, kTag) << "Device could not unbind properly while disconnecting.";
    m_connected = false;
    return result;
}
