#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

#include "transport/IHidCom.h"
#include "transport/UniqueFd.h"

// The vest's WiFi link: one UDP datagram per message over IPv4. Vests are
// discovered by broadcasting on five ports to every IPv4 interface and
// listening one second for answers; a vest is bound (0x11) before any other
// exchange and released (0x12) afterwards.
class HidComUdp : public IHidCom {
public:
    static constexpr std::chrono::milliseconds kDiscoveryListening{1000};

    HidComUdp();
    ~HidComUdp() override;

    int scanDevices(std::vector<kvn_device_info_t>& devices, std::map<unsigned int, std::string>& addresses,
                    std::vector<std::string>& texts) override;
    int connectDevice(unsigned int serialNumber, std::string address) override;
    int disconnectDevice() override;
    int sendMessage(unsigned char* message, int length) override;
    int readMessage() override;
    void waitForMessage(std::chrono::milliseconds bound) override;

    // The directed broadcast address of every IPv4 interface but 127.0.0.1.
    void getBroadcastIps(std::vector<std::string>& ips);
    // Appends "a.b.c.d:port" for every vest that answered the discovery.
    void discoverDevices(std::vector<std::string>& answers);
    // The listening half of the discovery; runs on its own thread.
    void listenBroadcastAnswers(std::vector<std::string>* answers);
    // The received datagram's length when it is a valid message, else -10.
    int checkReceivedMessageValidity(int length);
    // Sends the message and waits for the first valid answer: 0 when it is
    // expectedAnswer, -10 for another one, -6 on time-out.
    int processMessage(unsigned char* message, int length, unsigned char expectedAnswer);
    // 0 when errno says "nothing to read", else errno after logging it.
    int socketError();

private:
    void init() {}
    void deinit() {}
    // Points m_remote at an answer text; false when the text is not "a.b.c.d:port".
    bool setRemote(const std::string& answerText);
    // Waits until the socket is readable or the deadline passes.
    bool waitReadable(std::chrono::steady_clock::time_point deadline) const;
    int exchange(unsigned char identifier, unsigned char expectedAnswer);

    UniqueFd m_socket;
    sockaddr_in m_remote{};
};
