#pragma once

#include <cstdint>

// Byte 0 of every vest message. The host's requests are below 0x80 and the
// vest answers each with the request's identifier plus 0x80 (answerTo); the
// vest also sends a few messages unasked.
enum class MessageId : uint8_t {
    PlaySlot = 0x01,       // play a pattern in a slot (legacy firmware, 518-byte request)
    StopSlot = 0x02,       // stop a slot (legacy, 10-byte request)
    ResumeAll = 0x03,      // legacy
    StopAll = 0x04,        // legacy
    PauseAll = 0x05,       // legacy
    MuteSlots = 0x06,      // set the slots' mute mask (legacy, 8-byte request)
    SlotStatus = 0x07,     // legacy
    SerialNumber = 0x08,   // answer bytes 3-6: the serial number
    Version = 0x09,        // answer bytes 3-102: the version text
    DeviceType = 0x0A,     // answer bytes 3-6: the device type value
    Ping = 0x0B,
    Reserved0C = 0x0C,     // never sent by the host; only its answer length is known
    Reserved0D = 0x0D,
    Reserved0E = 0x0E,
    Reserved0F = 0x0F,
    Discovery = 0x10,      // WiFi: broadcast to find vests
    Bind = 0x11,           // WiFi: claim the vest before any other exchange
    Release = 0x12,        // WiFi: give the vest back
    StreamStatus = 0x13,   // answer byte 3: device error code, byte 4: actuator count
    StreamStart = 0x14,
    StreamStop = 0x15,     // from the host, or from the vest (5 bytes) which the host answers
    DataRequest = 0x16,    // from the vest: a time stamp and a duration of signal wanted
    StreamStopAnswer = 0x95, // from the host: its answer to the vest's own stop request
    StreamData = 0x96,     // from the host: the samples of one data request
    SlotStatusReport = 0xA0, // from the vest, unasked (legacy)
    ErrorReport = 0xFF,    // from the vest: byte 3 is a device error code
};

inline constexpr uint8_t kAnswerFlag = 0x80;

constexpr uint8_t toByte(MessageId id)
{
    return static_cast<uint8_t>(id);
}

// The identifier of the vest's answer to a request.
constexpr MessageId answerTo(MessageId request)
{
    return static_cast<MessageId>(toByte(request) | kAnswerFlag);
}

// Whether a received identifier byte is this message.
constexpr bool is(uint8_t identifier, MessageId id)
{
    return identifier == toByte(id);
}
