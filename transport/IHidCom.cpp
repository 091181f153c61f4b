/*
 * Shared request and answer handling for every link: requests are framed and sent through the
 * back-end's sendMessage, and answers are polled through its readMessage into m_rxBuffer until the
 * answer time-out, skipping data requests a streaming vest may still send.
 */
#include "transport/IHidCom.h"

#include "core/DeviceType.h"
#include "core/Error.h"
#include "core/Logger.h"

int IHidCom::processErrorCode(signed char code)
{
    Logger(eLogErr, "HidCom") << Framing::deviceErrorText(code);
    return eDeviceNotReachable;
}

void IHidCom::logInvalidMessage(const char* tag)
{
    Logger(eLogErr, tag) << Error::toString(eInvalidMessage);
    Logger(eLogErr, tag) << "Could not process the answer, waiting for the next message.";
}

int IHidCom::validateReceived(const char* tag, int crcLength) const
{
    // A negative length means the identifier is unknown, and checked above kRxSize would run past
    // the buffer; both fail before any CRC is computed.
    const int length = Framing::answerLength(m_rxBuffer[0]);
    const int checked = crcLength > 0 ? crcLength : length;
    if (length < 0 || checked > static_cast<int>(kRxSize) ||
        !Framing::crcMatches(m_rxBuffer.data(), static_cast<std::size_t>(checked))) {
        logInvalidMessage(tag);
        return eInvalidMessage;
    }
    return length;
}

int IHidCom::exchange(MessageId request)
{
    if (const int sent = sendRequest(request); sent != 0)
        return sent;
    return awaitAnswer(request);
}

int IHidCom::sendRequest(MessageId request)
{
    auto message = Framing::request(request);
    return sendMessage(message.data(), static_cast<int>(message.size()));
}

int IHidCom::awaitAnswer(MessageId request)
{
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        const int result = readMessage();
        // Data requests are skipped; any other valid message ends the wait, even one that answers
        // something else.
        if (result > 0 && !is(m_rxBuffer[0], MessageId::DataRequest))
            return is(m_rxBuffer[0], answerTo(request)) ? 0 : eInvalidMessage;
        // A result of 0 or -10 keeps polling; only a lost link stops before the deadline.
        if (result == eNoDeviceConnected || result == eDeviceNotReachable)
            return eDeviceNotReachable;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return eDeviceNotReachable;
        // Rounded up, so 0.4 ms remaining waits 1 ms rather than 0, which would spin.
        waitForMessage(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
}

bool IHidCom::identify(const Ask& ask, VestIdentity& identity, bool askSerialNumber) const
{
    if (askSerialNumber) {
        // Each ask overwrites m_rxBuffer, so every field is read right after its own answer.
        if (!ask(MessageId::SerialNumber))
            return false;
        identity.serialNumber = Framing::readU32(m_rxBuffer.data(), Framing::kHeaderSize);
    }
    if (!ask(MessageId::Version))
        return false;
    identity.version = Framing::versionText(m_rxBuffer.data());
    if (!ask(MessageId::DeviceType))
        return false;
    identity.type = DeviceType::getTypeFromValue(Framing::readU32(m_rxBuffer.data(), Framing::kHeaderSize));
    return true;
}

std::string IHidCom::wrongVest(const char* link, const std::string& place, uint32_t answered, uint32_t asked)
{
    return std::string(link) + ": the vest at " + place + " has serial number " + std::to_string(answered) +
           ", not " + std::to_string(asked);
}
