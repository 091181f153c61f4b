#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <KorvaneSDK.h>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"

// What a vest says about itself when asked.
struct VestIdentity {
    uint32_t serialNumber = 0;
    std::string version;
    kvn_device_type_t type = eDeviceTypeUnknown;

    bool operator==(const VestIdentity&) const = default;
};

// One vest a scan found: its identity and where it was found.
struct FoundVest {
    kvn_output_t link = eAutodetect;
    VestIdentity identity;
    std::string address; // the link's own address: a hidraw path, "a.b.c.d:port", a Bluetooth address

    bool operator==(const FoundVest&) const = default;
};

// One link to the vest (USB HID, WiFi UDP or Bluetooth RFCOMM), carrying the
// self-contained messages of protocol/Framing.h.
class IHidCom {
public:
    static constexpr std::size_t kRxSize = Framing::kLongestAnswer;
    static constexpr std::size_t kTxSize = 1024; // holds the 1012-byte stream data
    static constexpr std::chrono::milliseconds kAnswerTimeout{500};

    // Sends one request and returns true once its answer is in the receive buffer.
    using Ask = std::function<bool(MessageId request)>;

    IHidCom() = default;
    virtual ~IHidCom() = default;

    IHidCom(const IHidCom&) = delete;
    IHidCom& operator=(const IHidCom&) = delete;

    // Appends every vest reachable on this link. 0 or a negative kvn_error_t.
    virtual int scanDevices(std::vector<FoundVest>& found) = 0;
    // Opens the link to the vest with this serial number (0: the first found),
    // trying address first. 0 on success.
    virtual int connectDevice(unsigned int serialNumber, std::string address) = 0;
    // 0, or -3 when not connected.
    virtual int disconnectDevice() = 0;
    // Closes the link to a vest that has stopped answering: whatever closing
    // the link sends is sent once, without waiting for an answer that will
    // not come. 0, or -3 when not connected.
    virtual int abandon() { return disconnectDevice(); }
    // 0; -3 when not connected; -6 when the write fails (the link is then closed).
    virtual int sendMessage(unsigned char* message, int length) = 0;
    // Polls once for a message into the receive buffer: its length when valid,
    // 0 when nothing arrived, -3 not connected, -6 link failure, -10 invalid.
    virtual int readMessage() = 0;

    // Waits at most bound for something to read, so that a polling loop does
    // not spin. Links whose readMessage already waits return at once.
    virtual void waitForMessage(std::chrono::milliseconds bound) { (void)bound; }

    // Sends a payload-less request and waits for its answer in the receive
    // buffer for at most the answer time-out. The first message other than a
    // data request (which a streaming vest may still have in flight) decides:
    // 0 when it is the answer, -10 when it is not. -6 on time-out or when the
    // link fails, -3 when not connected.
    int exchange(MessageId request);
    // The two halves of exchange: the request sent (0, or sendMessage's
    // code), then its answer awaited.
    int sendRequest(MessageId request);
    int awaitAnswer(MessageId request);

    // The identify exchange: the serial number (unless askSerialNumber is
    // false), the version text and the device type, each by one ask. False as
    // soon as one fails; identity then holds what was read so far.
    bool identify(const Ask& ask, VestIdentity& identity, bool askSerialNumber = true) const;

    bool isConnected() const { return m_connected; }
    const unsigned char* receivedMessage() const { return m_rxBuffer.data(); }

    // Logs the message of a device error code under "HidCom"; always -6.
    static int processErrorCode(signed char code);

protected:
    // The common check of a received message: a known identifier and a correct
    // CRC over crcLength bytes (the table's length when 0). Returns the table's
    // length, or -10 after logging the two error lines under tag.
    int validateReceived(const char* tag, int crcLength = 0) const;
    static void logInvalidMessage(const char* tag);
    // The reason a connection gives when the vest found at a place is not the
    // one asked for, e.g. "WiFi: the vest at 10.0.0.2:5000 has serial number
    // 4321, not 1234".
    static std::string wrongVest(const char* link, const std::string& place, uint32_t answered, uint32_t asked);

    // Atomic: a back-end may send on one thread while it reads on another.
    std::atomic<bool> m_connected{false};
    std::array<unsigned char, kRxSize> m_rxBuffer{};
    std::array<unsigned char, kTxSize> m_txBuffer{};
};
