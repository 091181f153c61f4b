#include "transport/IHidCom.h"

#include <cstring>

#include "api/Error.h"
#include "transport/Crc16.h"
#include "log/Logger.h"

const std::array<uint16_t, 5> IHidCom::discoveryPorts = {33624, 42192, 17956, 2601, 555};

IHidCom::IHidCom()
    // Total length of every message the host accepts, by identifier.
    : m_answerLength{{129, 11}, {130, 11}, {131, 10}, {132, 10}, {133, 10}, {134, 10}, {135, 10},
                     {136, 9},  {137, 105}, {138, 9}, {139, 5},  {140, 37}, {141, 6},  {142, 52},
                     {143, 6},  {144, 10}, {145, 6},  {146, 6},  {147, 7},  {148, 6},  {149, 6},
                     {160, 10}, {255, 6},  {21, 5},   {22, 13}}
{
}

unsigned short IHidCom::computeCRC16(unsigned char* message, unsigned short length)
{
    if (length < 2)
        return 0;
    const uint16_t crc = crc16(message, length - 2u);
    message[length - 2] = static_cast<unsigned char>(crc & 0xFF);
    message[length - 1] = static_cast<unsigned char>(crc >> 8);
    return crc;
}

bool IHidCom::checkCRC16(const unsigned char* message, unsigned short length)
{
    if (length < 2)
        return false;
    const uint16_t stored = static_cast<uint16_t>(message[length - 2] | (message[length - 1] << 8));
    return crc16(message, length - 2u) == stored;
}

int IHidCom::processErrorCode(signed char code)
{
    const char* text;
    switch (code) {
    case -1: text = "The received message had an invalid CRC."; break;
    case -2: text = "The received message had an invalid command ID."; break;
    case -3: text = "The received message had an invalid sync word."; break;
    case -4: text = "The received message had invalid parameters."; break;
    case -5: text = "The command is not available on this type of connection."; break;
    case -6: text = "The provided remote address of port is invalid."; break;
    case -7: text = "Invalid internal state."; break;
    default: text = "The received message had an error which code is unknown."; break;
    }
    Logger(eLogErr, "HidCom") << text;
    return eDeviceNotReachable;
}

float IHidCom::getSampleRate(formatSampleRate format)
{
    switch (format) {
    case e500Hz: return 500.0f;
    case e1000Hz: return 1000.0f;
    case e2000Hz: return 2000.0f;
    }
    return 1.0f;
}

int IHidCom::answerLength(unsigned char identifier) const
{
    auto it = m_answerLength.find(identifier);
    return it == m_answerLength.end() ? -1 : it->second;
}

std::array<unsigned char, IHidCom::kRequestSize> IHidCom::makeRequest(unsigned char identifier)
{
    std::array<unsigned char, kRequestSize> request{identifier, 0xAD, 0xDE, 0, 0};
    computeCRC16(request.data(), kRequestSize);
    return request;
}

uint32_t IHidCom::readU32(const unsigned char* bytes, std::size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

std::string IHidCom::versionText(const unsigned char* answer)
{
    const char* text = reinterpret_cast<const char*>(answer + 3);
    return std::string(text, strnlen(text, 100));
}

void IHidCom::logInvalidMessage(const char* tag)
{
    Logger(eLogErr, tag) << Error::toString(eInvalidMessage);
    Logger(eLogErr, tag) << "Could not process the answer, waiting for the next message.";
}

int IHidCom::validateReceived(const char* tag, int crcLength) const
{
    const int length = answerLength(m_rxBuffer[0]);
    const int checked = crcLength > 0 ? crcLength : length;
    if (length < 0 || checked > static_cast<int>(kRxSize) ||
        !checkCRC16(m_rxBuffer.data(), static_cast<unsigned short>(checked))) {
        logInvalidMessage(tag);
        return eInvalidMessage;
    }
    return length;
}

bool IHidCom::waitForAnswer(unsigned char identifier)
{
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const int result = readMessage();
        if (result > 0 && m_rxBuffer[0] == identifier)
            return true;
        if (result == eNoDeviceConnected || result == eDeviceNotReachable)
            return false;
    }
    return false;
}
