// libFuzzer target: the emulated vest's decoder of stream-data messages
// (0x96), which reads datagrams from anyone on the network. The first input
// byte is the vest's actuator count, the second how the rest is framed: a
// 1012-byte message with the identifier, sync word and CRC put right (so
// that the payload checks are reached), with the CRC only put right, as
// given (padded to 1012 bytes), or with its own length.
//
// Must hold: no crash, leak or undefined behaviour; a refused message comes
// with a reason; a decoded one has a known format and rate, one row of
// sampleCount samples per actuator fitting the payload, and every sample is
// in -1..1 and has a source interval of its format that holds it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"
#include "tools/emulator/StreamDecoder.h"

#include "FuzzCheck.h"

namespace {

using korvane::emulator::StreamData;
using korvane::emulator::StreamDecoder;

class StreamInput {
public:
    enum Mode : uint8_t { kWhole = 0, kCrcOnly = 1, kAsGiven = 2, kOwnLength = 3 };

    // Decodes bytes framed as the mode says, and checks the outcome.
    static void run(unsigned actuators, uint8_t mode, const uint8_t* bytes, std::size_t size)
    {
        std::string error;
        if (mode == kOwnLength) {
            const auto data = StreamDecoder::decode(bytes, size, actuators, error);
            check(data, error, actuators);
            return;
        }
        std::array<uint8_t, StreamDecoder::kMessageSize> message{};
        std::memcpy(message.data(), bytes, std::min(size, message.size()));
        if (mode == kWhole) {
            message[0] = static_cast<uint8_t>(MessageId::StreamData);
            message[1] = Framing::kSync0;
            message[2] = Framing::kSync1;
        }
        if (mode != kAsGiven)
            Framing::storeCrc(message.data(), message.size());
        const auto data = StreamDecoder::decode(message.data(), message.size(), actuators, error);
        check(data, error, actuators);
    }

private:
    static void check(const std::optional<StreamData>& data, const std::string& error, unsigned actuators)
    {
        if (!data) {
            FUZZ_CHECK(!error.empty());
            return;
        }
        FUZZ_CHECK(error.empty());
        FUZZ_CHECK(data->sampleRate == 2000 || data->sampleRate == 1000 || data->sampleRate == 500);
        FUZZ_CHECK(data->samples.size() == actuators);
        // Bytes per sample: 2 at 16 bits, 1 at 8 bits, a half at 4 bits.
        const unsigned encoding = data->formatByte & 0x03u;
        const std::size_t n = data->sampleCount;
        const std::size_t bytes = encoding == 3 ? 2 * n : encoding == 2 ? n : (n + 1) / 2;
        FUZZ_CHECK(bytes * actuators <= StreamDecoder::kPayloadSize);
        for (const auto& row : data->samples) {
            FUZZ_CHECK(row.size() == n);
            for (const double sample : row) {
                FUZZ_CHECK(sample >= -1.0 && sample <= 1.0);
                const auto source = StreamDecoder::sourceInterval(data->formatByte, sample);
                FUZZ_CHECK(source && source->contains(sample));
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    StreamInput::run(data[0], data[1] & 0x03u, data + 2, size - 2);
    return 0;
}
