#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <KorvaneSDK.h>

// One link to the vest (USB HID, WiFi UDP or Bluetooth RFCOMM). Every message
// is self-contained: an identifier byte, the sync word 0xAD 0xDE, a payload
// whose length follows from the identifier, and a CRC-16 low byte first. An
// answer carries the request's identifier plus 0x80.
class IHidCom {
public:
    enum formatSampleRate : int { e500Hz = 1, e1000Hz = 2, e2000Hz = 3 };

    static constexpr std::size_t kRxSize = 105;  // the longest answer: the version text
    static constexpr std::size_t kTxSize = 1024; // holds the 1012-byte stream data
    static constexpr std::size_t kRequestSize = 5;
    static constexpr std::chrono::milliseconds kAnswerTimeout{500};
    // UDP ports a vest listens on for discovery, in the order they are tried.
    static const std::array<uint16_t, 5> discoveryPorts;

    IHidCom();
    virtual ~IHidCom() = default;

    IHidCom(const IHidCom&) = delete;
    IHidCom& operator=(const IHidCom&) = delete;

    // Appends one record per vest found (output type, serial number, device
    // type), maps serial number -> link address, and appends two texts per
    // vest: its version, then its address. 0 or a negative kvn_error_t.
    virtual int scanDevices(std::vector<kvn_device_info_t>& devices, std::map<unsigned int, std::string>& addresses,
                            std::vector<std::string>& texts) = 0;
    // Opens the link to the vest with this serial number (0: the first found),
    // trying address first. 0 on success.
    virtual int connectDevice(unsigned int serialNumber, std::string address) = 0;
    // 0, or -3 when not connected.
    virtual int disconnectDevice() = 0;
    // 0; -3 when not connected; -6 when the write fails (the link is then closed).
    virtual int sendMessage(unsigned char* message, int length) = 0;
    // Polls once for a message into the receive buffer: its length when valid,
    // 0 when nothing arrived, -3 not connected, -6 link failure, -10 invalid.
    virtual int readMessage() = 0;

    // Waits at most bound for something to read, so that a polling loop does
    // not spin. Links whose readMessage already waits return at once.
    virtual void waitForMessage(std::chrono::milliseconds bound) { (void)bound; }

    bool isConnected() const { return m_connected; }
    const unsigned char* receivedMessage() const { return m_rxBuffer.data(); }

    // Computes the CRC over the first length-2 bytes, stores it in the last two
    // (low byte first) and returns it.
    static unsigned short computeCRC16(unsigned char* message, unsigned short length);
    static bool checkCRC16(const unsigned char* message, unsigned short length);
    // Logs the message of a device error code under "HidCom"; always -6.
    static int processErrorCode(signed char code);
    static float getSampleRate(formatSampleRate format);

    // The total length of a received message with this identifier, or -1.
    int answerLength(unsigned char identifier) const;
    // A 5-byte request with its CRC.
    static std::array<unsigned char, kRequestSize> makeRequest(unsigned char identifier);
    // Little-endian unsigned 32-bit value at offset.
    static uint32_t readU32(const unsigned char* bytes, std::size_t offset);
    // The version text of a 0x89 answer: bytes 3-102, up to the first zero.
    static std::string versionText(const unsigned char* answer);

protected:
    // The common check of a received message: a known identifier and a correct
    // CRC over crcLength bytes (the table's length when 0). Returns the table's
    // length, or -10 after logging the two error lines under tag.
    int validateReceived(const char* tag, int crcLength = 0) const;
    static void logInvalidMessage(const char* tag);
    // Reads until a valid message with this identifier arrives, for at most
    // the answer time-out. False on time-out or link failure.
    bool waitForAnswer(unsigned char identifier);

    bool m_connected = false;
    std::array<unsigned char, kRxSize> m_rxBuffer{};
    std::array<unsigned char, kTxSize> m_txBuffer{};
    std::map<unsigned char, int> m_answerLength;
};
