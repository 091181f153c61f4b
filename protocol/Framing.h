#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/MessageId.h"

// Device error codes, carried by an error report or a streaming status answer.
enum class DeviceError : int8_t {
    InvalidCrc = -1,
    InvalidCommand = -2,
    InvalidSync = -3,
    InvalidParameters = -4,
    NotOnThisLink = -5,
    InvalidAddress = -6,
    InvalidState = -7,
};

// The layout every vest message shares, on every link and in both
// directions (multi-byte integers little-endian):
//
//   offset 0    identifier (MessageId)
//          1-2  sync word 0xDEAD, as the bytes 0xAD 0xDE
//          3    payload, its length fixed by the identifier
//          3+n  CRC-16 of bytes 0 to 2+n, low byte first
//
// There is no length field: the identifier tells the length.
class Framing {
public:
    static constexpr uint8_t kSync0 = 0xAD;
    static constexpr uint8_t kSync1 = 0xDE;
    static constexpr std::size_t kHeaderSize = 3;
    static constexpr std::size_t kRequestSize = 5;    // a request without payload
    static constexpr std::size_t kLongestAnswer = 105; // the version answer
    static constexpr std::size_t kVersionTextSize = 100;

    // Computes the CRC over the first length-2 bytes, stores it in the last
    // two (low byte first) and returns it. Lengths below 2 store nothing.
    static uint16_t storeCrc(uint8_t* message, std::size_t length);
    // Whether the last two bytes hold the CRC of the ones before them.
    static bool crcMatches(const uint8_t* message, std::size_t length);

    // A payload-less request with its CRC: 08 AD DE AC 24 for the serial number.
    static std::array<uint8_t, kRequestSize> request(MessageId identifier);
    // Any framed message: identifier, sync word, payload, CRC.
    static std::vector<uint8_t> frame(MessageId identifier, const std::vector<uint8_t>& payload);

    // The total length of a message the host accepts from the vest with this
    // identifier, or -1 for one it never accepts.
    static int answerLength(uint8_t identifier);
    // The total length of a message the vest accepts from the host, or -1.
    static int requestLength(uint8_t identifier);

    static uint32_t readU32(const uint8_t* bytes, std::size_t offset);
    static void writeU16(uint8_t* out, uint16_t value);
    static void writeU32(uint8_t* out, uint32_t value);
    // The version text of a version answer: bytes 3-102, up to the first zero.
    static std::string versionText(const uint8_t* answer);
    // The text of a device error code, carried by an error report or a
    // streaming status answer.
    static const char* deviceErrorText(int8_t code);
};
