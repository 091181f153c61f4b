#include "transport/HidComUsb.h"

#include <cstring>
#include <exception>

#include <hidapi.h>

#include "api/DeviceType.h"
#include "log/Logger.h"

namespace {

constexpr const char* kTag = "HIDStandalone";

constexpr unsigned char kSerialNumberRequest = 0x08;
constexpr unsigned char kVersionRequest = 0x09;
constexpr unsigned char kDeviceTypeRequest = 0x0A;
constexpr unsigned char kAnswerFlag = 0x80;

// hidapi reports errors as wide text; the log takes bytes, so each character
// keeps its low byte.
std::string narrow(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text)
        result.push_back(static_cast<char>(static_cast<unsigned long>(c) & 0xFF));
    return result;
}

} // namespace

int HidComUsb::m_nbInstance = 0;

void HidComUsb::DeviceCloser::operator()(hid_device* device) const
{
    hid_close(device);
}

void HidComUsb::EnumerationFreer::operator()(hid_device_info* list) const
{
    hid_free_enumeration(list);
}

HidComUsb::HidComUsb()
{
    if (m_nbInstance == 0 && hid_init() != 0)
        Logger(eLogErr, kTag) << "Could not initialise hidapi.";
    ++m_nbInstance;
}

HidComUsb::~HidComUsb()
{
    if (m_connected)
        disconnectDevice();
    m_device.reset();
    if (--m_nbInstance == 0 && hid_exit() != 0)
        Logger(eLogErr, kTag) << "Could not finalise hidapi.";
}

bool HidComUsb::checkError()
{
    if (!m_device)
        return false;
    const wchar_t* text = hid_error(m_device.get());
    if (text == nullptr || text[0] == L'\0')
        return false;
    m_lastError = text;
    Logger(eLogErr, kTag) << getErrorMessage();
    m_lastError.reset();
    return true;
}

std::string HidComUsb::getErrorMessage() const
{
    if (!m_lastError)
        return "No Error Reported";
    return narrow(*m_lastError);
}

void HidComUsb::closeCandidate()
{
    m_device.reset();
    m_connected = false;
}

int HidComUsb::sendMessage(unsigned char* message, int length)
{
    if (!m_connected)
        return eNoDeviceConnected;
    if (message == nullptr || length <= 0 || static_cast<std::size_t>(length) > kTxSize)
        return eInvalidParam;
    std::memcpy(m_txBuffer.data(), message, static_cast<std::size_t>(length));
    // Byte 0, the command identifier, travels as the report number.
    if (hid_write(m_device.get(), m_txBuffer.data(), static_cast<std::size_t>(length)) < 0) {
        checkError();
        m_connected = false;
        return eDeviceNotReachable;
    }
    return eNoError;
}

int HidComUsb::readMessage()
{
    if (!m_connected)
        return eNoDeviceConnected;
    const int received = hid_read_timeout(m_device.get(), m_rxBuffer.data(), m_rxBuffer.size(), kReadTimeoutMs);
    if (received < 0) {
        checkError();
        m_connected = false;
        return eDeviceNotReachable;
    }
    if (received == 0)
        return 0;
    return validateReceived(kTag);
}

int HidComUsb::disconnectDevice()
{
    if (!m_connected)
        return eNoDeviceConnected;
    m_connected = false;
    return eNoError;
}

int HidComUsb::scanDevices(std::vector<kvn_device_info_t>& devices, std::map<unsigned int, std::string>& addresses,
                           std::vector<std::string>& texts)
{
    Logger(eLogTrace, kTag) << "Start USB scanning routine.";
    if (m_connected)
        return eProcessRunning;

    // Sends one request and waits for its answer in the receive buffer.
    auto ask = [this](unsigned char identifier) {
        auto request = makeRequest(identifier);
        if (sendMessage(request.data(), kRequestSize) != eNoError) {
            Logger(eLogErr, kTag) << "Could not send command to device: " << getErrorMessage();
            return false;
        }
        return waitForAnswer(static_cast<unsigned char>(identifier + kAnswerFlag));
    };

    try {
        m_device.reset();
        Enumeration list(hid_enumerate(kVendorId, 0));
        for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
            m_device.reset(hid_open_path(info->path));
            if (!m_device) {
                Logger(eLogErr, kTag) << "Could not open port: " << info->path;
                continue;
            }
            m_connected = true;

            if (!ask(kSerialNumberRequest)) {
                closeCandidate();
                continue;
            }
            const uint32_t serialNumber = readU32(m_rxBuffer.data(), 3);

            if (!ask(kVersionRequest)) {
                closeCandidate();
                continue;
            }
            std::string version = versionText(m_rxBuffer.data());

            if (!ask(kDeviceTypeRequest)) {
                closeCandidate();
                continue;
            }
            const kvn_device_type_t deviceType = DeviceType::getTypeFromValue(readU32(m_rxBuffer.data(), 3));

            closeCandidate();
            texts.push_back(std::move(version));
            texts.emplace_back(info->path);
            // A serial number already known keeps its first address.
            addresses.emplace(serialNumber, info->path);
            devices.push_back(kvn_device_info_t{eUsb, serialNumber, deviceType, nullptr, nullptr});
        }
    } catch (const std::exception& e) {
        Logger(eLogErr, kTag) << "USB scan failed: " << e.what();
        closeCandidate();
        return eOther;
    }
    return eNoError;
}

bool HidComUsb::connectAt(unsigned int serialNumber, const std::string& path)
{
    m_device.reset(hid_open_path(path.c_str()));
    if (!m_device) {
        Logger(eLogInfo, kTag) << "The scanned devices list is not up-to-date anymore. Targeted device might have "
                                  "been unplugged. Search for another one.";
        return false;
    }
    m_connected = true;

    auto request = makeRequest(kSerialNumberRequest);
    if (sendMessage(request.data(), kRequestSize) != eNoError) {
        Logger(eLogErr, kTag) << "Could not send command to device.";
        closeCandidate();
        return false;
    }
    if (!waitForAnswer(kSerialNumberRequest + kAnswerFlag)) {
        closeCandidate();
        return false;
    }
    if (readU32(m_rxBuffer.data(), 3) != serialNumber) {
        Logger(eLogInfo, kTag) << "Wrong serial number, rescan devices.";
        closeCandidate();
        return false;
    }
    Logger(eLogTrace, kTag) << "Connected to " << path;
    return true;
}

int HidComUsb::connectDevice(unsigned int serialNumber, std::string address)
{
    if (m_connected)
        return eNoError;
    m_device.reset();
    Logger(eLogTrace, kTag) << "Start USB connection routine.";

    try {
        if (!address.empty() && connectAt(serialNumber, address))
            return eNoError;

        // The stored path failed: look for the serial number behind every path.
        auto request = makeRequest(kSerialNumberRequest);
        Enumeration list(hid_enumerate(kVendorId, 0));
        for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
            m_device.reset(hid_open_path(info->path));
            if (!m_device) {
                Logger(eLogErr, kTag) << "Could not open port: " << info->path;
                continue;
            }
            m_connected = true;
            // Serial number 0 asks for whichever vest is there.
            if (serialNumber == 0) {
                Logger(eLogTrace, kTag) << "Connected to " << info->path;
                return eNoError;
            }

            if (sendMessage(request.data(), kRequestSize) != eNoError) {
                closeCandidate();
                continue;
            }
            if (!waitForAnswer(kSerialNumberRequest + kAnswerFlag)) {
                closeCandidate();
                continue;
            }
            if (readU32(m_rxBuffer.data(), 3) != serialNumber) {
                Logger(eLogInfo, kTag) << "Wrong serial number: " << info->path;
                closeCandidate();
                continue;
            }
            Logger(eLogTrace, kTag) << "Connected to " << info->path;
            return eNoError;
        }
    } catch (const std::exception& e) {
        Logger(eLogErr, kTag) << "USB connection failed: " << e.what();
        closeCandidate();
        return eOther;
    }
    Logger(eLogInfo, kTag) << "Could not find the requested Korvane device through USB.";
    return eDeviceNotReachable;
}
