/*
 * Turns the bytes of one play request into a LegacyPlayCommand. A cursor reads the header fields
 * in wire order through two lambdas, one for bytes and one for little-endian floats, and then
 * checks the key count, the speed and the six times. The keys are read and checked one by one
 * after that. The first check that fails writes a readable reason and returns nothing.
 */
#include "tools/emulator/LegacyPlayCommand.h"

#include <algorithm>
#include <bit>
#include <sstream>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"

namespace korvane::emulator {

namespace {

constexpr std::size_t kFields = 3;                 // after the identifier and the sync word
// 3 + 5 bytes + 7 floats of 4 bytes = 36, where the first key starts.
constexpr std::size_t kKeys = kFields + 5 + 7 * 4; // after five bytes and seven floats
constexpr std::size_t kCrc = 516;                  // where the keys end at the most
// 36 + 20 keys × 24 bytes = 516, leaving the last two of the 518 bytes after the keys.
static_assert(kKeys + LegacyPlayCommand::kMaxKeys * LegacyPlayCommand::kKeySize == kCrc);
constexpr uint8_t kMutedFlag = 0x01;
constexpr uint8_t kSpatialRepeatFlag = 0x02;

// Default stream formatting, six significant digits, used only in reasons.
std::string text(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A number of seconds the firmware can wait for; NaN fails too.
bool isTime(float value)
{
    // Written as two comparisons so that NaN, which fails both, is refused.
    return value >= 0.0f && value <= LegacyPlayCommand::kLongestTime;
}

std::string notATime(const std::string& what, float value)
{
    return what + " " + text(value) + " is not a time in 0.." + text(LegacyPlayCommand::kLongestTime) + " s";
}

} // namespace

std::optional<LegacyPlayCommand> LegacyPlayCommand::decode(const uint8_t* data, std::size_t length,
                                                           std::string& reason)
{
    // Checking the length first keeps every read below in bounds.
    if (data == nullptr || length != kSize) {
        reason = "a play command is " + std::to_string(kSize) + " bytes, not " + std::to_string(length);
        return std::nullopt;
    }
    if (!is(data[0], MessageId::PlaySlot)) {
        reason = "not a play command: identifier " + std::to_string(data[0]);
        return std::nullopt;
    }

    // The fields in their order. Every read stays below kCrc: the length is
    // kSize and at most kMaxKeys keys are read.
    std::size_t at = kFields;
    const auto byte = [&] { return data[at++]; };
    const auto number = [&] {
        const float value = std::bit_cast<float>(Framing::readU32(data, at));
        at += 4;
        return value;
    };
    LegacyPlayCommand command;
    command.signal = byte();
    command.volume = byte();
    command.repeatCount = byte();
    const uint8_t flags = byte();
    command.muted = (flags & kMutedFlag) != 0;
    command.spatialRepeat = (flags & kSpatialRepeatFlag) != 0;
    // Read with the header but checked only after it, since the header reads stay within the fixed
    // 36 bytes.
    const std::size_t keyCount = byte();
    command.maxDuration = number();
    command.preDelay = number();
    command.postDelay = number();
    command.speed = number();
    command.startOffset = number();
    command.startCrop = number();
    command.stopCrop = number();

    // Refused before any key is read: 21 keys would run past byte 516.
    if (keyCount > kMaxKeys) {
        reason = std::to_string(keyCount) + " keys where at most " + std::to_string(kMaxKeys) + " fit";
        return std::nullopt;
    }
    // The negated range also refuses a NaN speed.
    if (!(command.speed >= kSlowest && command.speed <= kFastest)) {
        reason = "speed " + text(command.speed) + " is outside " + text(kSlowest) + ".." + text(kFastest);
        return std::nullopt;
    }
    // Speed is not a time; the other six floats must each lie in 0..86400 s.
    const std::pair<const char*, float> times[] = {
        {"max duration", command.maxDuration}, {"pre-delay", command.preDelay},
        {"post-delay", command.postDelay},     {"start offset", command.startOffset},
        {"start crop", command.startCrop},     {"stop crop", command.stopCrop},
    };
    for (const auto& [what, value] : times) {
        if (!isTime(value)) {
            reason = notATime(what, value);
            return std::nullopt;
        }
    }

    command.keys.resize(keyCount);
    for (std::size_t k = 0; k < keyCount; ++k) {
        Key& key = command.keys[k];
        key.timestamp = number();
        // The 4-byte time stamp and 20 intensity bytes make the 24 bytes of a key.
        std::copy_n(data + at, kActuators, key.intensities.begin());
        at += kActuators;
        const std::string name = "key " + std::to_string(k) + " time stamp";
        if (!isTime(key.timestamp)) {
            reason = notATime(name, key.timestamp);
            return std::nullopt;
        }
        // Equal time stamps pass; only one earlier than the key before it is refused.
        if (k > 0 && key.timestamp < command.keys[k - 1].timestamp) {
            reason = name + " " + text(key.timestamp) + " comes before the previous key's " +
                     text(command.keys[k - 1].timestamp);
            return std::nullopt;
        }
    }
    return command;
}

} // namespace korvane::emulator
