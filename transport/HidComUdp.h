#pragma once

#include <netinet/in.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "core/UniqueFd.h"
#include "transport/IHidCom.h"

// The vest's WiFi link: one UDP datagram per message over IPv4. Vests are
// discovered by broadcasting on five ports to every IPv4 interface and
// listening one second for answers; a vest is bound (Bind) before any other
// exchange and released (Release) afterwards.
class HidComUdp : public IHidCom {
public:
    static constexpr std::chrono::milliseconds kDiscoveryListening{1000};
    // UDP ports a vest listens on for discovery, in the order they are tried.
    static constexpr std::array<uint16_t, 5> kDiscoveryPorts = {33624, 42192, 17956, 2601, 555};

    HidComUdp();
    ~HidComUdp() override;

    int scanDevices(std::vector<FoundVest>& found) override;
    int connectDevice(unsigned int serialNumber, std::string address) override;
    int disconnectDevice() override;
    int abandon() override;
    int sendMessage(unsigned char* message, int length) override;
    int readMessage() override;
    void waitForMessage(std::chrono::milliseconds bound) override;

    // The directed broadcast address of every IPv4 interface but 127.0.0.1.
    void getBroadcastIps(std::vector<std::string>& ips);
    // Broadcasts the discovery request, then collects for one second the
    // "a.b.c.d:port" of every vest that answered, in the order they came.
    void discoverDevices(std::vector<std::string>& answers);
    // The received datagram's length when it is a valid message, else -10.
    int checkReceivedMessageValidity(int length);

private:
    // 0 when errno only says that nothing is waiting; otherwise logs errno
    // with the system's reason and returns it.
    int socketError();
    // Points m_remote at an answer text; false when the text is not "a.b.c.d:port".
    bool setRemote(const std::string& answerText);
    // Waits until the socket is readable or the deadline passes.
    bool waitReadable(std::chrono::steady_clock::time_point deadline);
    // Binds the vest at m_remote: the link is usable once this returns true.
    bool bind();
    // Releases the bound vest; the exchange's result.
    int release();
    // Asks the bound vest for its serial number.
    bool askSerialNumber(uint32_t& serialNumber);

    UniqueFd m_socket;
    sockaddr_in m_remote{};
    // A read may redirect the link while another thread sends.
    mutable std::mutex m_remoteLock;
};
