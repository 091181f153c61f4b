// libFuzzer target: the emulated legacy firmware's play command decoder
// (request 0x01, 518 bytes), which reads whatever a host sends. The first
// input byte says how the rest is framed (a 518-byte command with the play
// identifier put in, the bytes as given padded to 518, or the bytes with
// their own length) and how many actuators the vest has. A command that
// decodes is then played by a fresh firmware for a few 10 ms blocks.
//
// Must hold: no crash, leak or undefined behaviour; a refused command comes
// with a reason; a decoded one has at most 20 keys in time order, a speed
// in 0.01..100 and every time in 0..86400 s; the firmware takes it into its
// first slot and renders blocks of numbers in -1..1.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/MessageId.h"
#include "tools/emulator/LegacyFirmware.h"
#include "tools/emulator/LegacyPlayCommand.h"

#include "FuzzCheck.h"

namespace {

using korvane::emulator::DecodedBlock;
using korvane::emulator::LegacyFirmware;
using korvane::emulator::LegacyPlayCommand;

class LegacyInput {
public:
    enum Mode : uint8_t { kPlay = 0, kAsGiven = 1, kOwnLength = 2 };
    static constexpr int kBlocks = 3;

    static void run(uint8_t control, const uint8_t* bytes, std::size_t size)
    {
        const auto mode = static_cast<Mode>((control & 0x03u) % 3);
        const unsigned actuators = (control >> 2u) % 33u;
        std::string reason;
        if (mode == kOwnLength) {
            checkDecoded(LegacyPlayCommand::decode(bytes, size, reason), reason);
            return;
        }
        std::array<uint8_t, LegacyPlayCommand::kSize> command{};
        std::memcpy(command.data(), bytes, std::min(size, command.size()));
        if (mode == kPlay)
            command[0] = static_cast<uint8_t>(MessageId::PlaySlot);
        const auto decoded = LegacyPlayCommand::decode(command.data(), command.size(), reason);
        checkDecoded(decoded, reason);
        if (decoded)
            play(command.data(), actuators);
    }

private:
    static bool isTime(float value) { return value >= 0.0f && value <= LegacyPlayCommand::kLongestTime; }

    static void checkDecoded(const std::optional<LegacyPlayCommand>& command, const std::string& reason)
    {
        if (!command) {
            FUZZ_CHECK(!reason.empty());
            return;
        }
        FUZZ_CHECK(command->keys.size() <= LegacyPlayCommand::kMaxKeys);
        FUZZ_CHECK(command->speed >= LegacyPlayCommand::kSlowest && command->speed <= LegacyPlayCommand::kFastest);
        for (const float time : {command->maxDuration, command->preDelay, command->postDelay, command->startOffset,
                                 command->startCrop, command->stopCrop})
            FUZZ_CHECK(isTime(time));
        for (std::size_t k = 0; k < command->keys.size(); ++k) {
            FUZZ_CHECK(isTime(command->keys[k].timestamp));
            FUZZ_CHECK(k == 0 || command->keys[k].timestamp >= command->keys[k - 1].timestamp);
        }
    }

    // A fresh firmware plays the command in its first slot for a few blocks.
    static void play(const uint8_t* command, unsigned actuators)
    {
        int blocks = 0;
        LegacyFirmware firmware(actuators, [&](const DecodedBlock& block, LegacyFirmware::Clock::time_point) {
            ++blocks;
            FUZZ_CHECK(block.samples.size() == actuators);
            for (const auto& row : block.samples) {
                FUZZ_CHECK(row.size() == LegacyFirmware::kBlockRows);
                for (const double sample : row)
                    FUZZ_CHECK(std::isfinite(sample) && sample >= -1.0 && sample <= 1.0);
            }
        });
        const LegacyFirmware::Clock::time_point start{};
        const auto answer = firmware.handle(command, LegacyPlayCommand::kSize, start);
        FUZZ_CHECK(answer.size() > 3 && answer[3] == 0);
        firmware.advance(start + kBlocks * LegacyFirmware::kBlockDuration);
        FUZZ_CHECK(blocks <= kBlocks);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    LegacyInput::run(data[0], data + 1, size - 1);
    return 0;
}
