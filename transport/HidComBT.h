#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/BTSerialPortBinding.h"
#include "transport/DeviceINQ.h"
#include "transport/IHidCom.h"

// The vest's Bluetooth link: an RFCOMM stream on channel 1 where every read is
// taken as one message. Vests are found by an inquiry filtered by name. No
// exception leaves this class: helper failures become a log line and a code.
class HidComBT : public IHidCom {
public:
    // Runs one inquiry of length x 1.28 s.
    using Inquirer = std::function<std::vector<device>(int length)>;
    // Creates a binding, not yet connected, to (address, channelId).
    using BindingFactory =
        std::function<std::unique_ptr<BTSerialPortBinding>(const std::string& address, int channelId)>;

    // Empty arguments reach the vests through BlueZ: DeviceINQ and RFCOMM.
    explicit HidComBT(Inquirer inquire = {}, BindingFactory createBinding = {});
    ~HidComBT() override;

    int scanDevices(std::vector<FoundVest>& found) override;
    int connectDevice(unsigned int serialNumber, std::string address) override;
    int disconnectDevice() override;
    int sendMessage(unsigned char* message, int length) override;
    int readMessage() override;
    void waitForMessage(std::chrono::milliseconds bound) override;

    // Closes and drops the binding; clears the connected flag.
    void closeAndFreeHandler();

    // Whether a remote name is one of a vest.
    static bool isVestName(const std::string& name);

    static constexpr const char* kTag = "BTStandalone";
    static constexpr int kInquiryLength = 8; // x 1.28 s
    static constexpr int kChannel = 1;

private:
    // Awaits the answer to the request just written, for at most the answer
    // time-out. The first bytes read decide: the byte count when they carry a
    // correct CRC and expectedAnswer as identifier; otherwise the binding is
    // closed and -10 returned. On time-out the connected flag is cleared and
    // -10 returned; -3 without a binding. Throws BluetoothException.
    int checkAnswer(MessageId expectedAnswer);
    // This link's exchange while scanning and connecting: writes a request on
    // the binding and awaits its answer with checkAnswer; the answer must be
    // long enough to carry its payload. Throws BluetoothException.
    bool ask(MessageId request);
    // Opens the binding to a stored address; true when the vest there has this serial number.
    bool connectAt(unsigned int serialNumber, const std::string& address);
    // Runs the inquiry; false, after logging why, when it fails.
    bool inquire(std::vector<device>& found);
    // The serial number in the receive buffer's serial-number answer.
    uint32_t receivedSerial() const { return Framing::readU32(m_rxBuffer.data(), Framing::kHeaderSize); }

    std::unique_ptr<DeviceINQ> m_inquiry;
    std::unique_ptr<BTSerialPortBinding> m_binding;
    Inquirer m_inquire;
    BindingFactory m_createBinding;
};
