/*
 * Drives the vest over hidapi: the first transport sets up a process-wide hidapi session, and
 * devices from a vendor-id enumeration are opened one at a time as candidates and identified
 * through IHidCom's exchanges. sendMessage and readMessage move one report through m_txBuffer and
 * m_rxBuffer, and a hidapi failure on either clears m_connected, so later sends and reads return
 * eNoDeviceConnected. scanDevices closes every candidate after asking it, while connectDevice
 * leaves the matching one open and connected. disconnectDevice only clears the flag, so the handle
 * is closed by the next scan, connection or the destructor.
 */
#include "transport/HidComUsb.h"

#include <cstring>
#include <exception>

#include <hidapi.h>

#include "core/Logger.h"
#include "core/RefusalScope.h"

namespace {

constexpr const char* kTag = "HIDStandalone";

// hidapi is set up once per process, by whichever thread makes the first
// transport (a function-local static is initialised exactly once), and
// finalised when the process ends: transports come and go on several
// instances' workers, and none may finalise it under another's feet.
class HidapiSession {
public:
    static void ensure() { static HidapiSession session; }

private:
    HidapiSession()
    {
        // A failed start is only logged and noted: the constructor still completes, so the static
        // counts as initialised and later transports do not try again.
        if (hid_init() != 0)
        {
            Logger(eLogErr, kTag) << "Could not initialise hidapi.";
            RefusalScope::note("USB: hidapi could not start");
        }
    }
    ~HidapiSession() { hid_exit(); }
};

// Frees the whole list hid_enumerate returned; its path strings live only until then, which is why
// a found vest copies info->path into its own string.
struct EnumerationFreer {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationFreer>;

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

void HidComUsb::DeviceCloser::operator()(hid_device* device) const
{
    hid_close(device);
}

HidComUsb::HidComUsb()
{
    HidapiSession::ensure();
}

HidComUsb::~HidComUsb()
{
    if (m_connected)
        disconnectDevice();
}

// The text sits in m_lastError only while it is logged and is cleared right after; with no open
// device hidapi is not asked at all.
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

// --- one message at a time ---------------------------------------------------

int HidComUsb::sendMessage(unsigned char* message, int length)
{
    if (!m_connected)
        return eNoDeviceConnected;
    // The message must fit m_txBuffer: lengths 1 to kTxSize (1024) pass, while 0 or 1025 give
    // eInvalidParam before anything is written.
    if (message == nullptr || length <= 0 || static_cast<std::size_t>(length) > kTxSize)
        return eInvalidParam;
    std::memcpy(m_txBuffer.data(), message, static_cast<std::size_t>(length));
    // Byte 0, the command identifier, travels as the report number.
    if (hid_write(m_device.get(), m_txBuffer.data(), static_cast<std::size_t>(length)) < 0) {
        checkError();
        // A failed write counts as the vest being gone: with the flag cleared, every later send or
        // read returns eNoDeviceConnected until a new connection.
        m_connected = false;
        return eDeviceNotReachable;
    }
    return eNoError;
}

int HidComUsb::readMessage()
{
    if (!m_connected)
        return eNoDeviceConnected;
    // Waits at most kReadTimeoutMs (10 ms) for one input report, so this link relies on the base
    // class's no-op waitForMessage.
    const int received = hid_read_timeout(m_device.get(), m_rxBuffer.data(), m_rxBuffer.size(), kReadTimeoutMs);
    if (received < 0) {
        checkError();
        m_connected = false;
        return eDeviceNotReachable;
    }
    if (received == 0)
        return 0;
    // The first byte's identifier gives the expected length, and the CRC is checked over that many
    // bytes of m_rxBuffer.
    return validateReceived(kTag);
}

int HidComUsb::disconnectDevice()
{
    if (!m_connected)
        return eNoDeviceConnected;
    m_connected = false;
    return eNoError;
}

// --- candidates ----------------------------------------------------------------

bool HidComUsb::openCandidate(const char* path)
{
    m_device.reset(hid_open_path(path));
    if (!m_device) {
        Logger(eLogErr, kTag) << "Could not open port: " << path;
        return false;
    }
    // Marked connected at once so the requests of the serial-number or identify exchange get past
    // sendMessage's connected check.
    m_connected = true;
    return true;
}

void HidComUsb::closeCandidate()
{
    m_device.reset();
    m_connected = false;
}

bool HidComUsb::askSerialNumber(uint32_t& serialNumber, const char* sendFailure)
{
    if (sendRequest(MessageId::SerialNumber) != 0) {
        if (sendFailure != nullptr)
            Logger(eLogErr, kTag) << sendFailure;
        closeCandidate();
        return false;
    }
    if (awaitAnswer(MessageId::SerialNumber) != 0) {
        closeCandidate();
        return false;
    }
    // The answer is still in m_rxBuffer: the 32-bit serial number right after the header.
    serialNumber = Framing::readU32(m_rxBuffer.data(), Framing::kHeaderSize);
    return true;
}

// --- scan and connection -------------------------------------------------------

int HidComUsb::scanDevices(std::vector<FoundVest>& found)
{
    Logger(eLogTrace, kTag) << "Start USB scanning routine.";
    // A connected link is not rescanned, because the scan resets m_device and would close the
    // handle in use.
    if (m_connected)
        return eProcessRunning;

    // Logs only send failures; a time-out or another answer just makes the ask, and so the
    // identification, fail.
    auto ask = [this](MessageId request) {
        if (sendRequest(request) != 0) {
            Logger(eLogErr, kTag) << "Could not send command to device: " << getErrorMessage();
            return false;
        }
        return awaitAnswer(request) == 0;
    };

    try {
        m_device.reset();
        // Product id 0 lets hidapi list every product of the vendor.
        Enumeration list(hid_enumerate(kVendorId, 0));
        for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
            if (!openCandidate(info->path))
                continue;
            VestIdentity identity;
            const bool identified = identify(ask, identity);
            // Closed whether identified or not, so the scan leaves no device open and m_connected
            // false.
            closeCandidate();
            if (identified)
                found.push_back({eUsb, std::move(identity), info->path});
        }
    } catch (const std::exception& e) {
        Logger(eLogErr, kTag) << "USB scan failed: " << e.what();
        RefusalScope::note(std::string("USB: the scan failed: ") + e.what());
        closeCandidate();
        return eOther;
    }
    return eNoError;
}

int HidComUsb::connectDevice(unsigned int serialNumber, std::string address)
{
    // Already connected: success without checking that it is the vest asked for.
    if (m_connected)
        return eNoError;
    m_device.reset();
    Logger(eLogTrace, kTag) << "Start USB connection routine.";

    try {
        // The stored path first: it is only a hint, the serial number decides.
        if (!address.empty()) {
            m_device.reset(hid_open_path(address.c_str()));
            // Set so askSerialNumber's request can be sent; askSerialNumber closes the device
            // again when its exchange fails.
            m_connected = m_device != nullptr;
            uint32_t answered = 0;
            if (!m_device) {
                Logger(eLogInfo, kTag) << "The scanned devices list is not up-to-date anymore. Targeted device might "
                                          "have been unplugged. Search for another one.";
            } else if (askSerialNumber(answered, "Could not send command to device.")) {
                if (answered == serialNumber) {
                    Logger(eLogTrace, kTag) << "Connected to " << address;
                    return eNoError;
                }
                Logger(eLogInfo, kTag) << "Wrong serial number, rescan devices.";
                RefusalScope::note(wrongVest("USB", address, answered, serialNumber));
                // Falls through to the enumeration, which may find the vest at another path.
                closeCandidate();
            }
        }

        Enumeration list(hid_enumerate(kVendorId, 0));
        for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
            if (!openCandidate(info->path))
                continue;
            // Serial number 0 asks for whichever vest is there.
            uint32_t answered = 0;
            // With serial number 0 the first device that opens is kept without any exchange.
            if (serialNumber == 0 || (askSerialNumber(answered) && answered == serialNumber)) {
                Logger(eLogTrace, kTag) << "Connected to " << info->path;
                return eNoError;
            }
            // Still open only when the vest answered with another number; a failed askSerialNumber
            // has already closed it.
            if (m_device) {
                Logger(eLogInfo, kTag) << "Wrong serial number: " << info->path;
                RefusalScope::note(wrongVest("USB", info->path, answered, serialNumber));
                closeCandidate();
            }
        }
    } catch (const std::exception& e) {
        Logger(eLogErr, kTag) << "USB connection failed: " << e.what();
        RefusalScope::note(std::string("USB: ") + e.what());
        closeCandidate();
        return eOther;
    }
    Logger(eLogInfo, kTag) << "Could not find the requested Korvane device through USB.";
    return eDeviceNotReachable;
}
