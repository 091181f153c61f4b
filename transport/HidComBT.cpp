/*
 * Runs the vest's Bluetooth link: an inquiry filtered by name finds candidates, an RFCOMM binding
 * to each is checked by request and answer, and the chosen one then carries messages. One binding
 * at a time lives in m_binding, while m_connected marks it as the chosen vest's;
 * closeAndFreeHandler resets both. The inquirer and binding factory can be injected, and empty
 * ones fall back to DeviceINQ and BTSerialPortBinding. Helper exceptions are caught in the public
 * methods and become a log line, a RefusalScope note or a result code.
 */
#include "transport/HidComBT.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/RefusalScope.h"
#include "transport/BluetoothException.h"

HidComBT::HidComBT(Inquirer inquire, BindingFactory createBinding)
    : m_inquire(std::move(inquire)), m_createBinding(std::move(createBinding))
{
    // Without an injected factory each binding dials RFCOMM through BTSerialPortBinding::Create
    // with its default dialer.
    if (!m_createBinding)
        m_createBinding = [](const std::string& address, int channelId) {
            return BTSerialPortBinding::Create(address, channelId);
        };
    // When DeviceINQ::Create throws, the default inquirer below is never set: an uninjected
    // m_inquire stays empty, so scanDevices returns eOther and connectDevice gives
    // eDeviceNotReachable after its stored-address attempt.
    try {
        m_inquiry = DeviceINQ::Create();
    } catch (const BluetoothException& e) {
        Logger(eLogErr, kTag) << "Failed to initialize Bluetooth: " << e.what();
        RefusalScope::note(std::string("Bluetooth: ") + e.what());
        return;
    }
    if (!m_inquire)
        m_inquire = [this](int length) { return m_inquiry->Inquire(length); };
}

HidComBT::~HidComBT()
{
    if (m_connected)
        disconnectDevice();
}

bool HidComBT::isVestName(const std::string& name)
{
    // "vtx", optional separators, "mk", exactly one separator, then i, v or x; or "korvane".
    static const std::regex pattern(R"re(((vtx)[-_\s.]*(mk)[-_\s.](i|v|x)+|korvane))re",
                                    std::regex::ECMAScript | std::regex::icase);
    // Example: "VTX-MK_II" lowers to "vtx-mk_ii" and matches; "VTXMKII" does not, since a
    // separator must follow mk; regex_search also finds the pattern anywhere in the name, so "Old
    // Korvane 2" matches.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::regex_search(lower, pattern);
}

void HidComBT::closeAndFreeHandler()
{
    if (m_binding) {
        // Close runs first so a reader waiting in WaitForData wakes before the binding is
        // destroyed.
        m_binding->Close();
        m_binding.reset();
    }
    m_connected = false;
}

int HidComBT::checkAnswer(MessageId expectedAnswer)
{
    if (!m_binding)
        return eNoDeviceConnected;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        const int count = m_binding->Read(reinterpret_cast<char*>(m_rxBuffer.data()), static_cast<int>(kRxSize));
        if (count == 0) {
            // Read never waits: sleep until bytes come or the time is up.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            // The +1 ms keeps a sub-millisecond remainder, truncated to 0 by duration_cast, from
            // becoming a zero wait and a busy loop.
            m_binding->WaitForData(static_cast<int>(left.count()) + 1);
            continue;
        }
        // Each read is one message: an answer cut in two is refused, not pieced together.
        if (Framing::crcMatches(m_rxBuffer.data(), static_cast<std::size_t>(count)) && is(m_rxBuffer[0], expectedAnswer))
            return count;
        // Any wrong or corrupt answer ends this binding; the caller sees eInvalidMessage.
        closeAndFreeHandler();
        return eInvalidMessage;
    }
    // A time-out keeps the binding open but marks the link down.
    m_connected = false;
    return eInvalidMessage;
}

bool HidComBT::ask(MessageId request)
{
    const auto message = Framing::request(request);
    m_binding->Write(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()));
    const MessageId expected = answerTo(request);
    const int count = checkAnswer(expected);
    // Negative codes from checkAnswer fail the first test; an answer shorter than what
    // Framing::answerLength gives for the expected identifier fails the second.
    return count > 0 && count >= Framing::answerLength(toByte(expected));
}

bool HidComBT::inquire(std::vector<device>& found)
{
    try {
        found = m_inquire(kInquiryLength);
        return true;
    } catch (const BluetoothException& e) {
        Logger(eLogErr, kTag) << "Failed to inquire bluetooth devices: " << e.what();
        RefusalScope::note(std::string("Bluetooth: the inquiry failed: ") + e.what());
        return false;
    }
}

int HidComBT::scanDevices(std::vector<FoundVest>& found)
{
    Logger(eLogTrace, kTag) << "Start bluetooth scanning routine.";
    std::vector<device> nearby;
    // Without an inquirer, or when the inquiry fails, nothing is added to found.
    if (!m_inquire || !inquire(nearby))
        return eOther;

    for (const device& candidate : nearby) {
        if (!isVestName(candidate.name))
            continue;
        try {
            Logger(eLogTrace, kTag) << "Try to scan " << candidate.name;
            m_binding = m_createBinding(candidate.address, kChannel);
            m_binding->Connect();
            VestIdentity identity;
            if (identify([this](MessageId request) { return ask(request); }, identity)) {
                Logger(eLogTrace, kTag) << "Device found - Serial number: " << identity.serialNumber;
                found.push_back({eBluetooth, std::move(identity), candidate.address});
            }
        } catch (const BluetoothException& e) {
            Logger(eLogWarn, kTag) << "Failed to scan device " << candidate.name << ": " << e.what();
        }
        // Runs after success, failure or throw alike, so scanning leaves no binding open and the
        // link marked down.
        closeAndFreeHandler();
    }
    return eNoError;
}

bool HidComBT::connectAt(unsigned int serialNumber, const std::string& address)
{
    try {
        // A factory throw ends the attempt before any binding is held, so nothing needs closing.
        m_binding = m_createBinding(address, kChannel);
    } catch (const BluetoothException&) {
        Logger(eLogTrace, kTag) << "The scanned devices list is not up-to-date anymore. Targeted device might have "
                                   "been unplugged. Search for another one.";
        return false;
    }
    try {
        m_binding->Connect();
        if (ask(MessageId::SerialNumber)) {
            // The serial number comes from the answer that ask left in m_rxBuffer.
            if (receivedSerial() == serialNumber) {
                Logger(eLogTrace, kTag) << "Connected to " << address;
                m_connected = true;
                return true;
            }
            Logger(eLogTrace, kTag) << "Wrong Serial Number, rescan devices.";
        }
    } catch (const BluetoothException& e) {
        Logger(eLogWarn, kTag) << "Failed to connect to " << address << ": " << e.what();
    }
    // Reached on a wrong serial number, a failed ask or a throw; connectDevice then falls back to
    // the inquiry.
    closeAndFreeHandler();
    return false;
}

int HidComBT::connectDevice(unsigned int serialNumber, std::string address)
{
    // An existing link is kept whatever serialNumber asks for.
    if (m_connected)
        return eNoError;
    Logger(eLogTrace, kTag) << "Start bluetooth connection routine.";

    // The stored address first: an inquiry takes about ten seconds.
    if (!address.empty() && connectAt(serialNumber, address))
        return eNoError;

    std::vector<device> found;
    if (!m_inquire || !inquire(found))
        return eDeviceNotReachable;

    for (const device& candidate : found) {
        if (!isVestName(candidate.name))
            continue;
        try {
            Logger(eLogTrace, kTag) << "Try to connect to device " << candidate.name;
            m_binding = m_createBinding(candidate.address, kChannel);
            m_binding->Connect();
            if (ask(MessageId::SerialNumber)) {
                // Serial number 0 takes the first vest that answers the serial-number request.
                if (serialNumber == 0) {
                    Logger(eLogInfo, kTag) << "Connected to " << candidate.address;
                    m_connected = true;
                    return eNoError;
                }
                if (receivedSerial() == serialNumber) {
                    Logger(eLogInfo, kTag) << "Connected to " << serialNumber << " at address " << candidate.address;
                    m_connected = true;
                    return eNoError;
                }
            }
        } catch (const BluetoothException& e) {
            Logger(eLogWarn, kTag) << "Failed to connect to " << candidate.name << ": " << e.what();
            RefusalScope::note("Bluetooth: " + candidate.name + ": " + e.what());
        }
        closeAndFreeHandler();
    }
    Logger(eLogInfo, kTag) << "Could not find the requested Korvane device through BT.";
    return eDeviceNotReachable;
}

int HidComBT::disconnectDevice()
{
    // A binding without the connected flag, as left after a failed send or read, counts as no
    // connection.
    if (!m_connected || !m_binding)
        return eNoDeviceConnected;
    closeAndFreeHandler();
    return eNoError;
}

int HidComBT::sendMessage(unsigned char* message, int length)
{
    if (!m_connected || !m_binding)
        return eNoDeviceConnected;
    if (message == nullptr || length < 0 || length > static_cast<int>(kTxSize))
        return eInvalidParam;
    std::memcpy(m_txBuffer.data(), message, static_cast<std::size_t>(length));
    try {
        m_binding->Write(reinterpret_cast<const char*>(m_txBuffer.data()), length);
    } catch (const BluetoothException& e) {
        Logger(eLogWarn, kTag) << "Cannot send BT message: " << e.what();
        // The binding stays, but later sends and reads return eNoDeviceConnected until a new
        // connection.
        m_connected = false;
        return eDeviceNotReachable;
    }
    return eNoError;
}

void HidComBT::waitForMessage(std::chrono::milliseconds bound)
{
    if (m_binding)
        m_binding->WaitForData(static_cast<int>(bound.count()));
}

int HidComBT::readMessage()
{
    if (!m_connected || !m_binding) {
        Logger(eLogTrace, kTag) << "Unable to get next command: " << Error::toString(eNoDeviceConnected);
        return eNoDeviceConnected;
    }
    int count = 0;
    try {
        count = m_binding->Read(reinterpret_cast<char*>(m_rxBuffer.data()), static_cast<int>(kRxSize));
    } catch (const BluetoothException& e) {
        m_connected = false;
        Logger(eLogTrace, kTag) << "Unable to get next command: " << e.what();
        return eDeviceNotReachable;
    }
    // Nothing waiting is not an error: 0 is returned and the link stays up.
    if (count == 0)
        return 0;

    // What one read returned is one message.
    const int length = Framing::answerLength(m_rxBuffer[0]);
    // The returned length is the one the identifier in the first byte calls for, not the byte
    // count read; the CRC is checked over the bytes actually read.
    if (length < 0 || !Framing::crcMatches(m_rxBuffer.data(), static_cast<std::size_t>(count))) {
        Logger(eLogWarn, kTag) << "Could not process the answer, waiting for the next message.";
        // Unlike checkAnswer, a bad message here leaves the binding and the connected flag
        // untouched.
        return eInvalidMessage;
    }
    return length;
}
