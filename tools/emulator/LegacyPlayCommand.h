#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::emulator {

// One play command (request 0x01, 518 bytes) as the legacy firmware reads it:
//   3 signal index, 4 volume, 5 repeat count, 6 flags (bit 0 muted, bit 1
//   spatial repeat), 7 key count n, 8 max duration, 12 pre-delay,
//   16 post-delay, 20 speed, 24 start offset, 28 start crop, 32 stop crop,
//   36 the n keys of 24 bytes (time stamp, then one intensity per actuator).
// Multi-byte values are little-endian, floats IEEE-754 single precision.
struct LegacyPlayCommand {
    static constexpr std::size_t kSize = 518;
    static constexpr std::size_t kMaxKeys = 20;
    static constexpr std::size_t kActuators = 20;
    static constexpr std::size_t kKeySize = 24;
    // Accepted ranges: any time (seconds) up to a day, speeds the host can send.
    static constexpr float kLongestTime = 86400.0f;
    static constexpr float kSlowest = 0.01f;
    static constexpr float kFastest = 100.0f;

    struct Key {
        float timestamp = 0.0f; // seconds of signal time since the sample's start
        std::array<uint8_t, kActuators> intensities{}; // per actuator, 255 is full scale
    };

    uint8_t signal = 0;      // index in the built-in library; beyond it the slot plays silence
    uint8_t volume = 0;      // percent: 100 plays the signal as recorded
    uint8_t repeatCount = 0; // plays of the signal; 0 repeats without end
    bool muted = false;
    bool spatialRepeat = false; // the keys start over after the last one; else the last holds
    float maxDuration = 0.0f;   // seconds from the start, delays included; 0 for no limit
    float preDelay = 0.0f;      // silence before each play
    float postDelay = 0.0f;     // silence after each play
    float speed = 1.0f;         // of the whole sample: signal, delays, keys and window
    float startOffset = 0.0f;   // seconds into the sample where it starts
    float startCrop = 0.0f;     // seconds into the signal where each play starts
    float stopCrop = 0.0f;      // seconds into the signal where each play stops; 0 for its end
    std::vector<Key> keys;      // in time order, at most kMaxKeys

    // Reads the bytes of one play command. Nothing, with the reason, when
    // they are not one (length, identifier) or carry parameters the firmware
    // refuses: more keys than fit, key time stamps that go back, a speed
    // outside kSlowest..kFastest, a time that is not a number in
    // 0..kLongestTime. The sync word and CRC are the framing's to check.
    // Safe on any bytes.
    static std::optional<LegacyPlayCommand> decode(const uint8_t* data, std::size_t length, std::string& reason);
};

} // namespace korvane::emulator
