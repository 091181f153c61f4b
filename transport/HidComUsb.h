#pragma once

#include <memory>
#include <optional>
#include <string>

#include "transport/IHidCom.h"

struct hid_device_;
struct hid_device_info;

// The vest's USB link. The vest enumerates as a HID device with our vendor id;
// every message goes out as one output report (the identifier byte doubles as
// the report number) and every answer comes back as one input report. A vest
// is identified by asking it for its serial number, so the stored device path
// is only a hint: a vest may have moved to another path since the last scan.
class HidComUsb : public IHidCom {
public:
    static constexpr unsigned short kVendorId = 0x34A8;
    static constexpr int kReadTimeoutMs = 10;

    HidComUsb();
    ~HidComUsb() override;

    int scanDevices(std::vector<FoundVest>& found) override;
    int connectDevice(unsigned int serialNumber, std::string address) override;
    // Clears the connected flag; the handle stays open until the next scan,
    // connection or the destructor.
    int disconnectDevice() override;
    int sendMessage(unsigned char* message, int length) override;
    int readMessage() override;

    // Logs hidapi's error text for the open device, if it has one, and
    // returns true; false when no device is open or hidapi reports nothing.
    bool checkError();
    // The error text fetched by checkError, or "No Error Reported".
    std::string getErrorMessage() const;

private:
    struct DeviceCloser {
        void operator()(hid_device_* device) const;
    };
    using DeviceHandle = std::unique_ptr<hid_device_, DeviceCloser>;

    // Opens path as the candidate and marks it connected; false after
    // logging "Could not open port: <path>".
    bool openCandidate(const char* path);
    void closeCandidate();
    // Asks the candidate for its serial number; false after closing it (and
    // logging sendFailure, if given, when the request could not be written).
    bool askSerialNumber(uint32_t& serialNumber, const char* sendFailure = nullptr);

    DeviceHandle m_device;
    std::optional<std::wstring> m_lastError;
};
