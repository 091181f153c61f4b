/*
 * Tests how qnc::Pattern checks a JSON pattern document. Small helpers build a valid document,
 * each case changes one part of it, and load constructs a Pattern while a log callback collects
 * every message. The tests compare validity and the exact messages in order. Further tests cover
 * the patternBoost default written into the kept document, the shared limit on timestamps per
 * sample, and the count of simultaneous effects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quenra-core/src/log.h"
#include "quenra-core/src/pattern.h"

using nlohmann::json;

namespace {

// Shared by capture and load; load clears it before each Pattern is built.
std::vector<std::string> g_messages;

// Every message the checks log must be at error level; any other level fails the test at once.
void capture(int level, const char*, const char* message)
{
    EXPECT_EQ(level, qnc::log::kError);
    g_messages.push_back(message);
}

// A minimal valid sample with one spatial key frame. Tests pass the timestamp and maxDuration to
// lay samples out in time, and a maxDuration of 0 means the sample has no window.
json sample(double timestamp = 0, double maxDuration = 0)
{
    return {{"timestamp", timestamp},  {"maxDuration", maxDuration}, {"preDelay", 0},       {"postDelay", 0},
            {"repeatCount", 1},        {"repeatSpat", false},        {"signalIndex", 123},  {"speed", 1},
            {"startCrop", 0},          {"stopCrop", 0},
            {"spatKeyframes", json::array({{{"timestamp", 0}, {"weights", {100, 0, 0}}}})},
            {"volumeKeyframes", json::array()}};
}

// A valid vicinity: three numbers for position and scale, four for orientation.
json vicinity()
{
    return {{"position", {0, 0.1, 0}}, {"orientation", {1, 0, 0, 0}}, {"scale", {0.1, 0.1, 0.1}}, {"amplitude", 100}};
}

// By default one track holds one sample; each array passed in becomes one more track with volume
// 100.
json document(std::vector<json> tracks = {json::array({sample()})})
{
    json doc = {{"duration", 1}, {"tracks", json::array()}};
    for (auto& samples : tracks)
        doc["tracks"].push_back({{"volume", 100}, {"samples", samples}});
    return doc;
}

struct Result {
    bool valid;
    std::vector<std::string> messages;
};

// The callback is set only while the Pattern is built and is then reset to nullptr, so Patterns
// built directly in later tests do not write to g_messages.
Result load(const std::string& text)
{
    g_messages.clear();
    qnc::set_log_callback(&capture);
    qnc::Pattern pattern(text.c_str());
    qnc::set_log_callback(nullptr);
    return {pattern.valid(), g_messages};
}

Result load(const json& doc)
{
    return load(doc.dump());
}

} // namespace

TEST(Pattern, ValidationOrderAndMessages)
{
    using Mutate = std::function<void(json&)>;
    // Wraps a change so it applies to the first sample of the first track.
    auto onSample = [](std::function<void(json&)> change) -> Mutate {
        return [change](json& d) { change(d["tracks"][0]["samples"][0]); };
    };
    const struct {
        const char* what;
        Mutate mutate;
        std::vector<std::string> messages;
    } cases[] = {
        {"valid", [](json&) {}, {}},
        {"patternBoost as a string", [](json& d) { d["patternBoost"] = "50"; },
         {"Invalid field type: 'patternBoost' is expected to be of type 'float'."}},
        {"no duration", [](json& d) { d.erase("duration"); }, {"Missing field: 'duration' is required."}},
        {"negative duration", [](json& d) { d["duration"] = -1; },
         {"Invalid field type: 'duration' is expected to be of type 'positive float'."}},
        {"tracks not an array", [](json& d) { d["tracks"] = json::object(); },
         {"Invalid field type: 'tracks' is expected to be of type 'array'."}},
        {"no tracks", [](json& d) { d["tracks"] = json::array(); }, {}},
        {"track not an object", [](json& d) { d["tracks"][0] = 3; }, {"Missing field: 'volume' is required."}},
        {"empty samples", [](json& d) { d["tracks"][0]["samples"] = json::array(); }, {}},
        {"sample not an object", [](json& d) { d["tracks"][0]["samples"][0] = "x"; },
         {"Missing field: 'maxDuration' is required."}},
        {"no speed: later keys unchecked", onSample([](json& s) {
             // Both keys are removed but only speed is reported: the checks of a sample stop at
             // the first failing key, and speed is checked before timestamp.
             s.erase("speed");
             s.erase("timestamp");
         }),
         {"Missing field: 'speed' is required."}},
        {"repeatCount 2.0", onSample([](json& s) { s["repeatCount"] = 2.0; }),
         {"Invalid field type: 'repeatCount' is expected to be of type 'unsigned integer'."}},
        {"repeatCount -1", onSample([](json& s) { s["repeatCount"] = -1; }),
         {"Invalid field type: 'repeatCount' is expected to be of type 'unsigned integer'."}},
        {"repeatSpat not boolean", onSample([](json& s) { s["repeatSpat"] = 1; }),
         {"Invalid field type: 'repeatSpat' is expected to be of type 'boolean'."}},
        {"empty spatKeyframes", onSample([](json& s) { s["spatKeyframes"] = json::array(); }),
         {"Invalid field array: 'spatKeyframes' is empty."}},
        {"21 spatKeyframes", onSample([](json& s) {
             // The 20 added keys have timestamps 1 to 20; with the key at 0 that makes 21, one
             // more than the limit of 20.
             for (int i = 1; i <= 20; ++i)
                 s["spatKeyframes"].push_back({{"timestamp", i}, {"weights", {1}}});
         }),
         // The timestamp count is checked as well.
         {"Invalid field array: 'spatKeyframes' has '21' items, maximum is '20'.",
          "Invalid sample: the total number of timestamps '21' exceed the limit '20' per sample."}},
        {"spat timestamps not increasing", onSample([](json& s) {
             // A second key at 0 equals the first timestamp, so it is not strictly higher.
             s["spatKeyframes"].push_back({{"timestamp", 0}, {"weights", {1}}});
         }),
         {"Invalid spatialization key's timestamp in 'spatKeyframes': the timestamp '0.000000' should be strictly "
          "higher than the previous one '0.000000'"}},
        {"key frame without placement", onSample([](json& s) { s["spatKeyframes"][0].erase("weights"); }),
         {"Invalid field array: 'spatKeyframes' has an invalid item without any 'weights' or 'vicinities' field."}},
        {"weights and vicinities mixed", onSample([](json& s) {
             s["spatKeyframes"].push_back({{"timestamp", 1}, {"vicinities", {vicinity()}}});
         }),
         {"Invalid field array: 'spatKeyframes' should not mix items with 'weights' and 'vicinities' fields."}},
        {"negative weight", onSample([](json& s) { s["spatKeyframes"][0]["weights"] = {1, -1}; }), {}},
        {"empty vicinities", onSample([](json& s) {
             // Replacing the key frame drops its weights, so only the empty vicinities are
             // checked.
             s["spatKeyframes"][0] = {{"timestamp", 0}, {"vicinities", json::array()}};
         }),
         {"Invalid field array: 'vicinities' is empty."}},
        {"orientation out of range", onSample([](json& s) {
             // An orientation component of 1.5 makes the document invalid, but nothing is logged.
             json v = vicinity();
             v["orientation"] = {0, 0, 0, 1.5};
             s["spatKeyframes"][0] = {{"timestamp", 0}, {"vicinities", {v}}};
         }),
         {}},
        {"position of two numbers", onSample([](json& s) {
             // A two-number position is refused without a message, as is a negative weight.
             json v = vicinity();
             v["position"] = {0, 0};
             s["spatKeyframes"][0] = {{"timestamp", 0}, {"vicinities", {v}}};
         }),
         {}},
        {"vicinity without amplitude", onSample([](json& s) {
             json v = vicinity();
             v.erase("amplitude");
             s["spatKeyframes"][0] = {{"timestamp", 0}, {"vicinities", {v}}};
         }),
         {"Missing field: 'amplitude' is required."}},
        {"volume key without volume", onSample([](json& s) { s["volumeKeyframes"] = {{{"timestamp", 0}}}; }),
         {"Missing field: 'volume' is required."}},
        {"volume timestamps decreasing", onSample([](json& s) {
             // 0.25 after 0.5 breaks the strictly increasing order of volume keys.
             s["volumeKeyframes"] = {{{"timestamp", 0.5}, {"volume", 1}}, {{"timestamp", 0.25}, {"volume", 1}}};
         }),
         {"Invalid volume key's timestamp in 'volumeKeyframes': the timestamp '0.250000' should be strictly higher "
          "than the previous one '0.500000'"}},
        {"overlapping samples", [](json& d) { d = document({json::array({sample(0, 1.5), sample(1, 0)})}); },
         {"Invalid sample timestamp: the start '1.000000' of the sample is expected to be higher than the end "
          "'1.500000' of the previous sample."}},
        {"adjacent samples", [](json& d) { d = document({json::array({sample(0, 1), sample(1, 0)})}); }, {}},
        // Failures of one track do not stop the check of the next.
        {"two bad tracks", [](json& d) {
             // Each track has its own bad sample; both messages appear, in track order.
             json bad = sample();
             bad["speed"] = -1;
             json bad2 = sample();
             bad2["stopCrop"] = "x";
             d = document({json::array({bad}), json::array({bad2})});
         },
         {"Invalid field type: 'speed' is expected to be of type 'positive float'.",
          "Invalid field type: 'stopCrop' is expected to be of type 'positive float'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the default valid document.
        json doc = document();
        c.mutate(doc);
        const Result result = load(doc);
        // Only these two cases are valid. Cases that expect no message, such as empty samples or
        // no tracks, must still be refused, so an empty message list does not mean the document
        // was accepted.
        EXPECT_EQ(result.valid, std::string(c.what) == "valid" || std::string(c.what) == "adjacent samples");
        EXPECT_EQ(result.messages, c.messages);
    }
}

// Anything that is not an object reports a missing duration. Only text that fails to parse reports
// a format error, which quotes the text. The 100000 nested brackets also end at the
// missing-duration message.
TEST(Pattern, DocumentsThatAreNotPatterns)
{
    const struct {
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"{not json", {"Invalid json format: {not json"}},
        {"", {"Invalid json format: "}},
        {"[1, 2]", {"Missing field: 'duration' is required."}},
        {"\"text\"", {"Missing field: 'duration' is required."}},
        {"null", {"Missing field: 'duration' is required."}},
        {"42", {"Missing field: 'duration' is required."}},
        {std::string(100000, '[') + std::string(100000, ']'), {"Missing field: 'duration' is required."}},
    };
    for (const auto& c : cases) {
        const Result result = load(c.text);
        EXPECT_FALSE(result.valid) << c.text.substr(0, 20);
        // Each document must give exactly one message.
        EXPECT_EQ(result.messages.size(), 1u);
        if (!result.messages.empty()) {
            EXPECT_EQ(result.messages[0], c.messages[0]) << c.text.substr(0, 20);
        }
    }
    // With no text at all, the Pattern is invalid; no callback is set here, so nothing is
    // captured.
    qnc::Pattern nullText(nullptr);
    EXPECT_FALSE(nullText.valid());
}

TEST(Pattern, BoostDefaultIsWrittenIntoTheKeptDocument)
{
    // Without patternBoost, boost is 0 and the field is added to the kept document as integer 0.
    // Given values are divided by 100: 50 gives 0.5 and -12.5 gives -0.125.
    qnc::Pattern plain(document().dump().c_str());
    ASSERT_TRUE(plain.valid());
    EXPECT_EQ(plain.boost(), 0.0);
    ASSERT_TRUE(plain.json().contains("patternBoost"));
    EXPECT_TRUE(plain.json()["patternBoost"].is_number_integer());
    EXPECT_EQ(plain.json()["patternBoost"], 0);

    json doc = document();
    doc["patternBoost"] = 50;
    EXPECT_EQ(qnc::Pattern(doc.dump().c_str()).boost(), 0.5);
    doc["patternBoost"] = -12.5;
    EXPECT_EQ(qnc::Pattern(doc.dump().c_str()).boost(), -0.125);
}

TEST(Pattern, TimestampsPerSampleAreLimitedTogether)
{
    // Spatial keys get timestamps 0 to spatial-1, and volume keys get the given times; timestamps
    // shared by both kinds count once.
    auto withKeys = [](int spatial, std::vector<double> volumeTimes) {
        json s = sample();
        s["spatKeyframes"] = json::array();
        for (int i = 0; i < spatial; ++i)
            s["spatKeyframes"].push_back({{"timestamp", i}, {"weights", {1}}});
        for (double t : volumeTimes)
            s["volumeKeyframes"].push_back({{"timestamp", t}, {"volume", 50}});
        return document({json::array({s})});
    };
    // Five volume key frames at spatial timestamps (1 and 1.0 are the same).
    EXPECT_TRUE(load(withKeys(20, {1.0, 3, 5, 7, 9})).valid);
    // 9.5 matches no spatial timestamp, so the count becomes 20 + 1 = 21, over the limit.
    const Result over = load(withKeys(20, {1.0, 3, 5, 7, 9.5}));
    EXPECT_FALSE(over.valid);
    EXPECT_EQ(over.messages,
              std::vector<std::string>{"Invalid sample: the total number of timestamps '21' exceed the limit '20' per sample."});
}

// A sample occupies [timestamp, timestamp + maxDuration), and one without a window lasts to the
// end. In the last case, sample(0, 0) makes the next sample of its track last to the end as well,
// so at time 3 three samples overlap: 0, 1 and 3.
TEST(Pattern, MaxSimultaneousEffects)
{
    auto twoTracks = [](json a, json b) { return document({json::array({a}), json::array({b})}); };
    const struct {
        json doc;
        int expected;
    } cases[] = {
        {twoTracks(sample(0, 2), sample(1, 2)), 2},  // [0, 2) and [1, 3) overlap
        {twoTracks(sample(0, 2), sample(2, 2)), 1},  // [0, 2) then [2, 4)
        {twoTracks(sample(0, 0), sample(50, 0)), 2}, // no window: counted to the end
        {document({json::array({sample(0, 1), sample(1, 1), sample(2, 1)})}), 1},
        // The first sample without a window ends its track's ends.
        {document({json::array({sample(0, 0), sample(1, 1)}), json::array({sample(3, 1)})}), 3},
    };
    for (const auto& c : cases) {
        qnc::Pattern pattern(c.doc.dump().c_str());
        // Each document must be valid before its count is read.
        ASSERT_TRUE(pattern.valid());
        EXPECT_EQ(pattern.max_simultaneous_effects(), c.expected) << c.doc.dump();
    }
}

// A key frame with weights and vicinities is played by its vicinities: they
// are checked too, so that a document the engine accepts never fails when
// it plays. With both valid it is accepted, as before.
TEST(Pattern, KeyFrameWithWeightsAndVicinitiesNeedsValidVicinities)
{
    // The same vicinity with only two position numbers.
    json twoNumbers = vicinity();
    twoNumbers["position"] = {0, 0.1};
    const struct {
        const char* what;
        json vicinities;
        bool valid;
    } cases[] = {
        {"both valid", json::array({vicinity()}), true},
        {"a two-number position", json::array({twoNumbers}), false},
        {"an empty array", json::array(), false},
        {"not an array", 42, false},
    };
    for (const auto& c : cases) {
        json doc = document();
        // The default key frame keeps its weights and gains these vicinities, so every case has
        // both fields in one key frame.
        doc["tracks"][0]["samples"][0]["spatKeyframes"][0]["vicinities"] = c.vicinities;
        EXPECT_EQ(load(doc).valid, c.valid) << c.what;
    }
}
