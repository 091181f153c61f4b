/*
 * Builds and checks vest messages. request and frame lay out the identifier, the sync word and the
 * payload, then storeCrc fills the two trailing bytes, and crcMatches checks a received message
 * the same way. A receiver reads the identifier byte, gets the total size from answerLength or
 * requestLength, reads that many bytes and only then checks the CRC. The remaining helpers read
 * and write little-endian fields and turn answer bytes into text.
 */
#include "protocol/Framing.h"

#include <cstring>

#include "protocol/Crc16.h"

namespace {

// Lengths count the 3-byte header and the 2-byte CRC, so an entry of 5 means the message has no
// payload.
struct LengthEntry {
    MessageId identifier;
    int length;
};

// Total length of every message the host accepts: the answers to its
// requests, and what the vest sends unasked.
constexpr LengthEntry kAnswerLengths[] = {
    {answerTo(MessageId::PlaySlot), 11},     {answerTo(MessageId::StopSlot), 11},
    {answerTo(MessageId::ResumeAll), 10},    {answerTo(MessageId::StopAll), 10},
    {answerTo(MessageId::PauseAll), 10},     {answerTo(MessageId::MuteSlots), 10},
    {answerTo(MessageId::SlotStatus), 10},   {answerTo(MessageId::SerialNumber), 9},
    {answerTo(MessageId::Version), 105},     {answerTo(MessageId::DeviceType), 9},
    {answerTo(MessageId::Ping), 5},          {answerTo(MessageId::Reserved0C), 37},
    {answerTo(MessageId::Reserved0D), 6},    {answerTo(MessageId::Reserved0E), 52},
    {answerTo(MessageId::Reserved0F), 6},    {answerTo(MessageId::Discovery), 10},
    {answerTo(MessageId::Bind), 6},          {answerTo(MessageId::Release), 6},
    {answerTo(MessageId::StreamStatus), 7},  {answerTo(MessageId::StreamStart), 6},
    {answerTo(MessageId::StreamStop), 6},    {MessageId::SlotStatusReport, 10},
    {MessageId::ErrorReport, 6},             {MessageId::StreamStop, 5},
    {MessageId::DataRequest, 13},
};

// Total length of every message the vest accepts from the host.
constexpr LengthEntry kRequestLengths[] = {
    {MessageId::PlaySlot, 518},      {MessageId::StopSlot, 10},      {MessageId::ResumeAll, 5},
    {MessageId::StopAll, 5},         {MessageId::PauseAll, 5},       {MessageId::MuteSlots, 8},
    {MessageId::SlotStatus, 5},      {MessageId::SerialNumber, 5},   {MessageId::Version, 5},
    {MessageId::DeviceType, 5},      {MessageId::Ping, 5},           {MessageId::Discovery, 5},
    {MessageId::Bind, 5},            {MessageId::Release, 5},        {MessageId::StreamStatus, 5},
    {MessageId::StreamStart, 5},     {MessageId::StreamStop, 5},     {answerTo(MessageId::StreamStop), 6},
    {MessageId::StreamData, 1012},
};

// Scans the table in order and returns the first match; a byte found in no entry gives -1.
template <std::size_t N>
int lookUp(const LengthEntry (&table)[N], uint8_t identifier)
{
    for (const LengthEntry& entry : table)
        if (toByte(entry.identifier) == identifier)
            return entry.length;
    return -1;
}

} // namespace

uint16_t Framing::storeCrc(uint8_t* message, std::size_t length)
{
    if (length < 2)
        return 0;
    // The CRC slot itself is left out of the sum, so whatever it held before never matters. For
    // the serial number request, the CRC of 08 AD DE is 0x24AC, stored as AC 24.
    const uint16_t crc = crc16(message, length - 2);
    writeU16(message + length - 2, crc);
    return crc;
}

bool Framing::crcMatches(const uint8_t* message, std::size_t length)
{
    if (length < 2)
        return false;
    // Reads the low byte first, the order writeU16 stores it in.
    const auto stored = static_cast<uint16_t>(message[length - 2] | (message[length - 1] << 8));
    return crc16(message, length - 2) == stored;
}

std::array<uint8_t, Framing::kRequestSize> Framing::request(MessageId identifier)
{
    // Bytes 3-4 start as 0, and storeCrc overwrites them.
    std::array<uint8_t, kRequestSize> message{toByte(identifier), kSync0, kSync1, 0, 0};
    storeCrc(message.data(), message.size());
    return message;
}

std::vector<uint8_t> Framing::frame(MessageId identifier, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> message;
    message.reserve(payload.size() + kHeaderSize + 2);
    message.push_back(toByte(identifier));
    message.push_back(kSync0);
    message.push_back(kSync1);
    message.insert(message.end(), payload.begin(), payload.end());
    // Appends two zero bytes for the CRC. A 5-byte payload gives 10 bytes, the StopSlot request
    // length, and an empty payload gives the same 5 bytes as request().
    message.resize(message.size() + 2);
    storeCrc(message.data(), message.size());
    return message;
}

// Takes the byte as received, with the answer flag included. 0x89 gives 105, which is 3 header
// bytes plus 100 text bytes plus 2 CRC bytes.
int Framing::answerLength(uint8_t identifier)
{
    return lookUp(kAnswerLengths, identifier);
}

int Framing::requestLength(uint8_t identifier)
{
    return lookUp(kRequestLengths, identifier);
}

// Little-endian: bytes 01 02 03 04 give 0x04030201. Bytes offset to offset+3 must be readable.
uint32_t Framing::readU32(const uint8_t* bytes, std::size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void Framing::writeU16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Byte i gets bits 8i to 8i+7, so readU32 at the same offset gives the value back.
void Framing::writeU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string Framing::versionText(const uint8_t* answer)
{
    // A text with no zero byte gives all 100 bytes.
    const char* text = reinterpret_cast<const char*>(answer + kHeaderSize);
    return std::string(text, strnlen(text, kVersionTextSize));
}

const char* Framing::deviceErrorText(int8_t code)
{
    // Codes outside the seven enumerators, such as 0 or -8, match no case and fall through to the
    // generic text. Every text returned is a string literal that lives for the whole program, so
    // callers never free it.
    switch (static_cast<DeviceError>(code)) {
    case DeviceError::InvalidCrc: return "The received message had an invalid CRC.";
    case DeviceError::InvalidCommand: return "The received message had an invalid command ID.";
    case DeviceError::InvalidSync: return "The received message had an invalid sync word.";
    case DeviceError::InvalidParameters: return "The received message had invalid parameters.";
    case DeviceError::NotOnThisLink: return "The command is not available on this type of connection.";
    case DeviceError::InvalidAddress: return "The provided remote address of port is invalid.";
    case DeviceError::InvalidState: return "Invalid internal state.";
    }
    return "The received message had an error which code is unknown.";
}
