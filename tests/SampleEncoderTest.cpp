/*
 * Tests the encoder that packs per-actuator sample buffers into the payload of a fixed-size stream
 * message, and the emulator decoder that reads such messages back. TestSource supplies chosen
 * samples and throws on any read outside them. fill hands that source to
 * SampleEncoder::fillPayload, and sentinel-filled buffers expose any byte written outside the
 * expected span. frame wraps a payload in header fields and a CRC, which gives the decoder tests a
 * whole message to read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "protocol/CompandingTables.h"
#include "protocol/Crc16.h"
#include "protocol/SampleEncoder.h"
#include "tools/emulator/StreamDecoder.h"

using korvane::emulator::StreamDecoder;

namespace {

constexpr uint8_t kSentinel = 0xA5;
// Payload start within a message. Every fill call writes at m.data() + kOffset, and frame writes
// its header fields in the bytes before it.
constexpr std::size_t kOffset = SampleEncoder::kPayloadOffset;

// A source whose samples the test chooses; reading a channel or a sample it
// does not have throws, so the encoder cannot quietly read past its buffers.
class TestSource {
public:
    // Calls value(channel, index) once per cell, so a lambda can make each entry distinct, as (64j
    // + i)/32768 does in the row-width test.
    TestSource(unsigned channels, std::size_t samples, const std::function<double(unsigned, unsigned)>& value)
        : m_samples(channels, std::vector<double>(samples))
    {
        for (unsigned j = 0; j < channels; ++j)
            for (unsigned i = 0; i < samples; ++i)
                m_samples[j][i] = value(j, i);
    }
    // One channel holding these samples.
    explicit TestSource(std::vector<double> samples) : m_samples{std::move(samples)} {}

    // The setters and compute do nothing, so buffer size and rate stay as constructed and the
    // reported rate is always 2000.
    unsigned get_channel_count() { return static_cast<unsigned>(m_samples.size()); }
    // Zero channels report zero samples instead of indexing an empty vector. The grid constructor
    // gives every channel the same length, so channel 0 speaks for all.
    std::size_t get_buffer_size() { return m_samples.empty() ? 0 : m_samples[0].size(); }
    void set_buffer_size(unsigned) {}
    double get_sample_rate() { return 2000.0; }
    void set_sample_rate(double) {}
    void compute() {}
    // at() throws std::out_of_range, so an encoder that reads past the channel or sample count
    // fails the test instead of reading stray memory.
    double get_sample(unsigned channel, unsigned index) { return m_samples.at(channel).at(index); }
    bool dummy_compute_allowed() const { return false; }

private:
    std::vector<std::vector<double>> m_samples;
};

// Encodes the source's buffer as the stream does.
std::size_t fill(uint8_t format, TestSource& source, unsigned actuators, uint8_t* payload)
{
    // The channel count is passed separately from actuators, so a source can be wider or narrower
    // than the vest. The return value is the number of payload bytes written.
    return SampleEncoder::fillPayload(
        format, source.get_buffer_size(), source.get_channel_count(), actuators,
        [&source](unsigned channel, unsigned index) { return source.get_sample(channel, index); }, payload);
}

TestSource constant(unsigned channels, std::size_t samples, double value)
{
    return TestSource(channels, samples, [value](unsigned, unsigned) { return value; });
}

// A message buffer with room to spare behind it, all sentinel bytes, so that
// any write past the payload shows.
using Buffer = std::array<uint8_t, SampleEncoder::kMessageSize + 64>;

Buffer sentinelBuffer()
{
    Buffer buffer;
    buffer.fill(kSentinel);
    return buffer;
}

// Index of the first byte from `from` on that is not the sentinel, or the size.
std::size_t firstTouched(const Buffer& buffer, std::size_t from)
{
    // Returns buffer.size() when every byte from `from` on still holds the sentinel, which the
    // tests read as "nothing written there".
    while (from < buffer.size() && buffer[from] == kSentinel)
        ++from;
    return from;
}

// Stores the CRC of the first 1010 bytes low byte first in the next two bytes, making the
// 1012-byte message the decoder checks. A message changed after sealing must be sealed again.
void seal(uint8_t* message)
{
    const uint16_t crc = crc16(message, 1010);
    message[1010] = static_cast<uint8_t>(crc & 0xFF);
    message[1011] = static_cast<uint8_t>(crc >> 8);
}

// A complete stream-data message as the host sends it.
Buffer frame(uint8_t format, uint32_t timestamp, TestSource& source, unsigned actuators)
{
    Buffer m = sentinelBuffer();
    m[0] = 0x96;
    m[1] = 0xAD;
    m[2] = 0xDE;
    m[3] = format;
    for (int b = 0; b < 4; ++b)
        m[4 + b] = static_cast<uint8_t>(timestamp >> (8 * b));
    // Truncated to 16 bits and stored low byte first, so 51 samples give bytes 51 and 0.
    const auto count = static_cast<uint16_t>(source.get_buffer_size());
    m[8] = static_cast<uint8_t>(count & 0xFF);
    m[9] = static_cast<uint8_t>(count >> 8);
    fill(format, source, actuators, m.data() + kOffset);
    // Sealed last, because the CRC covers the payload written just before.
    seal(m.data());
    return m;
}

int16_t entry16(const Buffer& m, std::size_t index)
{
    // Reads entry `index` as a little-endian 16-bit value, so bytes 0x41, 0x00 give 65. In a
    // 16-actuator payload, entry 16i + j is row i, actuator j.
    return static_cast<int16_t>(m[kOffset + 2 * index] | m[kOffset + 2 * index + 1] << 8);
}

} // namespace

// Each table maps a magnitude m to the largest code whose threshold m reaches. The cases probe
// edges from both sides: in the 8-bit table, m = 20 gives 19 and m = 21 gives 20, so code 20
// starts at 21.
TEST(SampleEncoder, CompandingTablesGiveTheLargestCodeWhoseThresholdIsReached)
{
    struct Case {
        const std::array<uint8_t, companding::kMagnitudeCount>& table;
        unsigned m;
        unsigned code;
    };
    const auto& t8 = companding::table_16_to_8;
    const auto& t4 = companding::table_16_to_4;
    const Case cases[] = {
        {t8, 0, 0},      {t8, 16, 16},    {t8, 19, 19},    {t8, 20, 19},    {t8, 21, 20},    {t8, 1054, 77},
        {t8, 1055, 78},  {t8, 29605, 126}, {t8, 29606, 127}, {t8, 32767, 127},
        // every 4-bit threshold, from both sides
        {t4, 0, 0},      {t4, 1, 1},      {t4, 7, 1},      {t4, 8, 2},      {t4, 34, 2},     {t4, 35, 3},
        {t4, 154, 3},    {t4, 155, 4},    {t4, 681, 4},    {t4, 682, 5},    {t4, 3008, 5},   {t4, 3009, 6},
        {t4, 13285, 6},  {t4, 13286, 7},  {t4, 16384, 7},  {t4, 32767, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.table[c.m], c.code) << (&c.table == &t8 ? "8-bit" : "4-bit") << " m = " << c.m;

    // Every magnitude lies between its code's threshold and the next one.
    auto consistent = [](const auto& table, const auto& thresholds) {
        // Covers every magnitude, not only the sampled ones. For code k, thresholds[k] must not
        // exceed m, and unless k is the top code, thresholds[k + 1] must exceed m. In the 4-bit
        // table, m = 34 gives code 2, whose edges the cases put at 8 and 35.
        for (std::size_t m = 0; m < table.size(); ++m) {
            const std::size_t k = table[m];
            if (thresholds[k] > m || (k + 1 < thresholds.size() && thresholds[k + 1] <= m))
                return testing::AssertionFailure() << "m = " << m << " gives code " << k;
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(consistent(t8, companding::kThresholds8));
    EXPECT_TRUE(consistent(t4, companding::kThresholds4));
}

// Codes 0 to 19 equal their magnitudes. Above that, each threshold is about 1.0703 times the one
// before, within 1 + 0.0002 t[k]. For code 20: 1.0703 × 19 = 20.34, and the actual 21 is off by
// 0.66, inside the 1.0038 allowed.
TEST(SampleEncoder, EightBitThresholdsAreLinearThenGrowByAbout1Point07)
{
    const auto& t = companding::kThresholds8;
    for (unsigned k = 0; k < 20; ++k)
        EXPECT_EQ(t[k], k);
    // Catches a dropped, repeated or mistyped entry of the hand-written list.
    for (unsigned k = 19; k + 1 < t.size(); ++k)
        EXPECT_NEAR(t[k + 1], 1.0703 * t[k], 1.0 + 2e-4 * t[k]) << "code " << k + 1;
    EXPECT_EQ(t[127], 29606);
}

// Limits are in microseconds, one per format, finest first. The cases fit 250000 × 2^f / actuators
// truncated, with f from 0 to 4. For 3 actuators, 83333.3 becomes 83333 and 166666.7 becomes
// 166666, and 0 actuators give zeros.
TEST(SampleEncoder, MaxEncodingDurationsAreTruncatedSinglePrecisionQuotients)
{
    struct Case {
        unsigned actuators;
        std::array<uint32_t, 5> limits;
    };
    const Case cases[] = {
        {20, {12500, 25000, 50000, 100000, 200000}},
        {16, {15625, 31250, 62500, 125000, 250000}},
        {3, {83333, 166666, 333333, 666666, 1333333}}, // truncated, not rounded
        {0, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleEncoder::maxEncodingDurations(c.actuators), c.limits) << c.actuators << " actuators";
}

TEST(SampleEncoder, RequestPicksTheFinestFormatThatFitsAndFillsThePayload)
{
    struct Case {
        uint32_t request;
        uint8_t format;
        float rate;
        uint32_t samples;
        bool exceeded;
        uint32_t duration;
        uint32_t streamed;
        std::size_t bytes;
    };
    // The finest format whose limit reaches the request wins. 12501 µs passes the 16-bit limit of
    // 12500 and takes format 14: 25 samples in 25 rows of 20 one-byte entries, 500 bytes. 10001 µs
    // at 2000 Hz yields 20 whole samples, so only 10000 µs stream. 60000 µs at 1000 Hz is 60
    // four-bit samples, two per byte, so 30 rows and 600 bytes. Requests past 200000 are clamped
    // and flagged.
    const Case cases[] = {
        {0, 15, 2000, 0, false, 0, 0, 0},
        {10000, 15, 2000, 20, false, 10000, 10000, 800},
        {10001, 15, 2000, 20, false, 10001, 10000, 800},
        {12500, 15, 2000, 25, false, 12500, 12500, 1000},
        {12501, 14, 2000, 25, false, 12501, 12500, 500},
        {25000, 14, 2000, 50, false, 25000, 25000, 1000},
        {25500, 13, 2000, 51, false, 25500, 25500, 520},
        {50000, 13, 2000, 100, false, 50000, 50000, 1000},
        {60000, 9, 1000, 60, false, 60000, 60000, 600},
        {100000, 9, 1000, 100, false, 100000, 100000, 1000},
        {100001, 5, 500, 50, false, 100001, 100000, 500},
        {200000, 5, 500, 100, false, 200000, 200000, 1000},
        {300000, 5, 500, 100, true, 200000, 200000, 1000},
        {0xFFFFFFFF, 5, 500, 100, true, 200000, 200000, 1000},
    };
    const auto limits = SampleEncoder::maxEncodingDurations(20);
    for (const auto& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + " us");
        const auto choice = SampleEncoder::choose(c.request, limits);
        EXPECT_EQ(choice.formatByte, c.format);
        EXPECT_EQ(choice.rate, c.rate);
        EXPECT_EQ(choice.sampleCount, c.samples);
        EXPECT_EQ(choice.exceeded, c.exceeded);
        EXPECT_EQ(choice.duration, c.duration);
        EXPECT_EQ(SampleEncoder::streamedDuration(choice.sampleCount, choice.rate), c.streamed);

        auto source = constant(20, choice.sampleCount, 0.25);
        Buffer m = sentinelBuffer();
        EXPECT_EQ(fill(choice.formatByte, source, 20, m.data() + kOffset), c.bytes);
        // An empty payload must leave every byte alone. Otherwise the first payload byte must be
        // written.
        EXPECT_EQ(firstTouched(m, kOffset), c.bytes == 0 ? m.size() : kOffset) << "payload not written from its start";
        EXPECT_EQ(firstTouched(m, kOffset + c.bytes), m.size()) << "wrote past the encoded rows";
    }
}

TEST(SampleEncoder, SamplesAreQuantisedRoundedAndSaturatedPerEncoding)
{
    struct Case {
        uint8_t format;
        std::vector<double> samples; // of one actuator
        std::vector<uint8_t> bytes;
    };
    // One step of the 16-bit code. The 16-bit cases round to nearest with ties to even: 0.5 step
    // gives 0, 1.5 gives 2, -2.5 gives -2 (0xFE 0xFF) and 32766.5 gives 32766. Values at or beyond
    // ±1 saturate to 32767 and -32768, and NaN encodes as 0.
    const double lsb = 1.0 / 32768;
    // 8-bit: 0.00061 is 19.99 steps, so m = 20, which still gives code 19 because code 20 needs
    // 21; its negative is 0xED. 15.49 steps gives m = 15 and 15.5 gives 16. 4-bit: ±0.5 is m =
    // 16384, codes 7 and -7, packed as 0x79. -8 steps gives code -2 (0xE) and 35 gives code 3, so
    // 0xE3. 0.25 is m = 8192, code 6, so 0x60.
    const Case cases[] = {
        // 16-bit linear: little-endian, nearest with ties to even, saturated.
        {15, {1.0, -1.0}, {0xFF, 0x7F, 0x00, 0x80}},
        {15, {1.5, -1.5}, {0xFF, 0x7F, 0x00, 0x80}},
        {15, {0.5 * lsb, 1.5 * lsb, -2.5 * lsb}, {0x00, 0x00, 0x02, 0x00, 0xFE, 0xFF}},
        {15, {32766.5 * lsb, -32767.5 * lsb}, {0xFE, 0x7F, 0x00, 0x80}},
        {15, {std::numeric_limits<double>::quiet_NaN()}, {0x00, 0x00}},
        // 8-bit companded: m = |32768 s| + 0.5 truncated, negative codes in two's complement.
        {14, {1.0, -1.0, 2.0}, {0x7F, 0x81, 0x7F}},
        {14, {0.0005, 0.00061, -0.00061}, {16, 19, 0xED}},
        {14, {15.49 * lsb, 15.5 * lsb, -0.4 * lsb}, {15, 16, 0x00}},
        {14, {29605.4 * lsb, 29605.5 * lsb}, {126, 127}},
        // 4-bit companded: two samples per byte, the earlier in the high nibble.
        {13, {0.5, -0.5}, {0x79}},
        {13, {1.0, -1.0}, {0x79}},
        {13, {0.0, 1 * lsb}, {0x01}},
        {13, {-8 * lsb, 35 * lsb}, {0xE3}},
        {13, {7.4 * lsb, -34.6 * lsb}, {0x1D}},
        {5, {0.25}, {0x60}}, // odd count: low nibble 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", first sample " + std::to_string(c.samples[0]));
        // One channel and one actuator, so the payload is exactly these samples in order.
        TestSource source(c.samples);
        Buffer m = sentinelBuffer();
        ASSERT_EQ(fill(c.format, source, 1, m.data() + kOffset), c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(m.begin() + kOffset, m.begin() + kOffset + c.bytes.size()), c.bytes);
    }
}

TEST(SampleEncoder, OddFourBitCountLeavesTheLastLowNibbleZero)
{
    // 25500 us at 2000 Hz: 51 samples in 26 rows; sample 50 alone in the last.
    const auto choice = SampleEncoder::choose(25500, SampleEncoder::maxEncodingDurations(20));
    ASSERT_EQ(choice.formatByte, SampleEncoder::kFormat4Bit2000Hz);
    ASSERT_EQ(choice.sampleCount, 51u);
    // Sample i of every actuator is 0.5 (code 7) when even, -0.5 (code -7) when odd.
    TestSource source(20, 51, [](unsigned, unsigned i) { return i % 2 == 0 ? 0.5 : -0.5; });
    Buffer m = sentinelBuffer();
    // 51 samples make 26 rows of one byte per actuator: 26 × 20 = 520.
    ASSERT_EQ(fill(choice.formatByte, source, 20, m.data() + kOffset), 520u);
    for (unsigned j = 0; j < 20; ++j) {
        // Row r starts 20r bytes into the payload. Row 24 packs samples 48 and 49; row 25 holds
        // only sample 50, and its low nibble is left 0.
        EXPECT_EQ(m[kOffset + 24 * 20 + j], 0x79) << "row 24, actuator " << j;
        EXPECT_EQ(m[kOffset + 25 * 20 + j], 0x70) << "row 25, actuator " << j;
    }
}

TEST(SampleEncoder, RowsAreAsWideAsTheVestHasActuators)
{
    // A 16-actuator vest fed by a 20-channel source: channels 16-19 are not sent.
    TestSource wide(20, 3, [](unsigned j, unsigned i) { return (64.0 * j + i) / 32768; });
    Buffer m = sentinelBuffer();
    ASSERT_EQ(fill(SampleEncoder::kFormat16Bit, wide, 16, m.data() + kOffset), 3u * 32);
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 16; ++j)
            EXPECT_EQ(entry16(m, 16 * i + j), static_cast<int16_t>(64 * j + i)) << "row " << i << ", actuator " << j;

    // A 12-channel source on a 20-actuator vest: actuators 12-19 get silence.
    auto narrow = constant(12, 2, 1.0);
    for (uint8_t format : {SampleEncoder::kFormat16Bit, SampleEncoder::kFormat8Bit, SampleEncoder::kFormat4Bit2000Hz}) {
        SCOPED_TRACE("format " + std::to_string(format));
        m = sentinelBuffer();
        const std::size_t bytes = fill(format, narrow, 20, m.data() + kOffset);
        // Two bytes per entry for 16-bit, one otherwise. A 4-bit byte holds two samples of the
        // same actuator.
        const std::size_t entryBytes = format == SampleEncoder::kFormat16Bit ? 2 : 1;
        const std::size_t rowBytes = 20 * entryBytes;
        ASSERT_EQ(bytes % rowBytes, 0u);
        // Stops an empty payload from passing the loop below without any check.
        ASSERT_GT(bytes, 0u);
        for (std::size_t at = 0; at < bytes; ++at) {
            // The position within the row, divided by the entry width, gives the actuator. 16-bit
            // byte 50 is 10 bytes into its 40-byte row, so it belongs to actuator 5.
            const std::size_t actuator = at % rowBytes / entryBytes;
            if (actuator < 12)
                EXPECT_NE(m[kOffset + at], 0) << "byte " << at;
            else
                EXPECT_EQ(m[kOffset + at], 0) << "byte " << at;
        }
    }
}

TEST(SampleEncoder, NeverWritesPastThePayload)
{
    // 16 actuators do not divide 1000: the top 4-bit request gives 125
    // samples, one more than 62 rows of 16 bytes hold.
    const auto limits16 = SampleEncoder::maxEncodingDurations(16);
    const auto choice = SampleEncoder::choose(62500, limits16);
    EXPECT_EQ(choice.formatByte, SampleEncoder::kFormat4Bit2000Hz);
    EXPECT_EQ(choice.sampleCount, 125u);
    // Rows take one byte per actuator, and a 4-bit byte holds two samples. 1000 / 16 = 62 whole
    // rows, so 124 samples fit. The payload holds 1000 bytes, as the cases below show: 500
    // two-byte entries fit and 501 do not.
    EXPECT_EQ(SampleEncoder::sampleCapacity(choice.formatByte, 16), 124u);

    struct Case {
        uint8_t format;
        unsigned actuators;
        std::size_t samples;
        std::size_t bytes;
    };
    // A row that does not fit whole is not written, so 1001 8-bit samples at 20 actuators stop at
    // 50 rows. The source has only 20 channels, so the wide cases also show that extra actuators
    // are encoded without reading a channel, since such a read would throw.
    const Case cases[] = {
        {13, 16, 125, 992},  {15, 20, 1000, 1000}, {14, 20, 1001, 1000}, {9, 20, 5000, 1000},
        {15, 501, 1, 0},     {14, 1001, 1, 0},      {15, 0, 10, 0},       {12, 20, 10, 0}, // encoding 0 is none
        {15, 500, 1, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", " + std::to_string(c.actuators) + " actuators, " +
                     std::to_string(c.samples) + " samples");
        auto source = constant(20, c.samples, -0.75);
        Buffer m = sentinelBuffer();
        EXPECT_EQ(fill(c.format, source, c.actuators, m.data() + kOffset), c.bytes);
        EXPECT_EQ(firstTouched(m, kOffset + c.bytes), m.size());
    }
}

TEST(SampleEncoder, RoundTripThroughTheVestDecoderStaysWithinQuantisation)
{
    // Sample values are exact floats, so the encoder's single precision does
    // not blur the comparison; the sweep runs past full scale on both sides.
    auto value = [](unsigned j, unsigned i) {
        const double phase = 0.37 * i + 1.3 * j;
        // The float round trip makes each value exact in single precision. The 1.05 amplitude
        // pushes some samples past ±1, into saturation.
        return static_cast<double>(static_cast<float>(1.05 * std::sin(phase) * std::cos(0.11 * phase)));
    };
    // Covers every format: 10000 µs is 16-bit, 20000 is 8-bit, 25500 is 4-bit with an odd count,
    // 40000 is 4-bit at 2000 Hz, 80000 is format 9 at 1000 Hz and 160000 is format 5 at 500 Hz.
    for (uint32_t request : {10000u, 20000u, 25500u, 40000u, 80000u, 160000u}) {
        const auto choice = SampleEncoder::choose(request, SampleEncoder::maxEncodingDurations(20));
        SCOPED_TRACE("request " + std::to_string(request) + " us, format " + std::to_string(choice.formatByte));
        TestSource source(20, choice.sampleCount, value);
        const Buffer m = frame(choice.formatByte, 0xCAFE0000 + request, source, 20);

        std::string error;
        // Only kMessageSize bytes are handed over. On refusal, decode returns a false value and
        // writes its reason into error.
        const auto decoded = StreamDecoder::decode(m.data(), SampleEncoder::kMessageSize, 20, error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->formatByte, choice.formatByte);
        EXPECT_EQ(decoded->sampleRate, static_cast<unsigned>(choice.rate));
        EXPECT_EQ(decoded->timestamp, 0xCAFE0000 + request);
        ASSERT_EQ(decoded->sampleCount, choice.sampleCount);
        ASSERT_EQ(decoded->samples.size(), 20u);
        for (unsigned j = 0; j < 20; ++j) {
            ASSERT_EQ(decoded->samples[j].size(), choice.sampleCount);
            for (unsigned i = 0; i < choice.sampleCount; ++i) {
                // There is no fixed tolerance: the check asks which source values encode to the
                // decoded value and requires the original to be among them.
                const auto interval = StreamDecoder::sourceInterval(choice.formatByte, decoded->samples[j][i]);
                ASSERT_TRUE(interval) << "decoded " << decoded->samples[j][i];
                EXPECT_TRUE(interval->contains(value(j, i)))
                    << "actuator " << j << " sample " << i << ": " << value(j, i) << " decoded as "
                    << decoded->samples[j][i] << ", whose sources are " << interval->low << " to " << interval->high;
            }
        }
    }
}

TEST(StreamDecoder, SourceIntervalIsOneQuantisationStep)
{
    struct Case {
        uint8_t format;
        double decoded;
        double low, high; // in units of 1/32768
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Units are steps of 1/32768. A 16-bit code c covers c ± 0.5, open above at the top code and
    // open below at -32768, because saturation sends everything beyond there. 4-bit code 1 spans m
    // = 1 to 7, hence 0.5 to 7.5. The 4-bit bottom code decodes to -13286 and is open below.
    const Case cases[] = {
        {15, 0.0, -0.5, 0.5},
        {15, 100.0 / 32768, 99.5, 100.5},
        {15, 32767.0 / 32768, 32766.5, inf},
        {15, -1.0, -inf, -32767.5},
        {14, 0.0, -0.5, 0.5},
        {14, 16.0 / 32768, 15.5, 16.5},
        {14, -21.0 / 32768, -21.5, -20.5},
        {14, 29606.0 / 32768, 29605.5, inf},
        {9, 1.0 / 32768, 0.5, 7.5},
        {5, -13286.0 / 32768, -inf, -13285.5},
    };
    for (const auto& c : cases) {
        const auto interval = StreamDecoder::sourceInterval(c.format, c.decoded);
        ASSERT_TRUE(interval) << "format " << int(c.format) << ", decoded " << c.decoded;
        // Multiplying by 32768, a power of two, is exact, which allows exact comparisons.
        EXPECT_EQ(interval->low * 32768, c.low) << "format " << int(c.format) << ", decoded " << c.decoded;
        EXPECT_EQ(interval->high * 32768, c.high) << "format " << int(c.format) << ", decoded " << c.decoded;
    }
    // A sample a hair above an edge that the host's rounding to float puts
    // on the edge, where ties go to even: sent as 32400, and judged so.
    const double hair = std::nextafter(32400.5 / 32768, 1.0);
    ASSERT_EQ(static_cast<float>(hair), static_cast<float>(32400.5 / 32768));
    EXPECT_EQ(SampleEncoder::linear16(hair), 32400);
    EXPECT_TRUE(StreamDecoder::sourceInterval(15, 32400.0 / 32768)->contains(hair));
    EXPECT_FALSE(StreamDecoder::sourceInterval(15, 32400.0 / 32768)->contains(32400.51 / 32768));
    // Values that no code decodes to, and unknown formats.
    EXPECT_FALSE(StreamDecoder::sourceInterval(15, 0.3));
    EXPECT_FALSE(StreamDecoder::sourceInterval(14, 20.0 / 32768));
    EXPECT_FALSE(StreamDecoder::sourceInterval(13, 16.0 / 32768));
    EXPECT_FALSE(StreamDecoder::sourceInterval(12, 0.0));
}

TEST(StreamDecoder, RefusesMalformedMessagesWithAReason)
{
    struct Case {
        const char* what;
        uint8_t format;
        std::size_t samples;
        unsigned actuators;
        std::function<void(Buffer&)> spoil; // resealed afterwards unless it breaks the CRC itself
        bool reseal;
        std::size_t length;
        const char* reason;
    };
    // none leaves the message as built, so the no-actuators case is refused only because of the
    // count passed to decode.
    auto none = [](Buffer&) {};
    // The short and long cases miss 1012 by one byte, and the spare tail keeps a 1013-byte read
    // inside the buffer. Every spoil except the bad CRC is resealed, so the decoder gets past its
    // CRC check to the fault under test. Twenty-six 16-bit samples at 20 actuators need 26 × 40 =
    // 1040 bytes. 125 four-bit samples at 16 actuators need 63 rows of 16, which is 1008.
    const Case cases[] = {
        {"short", 14, 10, 20, none, false, 1011, "1011 bytes"},
        {"long", 14, 10, 20, none, false, 1013, "1013 bytes"},
        {"bad CRC", 14, 10, 20, [](Buffer& m) { m[500] ^= 1; }, false, 1012, "CRC"},
        {"identifier", 14, 10, 20, [](Buffer& m) { m[0] = 0x95; }, true, 1012, "identifier 0x95"},
        {"sync", 14, 10, 20, [](Buffer& m) { m[2] = 0xDF; }, true, 1012, "sync"},
        {"format 12", 14, 10, 20, [](Buffer& m) { m[3] = 12; }, true, 1012, "unknown format byte 12"},
        {"format 31", 14, 10, 20, [](Buffer& m) { m[3] = 31; }, true, 1012, "unknown format byte 31"},
        {"16-bit count", 15, 25, 20, [](Buffer& m) { m[8] = 26; }, true, 1012, "need 1040 bytes"},
        {"4-bit count", 13, 124, 16, [](Buffer& m) { m[8] = 125; }, true, 1012, "need 1008 bytes"},
        {"no actuators", 14, 0, 0, none, true, 1012, "without actuators"},
        {"8-bit 0x80", 14, 10, 20, [](Buffer& m) { m[kOffset + 45] = 0x80; }, true, 1012, "0x80"},
        {"4-bit 0x8", 13, 10, 20, [](Buffer& m) { m[kOffset + 41] = 0x18; }, true, 1012, "0x8 is no valid code"},
        {"padding", 13, 9, 20, [](Buffer& m) { m[kOffset + 4 * 20 + 3] = 0x31; }, true, 1012, "padding nibble"},
    };
    // The last three cases corrupt codes. 0x80 is -128, outside the ±127 range the 8-bit encoding
    // uses. 0x18 puts -8 in a low nibble, outside the 4-bit ±7. Nine samples fill 5 rows, so the
    // low nibbles of row 4 are padding, and 0x31 makes actuator 3's nonzero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = constant(20, c.samples, 0.1);
        Buffer m = frame(c.format, 1234, source, c.actuators);
        std::string error;
        // The intact message is decoded first, with 20 actuators where the case has none. A later
        // refusal can then come only from the spoil.
        ASSERT_TRUE(StreamDecoder::decode(m.data(), SampleEncoder::kMessageSize, c.actuators == 0 ? 20 : c.actuators,
                                          error))
            << "the unspoilt message must decode: " << error;
        c.spoil(m);
        if (c.reseal)
            seal(m.data());
        EXPECT_FALSE(StreamDecoder::decode(m.data(), c.length, c.actuators, error));
        // The error text must name the specific reason, not merely report a failure.
        EXPECT_NE(error.find(c.reason), std::string::npos) << "reason given: " << error;
    }
}
