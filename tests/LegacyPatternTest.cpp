/*
 * Tests the host's legacy Pattern model: parsing a JSON pattern document and encoding a sample as
 * the 518-byte play command. JSON helpers build documents with one track by default. fill runs
 * fillDataVector into a pre-filled buffer so untouched bytes stay visible. Expected builds the
 * exact byte image, low byte first, for whole-command checks, while actuator and keyTimes read
 * single columns of the keys. Other tests cover key merging, clamping, boosts, effect transforms
 * and mirrors, and fallback binding.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "legacy/Pattern.h"
#include "support/LogCapture.h"

using nlohmann::json;

namespace {

json weightsKey(double timestamp, std::vector<double> weights)
{
    // A spatial key frame; weights may be shorter than 20, and the missing ones count as zero.
    return {{"timestamp", timestamp}, {"weights", weights}};
}

json volumeKey(double timestamp, double volume)
{
    return {{"timestamp", timestamp}, {"volume", volume}};
}

json sphere(std::array<double, 3> position, double amplitude, double scale = 0.05)
{
    // A sphere of the given radius per axis with an identity quaternion, so only position, size
    // and amplitude matter.
    return {{"position", position},
            {"orientation", {1, 0, 0, 0}},
            {"scale", {scale, scale, scale}},
            {"amplitude", amplitude}};
}

json sample(json spatial, json volumes = json::array(), double timestamp = 0.0, double maxDuration = 0.0)
{
    // Repeat count 1, speed 1, signal 7 and no delays or crops: the baseline the command tests
    // compare against.
    return {{"timestamp", timestamp},  {"maxDuration", maxDuration}, {"preDelay", 0},      {"postDelay", 0},
            {"repeatCount", 1},        {"repeatSpat", false},        {"signalIndex", 7},   {"speed", 1},
            {"startCrop", 0},          {"stopCrop", 0},              {"spatKeyframes", spatial},
            {"volumeKeyframes", volumes}};
}

json document(std::vector<json> samples, double trackVolume = 100, double patternBoost = 0)
{
    // Duration 1; the boost is written as a double so the tests can check its truncation.
    return {{"duration", 1},
            {"patternBoost", patternBoost},
            {"tracks", json::array({{{"volume", trackVolume}, {"samples", samples}}})}};
}

std::shared_ptr<Pattern> load(const json& doc)
{
    // Starts non-zero so a make that never sets error fails the check below.
    int error = 1;
    auto pattern = Pattern::make(doc.dump(), error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(pattern);
    return pattern;
}

std::uint32_t bitsOf(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

float floatAt(const unsigned char* bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    // Bytes 3 down to 0 are shifted in, so byte 0 ends lowest, matching the low-byte-first layout.
    for (int b = 3; b >= 0; --b)
        v = (v << 8) | bytes[offset + static_cast<std::size_t>(b)];
    return std::bit_cast<float>(v);
}

// The header fields of a play command, in their order.
struct Header {
    int signalIndex = 0;
    int volume = 0;
    int repeatCount = 0;
    int flags = 0;
    int keys = 0;
    float maxDuration = 0.0f;
    float preDelay = 0.0f;
    float postDelay = 0.0f;
    float speed = 0.0f;
    float offset = 0.0f;
    float startCrop = 0.0f;
    float stopCrop = 0.0f;
};

// The expected command, written byte by byte, low byte first.
struct Expected {
    // 36 bytes of header, 20 keys of 24 bytes, and two final bytes.
    std::array<unsigned char, 518> bytes;

    Expected(unsigned char fill, const Header& h)
    {
        // Bytes the command should not write keep the fill, matching fill's prefill.
        bytes.fill(fill);
        // Identifier 0x01 and the 0xAD 0xDE marker, then the five byte fields at 3 to 7.
        const int head[] = {0x01, 0xAD, 0xDE, h.signalIndex, h.volume, h.repeatCount, h.flags, h.keys};
        for (std::size_t i = 0; i < 8; ++i)
            byte(i, static_cast<unsigned char>(head[i]));
        const float fields[] = {h.maxDuration, h.preDelay, h.postDelay, h.speed, h.offset, h.startCrop, h.stopCrop};
        // Seven floats at offsets 8 to 32, in Header's order.
        for (std::size_t i = 0; i < 7; ++i)
            real(8 + 4 * i, fields[i]);
    }
    void byte(std::size_t at, unsigned char v) { bytes[at] = v; }
    void real(std::size_t at, float v)
    {
        const std::uint32_t b = bitsOf(v);
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(b >> (8 * i));
    }
    void key(std::size_t index, float timestamp, const std::array<int, 20>& intensities)
    {
        // Key k begins at 36 + 24k: four bytes of time stamp, then one byte per actuator.
        const std::size_t at = 36 + 24 * index;
        real(at, timestamp);
        for (std::size_t a = 0; a < 20; ++a)
            bytes[at + 4 + a] = static_cast<unsigned char>(intensities[a]);
    }
};

struct Play {
    float volume = 100.0f;
    float speed = 1.0f;
    bool muted = false;
    float offset = 0.0f;
    // The fields after offset are the last fillDataVector arguments before the buffer, in their
    // order.
    TransformationParameters transform{};
    int globalOffset = 0;
    int effectBoost = 0;
    bool usePatternBoost = true;
};

std::array<unsigned char, 518> fill(Pattern& pattern, Play play = {}, int* length = nullptr, unsigned char prefill = 0)
{
    unsigned char out[518];
    // The prefill shows which bytes fillDataVector leaves alone.
    std::fill(std::begin(out), std::end(out), prefill);
    // Returns how many bytes the command takes; fill hands it out through length when asked.
    const int n = pattern.fillDataVector(0, 0, play.volume, play.speed, play.muted, play.offset, play.transform,
                                         play.globalOffset, play.effectBoost, play.usePatternBoost, out);
    if (length)
        *length = n;
    std::array<unsigned char, 518> result;
    std::copy(std::begin(out), std::end(out), result.begin());
    return result;
}

std::vector<int> actuator(const std::array<unsigned char, 518>& command, std::size_t a)
{
    std::vector<int> values;
    // Byte 7 of the command is the key count; values from keys past it are not read.
    for (std::size_t k = 0; k < command[7]; ++k)
        values.push_back(command[36 + 24 * k + 4 + a]);
    return values;
}

std::vector<float> keyTimes(const std::array<unsigned char, 518>& command)
{
    std::vector<float> times;
    for (std::size_t k = 0; k < command[7]; ++k)
        times.push_back(floatAt(command.data(), 36 + 24 * k));
    return times;
}

std::vector<double> weightsOn(std::size_t actuatorIndex, double weight)
{
    std::vector<double> w(20, 0.0);
    w[actuatorIndex] = weight;
    return w;
}

class LegacyPattern : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::install(); }
};

TEST_F(LegacyPattern, RefusesMoreThanFiveSimultaneousSlots)
{
    // Each track holds one sample from 0 to 1 s, so all count tracks play at once.
    const auto overlapping = [](int count) {
        json tracks = json::array();
        for (int t = 0; t < count; ++t)
            tracks.push_back({{"volume", 100},
                              {"samples", json::array({sample(json::array({weightsKey(0, {100})}), json::array(),
                                                              0.0, 1.0)})}});
        return json{{"duration", 1}, {"tracks", tracks}};
    };
    int error = 0;
    EXPECT_FALSE(Pattern::make(overlapping(6).dump(), error));
    // -5 is the error code for refused construction.
    EXPECT_EQ(error, -5);
    EXPECT_TRUE(LogCapture::has("Pattern", "Incorrect pattern construction: maximum number of simultaneous slots (5) "
                                           "exceeded."));

    LogCapture::clear();
    const auto five = Pattern::make(overlapping(5).dump(), error);
    ASSERT_TRUE(five);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(five->getNbSlots(), 5);
    EXPECT_EQ(five->getNbTracks(), 5);
    // A valid pattern logs nothing.
    EXPECT_TRUE(LogCapture::records().empty());

    // A document the engine refuses gives -5 and no message of the model's own.
    EXPECT_FALSE(Pattern::make("{\"duration\": 1}", error));
    EXPECT_EQ(error, -5);
    EXPECT_FALSE(LogCapture::find(LogCapture::records(), "Pattern", ""));
}

TEST_F(LegacyPattern, PatternBoostIsTruncatedTowardZero)
{
    // 12.7 gives 12 and -12.7 gives -12: truncation toward zero, not flooring.
    for (const auto& [written, kept] : std::vector<std::pair<double, int>>{{12.7, 12}, {-12.7, -12}, {0, 0}}) {
        const auto pattern = load(document({sample(json::array({weightsKey(0, {100})}))}, 100, written));
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->getBoost(), kept) << written;
    }
}

TEST_F(LegacyPattern, SampleTimesAndTheLastSampleOfATrack)
{
    const json spatial = json::array({weightsKey(0, {100})});
    // The second sample starts where the first one's 0.5 s maximum duration ends.
    const auto pattern = load(document({sample(spatial, json::array(), 0.0, 0.5), sample(spatial, json::array(), 0.5)}));
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->getNbSamples(0), 2);
    EXPECT_FLOAT_EQ(pattern->getTrackSampleEndTimestamp(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(pattern->getTrackSampleStartTimestamp(0, 1), 0.5f);
    // No max duration: no end.
    EXPECT_EQ(pattern->getTrackSampleEndTimestamp(0, 1), 0.0f);
    EXPECT_FALSE(pattern->isTrackSampleLast(0, 0));
    EXPECT_TRUE(pattern->isTrackSampleLast(0, 1));
}

// The merge of spatial and volume key frames: one key per distinct time
// stamp, interpolated in volume between volume key frames and in place
// between spatial ones.
TEST_F(LegacyPattern, KeyMergeOfSpatialAndVolumeKeyFrames)
{
    struct Case {
        const char* name;
        json spatial;
        json volumes;
        std::vector<float> times;
        std::vector<float> factors;
        std::vector<int> actuator0;
    };
    // A volume in whole percent times 0.01 in single precision: 40 gives
    // 0.39999998, so 100 x that truncates to 39.
    const auto percent = [](int volume) { return static_cast<float>(volume) * 0.01f; };
    const json s3 = json::array({weightsKey(0, {100}), weightsKey(1, {50}), weightsKey(2, {0})});
    const std::vector<Case> cases = {
        {"interleaved", s3, json::array({volumeKey(0.5, 50), volumeKey(1.5, 100)}),
         {0, 0.5f, 1, 1.5f, 2}, {0.5f, 0.5f, 0.75f, 1.0f, 1.0f}, {50, 37, 37, 25, 0}},
        {"equal time stamps", s3, json::array({volumeKey(0, 40), volumeKey(1, 80), volumeKey(2.0, 20)}),
         {0, 1, 2}, {percent(40), percent(80), percent(20)}, {39, 39, 0}},
        {"volume before the first spatial key", json::array({weightsKey(1, {100}), weightsKey(2, {50})}),
         json::array({volumeKey(0.25, 60), volumeKey(1, 100)}),
         {0.25f, 1, 2}, {percent(60), 1.0f, 1.0f}, {59, 100, 50}},
        {"volume keys left after the last spatial key", json::array({weightsKey(0, {80})}),
         json::array({volumeKey(0.5, 50), volumeKey(1, 25)}),
         {0, 0.5f, 1}, {0.5f, 0.5f, 0.25f}, {40, 40, 20}},
        {"no volume keys", s3, json::array(), {0, 1, 2}, {1, 1, 1}, {100, 50, 0}},
        {"fractional volume truncated", json::array({weightsKey(0, {100})}), json::array({volumeKey(0, 50.9)}),
         {0}, {0.5f}, {50}},
    };
    for (const auto& c : cases) {
        const auto pattern = load(document({sample(c.spatial, c.volumes)}));
        ASSERT_TRUE(pattern) << c.name;
        const auto& s = pattern->getTrack(0).getSample(0);
        EXPECT_EQ(s.getKeyVolumeFactors(), c.factors) << c.name;
        const auto command = fill(*pattern);
        EXPECT_EQ(keyTimes(command), c.times) << c.name;
        EXPECT_EQ(actuator(command, 0), c.actuator0) << c.name;
        // The stored description carries the key count at byte 7 as well.
        EXPECT_EQ(s.getDescription()[7], c.times.size()) << c.name;
    }
}

// A weights pattern, every field of the command at its place, low byte
// first, and the buffer past the keys left as it was.
TEST_F(LegacyPattern, PlayCommandOfAWeightsSampleIsByteExact)
{
    // Weights 0 to 190 in steps of 10, one per actuator, so any actuator mixed up with another
    // shows up.
    json s = sample(json::array({weightsKey(0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150,
                                                160, 170, 180, 190}),
                                 weightsKey(0.5, std::vector<double>(20, 200))}));
    // The sample's place on the track does not appear in the command.
    s["timestamp"] = 0.25;
    s["maxDuration"] = 0.5;
    s["preDelay"] = 0.125;
    s["postDelay"] = 0.0625;
    s["repeatCount"] = 3;
    s["repeatSpat"] = true;
    s["signalIndex"] = 42;
    s["speed"] = 1.5;
    s["startCrop"] = 0.1;
    s["stopCrop"] = 0.2;
    const auto pattern = load(document({s}, 80));
    ASSERT_TRUE(pattern);

    int length = 0;
    // Prefill 0xEE marks every byte past the keys that must stay untouched.
    const auto command = fill(*pattern, {.volume = 50, .speed = 2, .muted = true, .offset = 0.05f}, &length, 0xEE);

    Expected e(0xEE, {.signalIndex = 42,
                      .volume = 39, // 80 % of 50 %: 39.999996 in single precision
                      .repeatCount = 3,
                      .flags = 0x03, // spatial repeat and muted
                      .keys = 2,
                      .maxDuration = 0.5f,
                      .preDelay = 0.125f,
                      .postDelay = 0.0625f,
                      .speed = 3.0f,
                      .offset = 0.05f,
                      .startCrop = 0.1f,
                      .stopCrop = 0.2f});
    std::array<int, 20> first{};
    for (int a = 0; a < 20; ++a)
        first[static_cast<std::size_t>(a)] = 10 * a;
    e.key(0, 0.0f, first);
    std::array<int, 20> second;
    second.fill(200);
    e.key(1, 0.5f, second);
    EXPECT_EQ(command, e.bytes);
    // 36 header bytes, 24 per key and two more: 86 for two keys.
    EXPECT_EQ(length, 38 + 2 * 24);

    // The stored description is untouched by the play: no mute, no offset.
    const auto description = pattern->getTrack(0).getSample(0).getDescription();
    // The description holds the track volume alone, 80, not the play's 39.
    EXPECT_EQ(description[4], 80);
    EXPECT_EQ(description[6], 0x02);
    // The offset is 0 in the description; the command gets the play's offset.
    EXPECT_EQ(floatAt(description.data(), 24), 0.0f);
    EXPECT_EQ(floatAt(description.data(), 20), 1.5f);
}

TEST_F(LegacyPattern, VolumeSpeedAndOffsetAreClampedAtTheirFloatBounds)
{
    // The volume is held just below 250, so truncation gives at most 249.
    const float largestBelow250 = std::nextafter(250.0f, 0.0f);
    const float largestBelow100 = std::nextafter(100.0f, 0.0f);
    const float justAbove001 = std::nextafter(0.01f, 1.0f);
    // FLT_MIN, the smallest normal positive float: the offset's lower bound, used for 0 and
    // negative offsets alike.
    const float smallestPositive = std::numeric_limits<float>::min();

    struct Case {
        double trackVolume;
        double sampleSpeed;
        Play play;
        int volumeByte;
        float speed;
        float offset;
    };
    const std::vector<Case> cases = {
        {100, 1, {.volume = 100}, 100, 1.0f, smallestPositive},
        {80, 1, {.volume = 50}, 39, 1.0f, smallestPositive},
        {250, 1, {.volume = 100}, 249, 1.0f, smallestPositive},
        {100, 1, {.volume = 250}, 249, 1.0f, smallestPositive},
        {255, 1, {.volume = 250}, 249, 1.0f, smallestPositive},
        {100, 1, {.volume = 0}, 0, 1.0f, smallestPositive},
        {100, 1, {.speed = 0}, 100, justAbove001, smallestPositive},
        {100, 0.01, {.speed = 1}, 100, justAbove001, smallestPositive},
        {100, 2, {.speed = 60}, 100, largestBelow100, smallestPositive},
        {100, 1, {.speed = largestBelow100}, 100, largestBelow100, smallestPositive},
        {100, 1, {.offset = 0.75f}, 100, 1.0f, 0.75f},
        {100, 1, {.offset = -1.0f}, 100, 1.0f, smallestPositive},
        // Not a number: the lower bounds, never an undefined conversion.
        {100, 1, {.volume = std::nanf(""), .speed = std::nanf(""), .offset = std::nanf("")}, 0, justAbove001,
         smallestPositive},
    };
    EXPECT_EQ(largestBelow250, 249.99998f);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        json s = sample(json::array({weightsKey(0, {100})}));
        s["speed"] = c.sampleSpeed;
        const auto pattern = load(document({s}, c.trackVolume));
        ASSERT_TRUE(pattern);
        const auto command = fill(*pattern, c.play);
        EXPECT_EQ(command[4], c.volumeByte) << "case " << i;
        // Floats are compared bit for bit, so a bound one float off fails.
        EXPECT_EQ(bitsOf(floatAt(command.data(), 20)), bitsOf(c.speed)) << "case " << i;
        EXPECT_EQ(bitsOf(floatAt(command.data(), 24)), bitsOf(c.offset)) << "case " << i;
    }
}

// The boost raises every intensity of a key, those at 0 too, scaled by the
// key's volume factor; from the pattern's boost or, overridden, the effect's.
TEST_F(LegacyPattern, BoostAddsToEveryIntensityOfEveryKey)
{
    // Actuator 0 is 0 in both keys; actuator 3 goes 100 then 250; volume factors 0.5 then 1.
    const json spatial = json::array({weightsKey(0, weightsOn(3, 100)), weightsKey(1, weightsOn(3, 250))});
    const json volumes = json::array({volumeKey(0, 50), volumeKey(1, 100)});
    const auto pattern = load(document({sample(spatial, volumes)}, 100, /*patternBoost=*/0));
    ASSERT_TRUE(pattern);
    const auto boostedPatternWithBoost = load(document({sample(spatial, volumes)}, 100, /*patternBoost=*/30));
    ASSERT_TRUE(boostedPatternWithBoost);

    struct Case {
        std::shared_ptr<Pattern> pattern;
        Play play;
        std::vector<int> actuator0;
        std::vector<int> actuator3;
    };
    const std::vector<Case> cases = {
        {pattern, {}, {0, 0}, {50, 250}},
        {pattern, {.globalOffset = 20}, {10, 20}, {60, 255}},
        {pattern, {.globalOffset = 20, .effectBoost = -10, .usePatternBoost = false}, {5, 10}, {55, 255}},
        {pattern, {.globalOffset = 0, .effectBoost = -10, .usePatternBoost = false}, {0, 0}, {50, 250}},
        {pattern, {.globalOffset = 100, .effectBoost = 100, .usePatternBoost = false}, {50, 100}, {100, 255}},
        {boostedPatternWithBoost, {.globalOffset = 20}, {25, 50}, {75, 255}},
        {boostedPatternWithBoost, {.globalOffset = 20, .effectBoost = 0, .usePatternBoost = false}, {10, 20},
         {60, 255}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto command = fill(*cases[i].pattern, cases[i].play);
        EXPECT_EQ(actuator(command, 0), cases[i].actuator0) << "case " << i;
        EXPECT_EQ(actuator(command, 3), cases[i].actuator3) << "case " << i;
    }
}

// Values that do not fit a byte are held at 255 instead of wrapping to an
// unrelated small value; weights past the 20th are ignored.
TEST_F(LegacyPattern, OversizedValuesSaturate)
{
    std::vector<double> weights(25, 10.0);
    // Weights past index 19 are ignored; 300 times the volume factor of 3 overflows a byte.
    weights[1] = 300;
    json s = sample(json::array({weightsKey(0, weights)}), json::array({volumeKey(0, 300)}));
    s["signalIndex"] = 300;
    s["repeatCount"] = 256;
    const auto pattern = load(document({s}, 300));
    ASSERT_TRUE(pattern);
    const auto command = fill(*pattern);
    // Signal 300 is held at 255, track volume 300 at 249 and repeat count 256 at 255.
    EXPECT_EQ(command[3], 255);
    EXPECT_EQ(command[4], 249);
    EXPECT_EQ(command[5], 255);
    // Weight 10 x factor 3 gives 30.
    EXPECT_EQ(actuator(command, 0), std::vector<int>{30});
    EXPECT_EQ(actuator(command, 1), std::vector<int>{255});
    // One key: the bytes after it stay as they were.
    EXPECT_EQ(command[60], 0);
}

TEST_F(LegacyPattern, TransformationParametersFromProperties)
{
    kvn_effect_properties_t p{};
    p.height = 0.5f;
    p.heading = 180.0f;
    p.tilting = -90.0f;
    p.rightLeftAddition = true;
    p.frontBackInversion = true;
    const auto t = TransformationParameters::fromProperties(p);
    // The height property is scaled by 0.24, so 0.5 gives 0.12.
    EXPECT_EQ(t.height, 0.5f * 0.24f);
    // Degrees become radians in single precision: 180 gives pi and -90 gives -pi/2.
    EXPECT_EQ(t.heading, static_cast<float>(3.14159265358979323846L));
    EXPECT_EQ(t.tilt, static_cast<float>(-3.14159265358979323846L / 2));
    EXPECT_TRUE(t.rightLeftAddition);
    EXPECT_FALSE(t.frontBackAddition);
    EXPECT_TRUE(t.frontBackInversion);
}

TEST_F(LegacyPattern, MirrorCombinations)
{
    using Mirror = TransformationParameters::Mirror;
    const auto combos = [](const TransformationParameters& t) {
        std::array<Mirror, 8> out;
        // Fills out with the combinations to apply and returns how many; at most 8.
        const int n = t.mirrorCombinations(out);
        std::vector<std::array<bool, 3>> list;
        for (int i = 0; i < n; ++i)
            list.push_back({out[static_cast<std::size_t>(i)].x, out[static_cast<std::size_t>(i)].y,
                            out[static_cast<std::size_t>(i)].z});
        return list;
    };
    using List = std::vector<std::array<bool, 3>>;
    // With no mirrors there is only the identity.
    EXPECT_EQ(combos({}), (List{{false, false, false}}));
    // An inversion alone replaces the identity with that mirror; y is up-down.
    EXPECT_EQ(combos({.upDownInversion = true}), (List{{false, true, false}}));
    // An addition keeps the identity and adds the mirror; x is front-back.
    EXPECT_EQ(combos({.frontBackAddition = true}), (List{{false, false, false}, {true, false, false}}));
    // Inversion with addition lists the mirrored image first and then the identity; z is
    // right-left.
    EXPECT_EQ(combos({.rightLeftInversion = true, .rightLeftAddition = true}),
              (List{{false, false, true}, {false, false, false}}));
    // Three additions combine to 2^3 = 8 combinations.
    EXPECT_EQ(combos({.frontBackAddition = true, .rightLeftAddition = true, .upDownAddition = true}).size(), 8u);
}

// A vicinity pattern: a small sphere on actuator 18 (front, low, left), its
// key recomputed at every play with the effect's heading, height, tilt and
// mirrors. Heading 180 degrees and a height of 0.12 m carry it onto actuator
// 4; the right-left mirror adds actuator 11; a tilt leaves a point on the
// capsule's axis in place.
TEST_F(LegacyPattern, PlayCommandOfAVicinitySampleFollowsTheTransform)
{
    // A single key with a single 5 cm sphere; its amplitude 80 becomes actuator 18's intensity.
    const json spatial = json::array({{{"timestamp", 0}, {"vicinities", {sphere({0.0, -0.06, 0.12}, 80)}}}});
    const auto pattern = load(document({sample(spatial)}));
    ASSERT_TRUE(pattern);

    const auto lit = [](const std::array<unsigned char, 518>& command) {
        std::vector<std::pair<int, int>> on;
        for (std::size_t a = 0; a < 20; ++a)
            if (command[40 + a] != 0)
                on.emplace_back(static_cast<int>(a), command[40 + a]);
        return on;
    };
    using Lit = std::vector<std::pair<int, int>>;
    // The same height, heading and tilt that fromProperties gives for 0.5, 180 and 90 degrees.
    const TransformationParameters moved{.height = 0.5f * 0.24f,
                                         .heading = static_cast<float>(3.14159265358979323846L),
                                         .tilt = static_cast<float>(3.14159265358979323846L / 2)};
    TransformationParameters mirrored = moved;
    mirrored.rightLeftAddition = true;
    TransformationParameters inverted = moved;
    inverted.rightLeftInversion = true;
    struct Case {
        const char* name;
        TransformationParameters transform;
        int globalOffset;
        Lit expected;
    };
    const std::vector<Case> cases = {
        {"in place", {}, 0, {{18, 80}}},
        {"moved", moved, 0, {{4, 80}}},
        {"moved with its mirror image", mirrored, 0, {{4, 80}, {11, 80}}},
        {"moved and inverted", inverted, 0, {{11, 80}}},
        {"up-down mirror in place", {.upDownAddition = true}, 0, {{11, 80}, {18, 80}}},
    };
    for (const auto& c : cases) {
        Play play;
        play.transform = c.transform;
        play.globalOffset = c.globalOffset;
        // The key is recomputed on each fill, so one pattern serves every transform.
        EXPECT_EQ(lit(fill(*pattern, play)), c.expected) << c.name;
    }

    // The whole command of one of them, with the boost on top.
    Play play;
    play.transform = mirrored;
    play.globalOffset = 20;
    int length = 0;
    const auto command = fill(*pattern, play, &length);
    // Flags and max duration stay 0; the offset is FLT_MIN because a 0 offset is raised to it.
    Expected e(0, {.signalIndex = 7,
                   .volume = 100,
                   .repeatCount = 1,
                   .keys = 1,
                   .speed = 1.0f,
                   .offset = std::numeric_limits<float>::min()});
    std::array<int, 20> intensities;
    // The boost of 20 lifts every actuator, the unlit ones too; 80 + 20 gives 100 on actuators 4
    // and 11.
    intensities.fill(20);
    intensities[4] = 100;
    intensities[11] = 100;
    e.key(0, 0.0f, intensities);
    EXPECT_EQ(command, e.bytes);
    // One key: 36 + 24 + 2 = 62 bytes.
    EXPECT_EQ(length, 38 + 24);
}

// Between two spatial key frames, the earlier spheres fade out as the later
// ones fade in; the volume factor scales both.
TEST_F(LegacyPattern, InterpolatedVicinityKeysCrossfadeTheirSpheres)
{
    const json spatial = json::array({{{"timestamp", 0}, {"vicinities", {sphere({0.0, -0.06, 0.12}, 100)}}},
                                      {{"timestamp", 1}, {"vicinities", {sphere({0.0, 0.06, -0.12}, 60)}}}});
    // A single volume key holds its 0.5 at every time, and adds a key of its own at 0.25.
    const auto pattern = load(document({sample(spatial, json::array({volumeKey(0.25, 50)}))}));
    ASSERT_TRUE(pattern);
    const auto command = fill(*pattern);
    ASSERT_EQ(command[7], 3);
    EXPECT_EQ(keyTimes(command), (std::vector<float>{0, 0.25f, 1}));
    // Key at 0: the first sphere at factor 0.5; at 0.25: 0.75 x 100 and
    // 0.25 x 60, both at 0.5; at 1: the second sphere at 0.5.
    EXPECT_EQ(actuator(command, 18), (std::vector<int>{50, 37, 0}));
    EXPECT_EQ(actuator(command, 4), (std::vector<int>{0, 7, 30}));
    // The interpolated key stores both spheres, each with its own weight.
    EXPECT_EQ(pattern->getTrack(0).getSample(0).getKeyVicinities()[1].size(), 2u);
}

TEST_F(LegacyPattern, FallbackBinding)
{
    const json spatial = json::array({weightsKey(0, {100})});
    auto main = load(document({sample(spatial)}));
    auto fallback = load(document({sample(spatial)}));
    auto other = load(document({sample(spatial)}));
    ASSERT_TRUE(main && fallback && other);
    EXPECT_EQ(main->getFallback(), nullptr);

    // Binds with a 0.5 time window and up to 3 accumulated plays; the counters start at zero.
    main->bindFallback(fallback, 0.5f, 3);
    Pattern::Fallback* record = main->getFallback();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->timeWindow, 0.5f);
    EXPECT_EQ(record->maxAccumulation, 3);
    EXPECT_EQ(record->pattern, fallback);
    EXPECT_EQ(record->accumulatedPlays, 0);

    // Rebinding restarts the window but keeps the counts.
    record->accumulatedPlays = 2;
    record->openingPriority = 4;
    record->windowStart = std::chrono::steady_clock::now();
    main->bindFallback(other, 1.5f, 5);
    // Rebinding updates the existing record in place instead of replacing it.
    EXPECT_EQ(main->getFallback(), record);
    EXPECT_FALSE(record->windowStart.has_value()) << "no window open";
    EXPECT_EQ(record->pattern, other);
    EXPECT_EQ(record->maxAccumulation, 5);
    EXPECT_EQ(record->accumulatedPlays, 2);
    EXPECT_EQ(record->openingPriority, 4);

    // The rebind already dropped the reference to fallback, so unbinding must not change its
    // count.
    const long uses = fallback.use_count();
    main->unbindFallback();
    EXPECT_EQ(main->getFallback(), nullptr);
    EXPECT_EQ(fallback.use_count(), uses);
    // Unbinding releases the reference to the bound pattern, leaving the test's own as the only
    // one.
    EXPECT_EQ(other.use_count(), 1);
    // Unbinding is called again with nothing bound.
    main->unbindFallback();
}

} // namespace
