// `korvane preview`, run as a user runs it: the built program on pattern
// files, the page's data read back and set against `korvane render`'s
// samples. What the page shows in a browser is tested in
// tests/preview/preview_browser_test.py.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/KorvaneCommandTest.h"
#include "support/PatternDocuments.h"
#include "tools/common/LevelScale.h"

namespace {

using Json = nlohmann::json;
// Level bytes come 20 to a 10 ms frame, one per actuator.
constexpr unsigned kActuators = 20;

std::string readFile(const std::string& path)
{
    // Binary mode keeps the page's bytes as written; a file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The data the page's script reads; null when the page has none.
Json pageData(const std::string& page)
{
    const std::string start = "const data = ";
    // The data runs from after "const data = " to the first ";</script>" that follows; if either
    // marker is absent the result is null.
    const auto from = page.find(start);
    const auto to = page.find(";</script>", from);
    if (from == std::string::npos || to == std::string::npos)
        return nullptr;
    // With exceptions off, text that is not JSON gives a discarded value, whose is_object() is
    // false, so the callers' checks fail instead of throwing.
    return Json::parse(page.substr(from + start.size(), to - from - start.size()), nullptr, false);
}

std::vector<std::uint8_t> fromBase64(const std::string& text)
{
    std::vector<std::uint8_t> out;
    unsigned bits = 0;
    int count = 0;
    // Each character adds 6 bits, and once 8 or more are pending the top 8 form a byte. For
    // "QQ==": Q is 16, so bits become 16, then 16<<6|16 = 1040 with 12 pending. 1040>>4 & 255 = 65
    // is one byte, and the first '=' stops the loop.
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || !at || !c)
            break;
        bits = (bits << 6) | static_cast<unsigned>(at - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> count) & 255));
        }
    }
    return out;
}

// One sample at `timestamp` seconds, with weight 100 on an actuator below 20 and 0 on all others.
std::string onActuator(unsigned actuator, double timestamp = 0.0)
{
    PatternDocuments::Sample s;
    s.timestamp = timestamp;
    s.weights.assign(kActuators, 0.0);
    s.weights[actuator] = 100.0;
    return PatternDocuments::pattern({s});
}

class KorvanePreview : public KorvaneCommandTest {
protected:
    // Commands run through this fixture go to the built program's preview subcommand.
    KorvanePreview() : KorvaneCommandTest(KORVANE_BINARY, "preview") {}

    std::string writePattern(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name)) << text;
        return path(name);
    }
};

// The page's levels are the render's RMS over each 10 ms, on the pictures'
// level scale: set against the samples `korvane render` writes as CSV with
// the same options.
TEST_F(KorvanePreview, LevelsAreTheRendersOwnSamples)
{
    const std::string pattern = writePattern("three.json", onActuator(3, 0.1));
    // Both commands get the same options, so the CSV and the page describe one signal: 40% volume,
    // two plays, 2000 samples a second.
    const std::vector<std::string> options = {"--volume", "40", "--repeat", "2", "--rate", "2000"};
    std::vector<std::string> renderArgs = {KORVANE_BINARY, "render", pattern, "-o", path("three.csv")};
    renderArgs.insert(renderArgs.end(), options.begin(), options.end());
    ASSERT_EQ(ChildProcess::run(renderArgs, 120.0).exitStatus, 0);
    std::vector<std::string> previewArgs = {pattern, "-o", path("three.html")};
    previewArgs.insert(previewArgs.end(), options.begin(), options.end());
    const auto result = run(previewArgs);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("wrote " + path("three.html")), std::string::npos) << result.out;

    // The CSV's rows, each actuator's RMS per 20 samples.
    std::ifstream csv(path("three.csv"));
    std::string line;
    // Skips the CSV's header row.
    std::getline(csv, line);
    std::vector<std::vector<double>> sums;
    std::size_t rows = 0;
    for (; std::getline(csv, line); ++rows) {
        // At 2000 samples a second, 20 rows are 10 ms, one page frame, so a new set of 20 sums
        // starts every 20 rows.
        if (rows % 20 == 0)
            sums.emplace_back(kActuators, 0.0);
        std::stringstream fields(line);
        std::string field;
        // The first field is skipped; the next 20 are the actuators' samples.
        std::getline(fields, field, ',');
        for (unsigned a = 0; a < kActuators && std::getline(fields, field, ','); ++a)
            sums.back()[a] += std::stod(field) * std::stod(field);
    }
    ASSERT_GT(rows, 0u);

    const Json data = pageData(readFile(path("three.html")));
    ASSERT_TRUE(data.is_object());
    EXPECT_EQ(data["name"], "three.json");
    // The page records the options that change the sound; --rate is not among them.
    EXPECT_EQ(data["options"], "--volume 40 --repeat 2");
    const Json& render = data["render"];
    ASSERT_TRUE(render.is_object());
    EXPECT_EQ(render["channels"], kActuators);
    EXPECT_DOUBLE_EQ(render["frameSeconds"].get<double>(), 0.01);
    // The duration is rows / 2000 seconds; for example, 1700 rows make 0.85 s.
    EXPECT_NEAR(render["duration"].get<double>(), static_cast<double>(rows) / 2000.0, 1e-9);
    const auto levels = fromBase64(render["levels"].get<std::string>());
    ASSERT_EQ(levels.size(), sums.size() * kActuators);
    unsigned lit = 0;
    for (std::size_t f = 0; f < sums.size(); ++f) {
        // The last frame may hold fewer than 20 samples; for example, with 1710 rows, frame 85
        // holds 10.
        const double samples = static_cast<double>(std::min<std::size_t>(20, rows - f * 20));
        for (unsigned a = 0; a < kActuators; ++a) {
            const double rms = std::sqrt(sums[f][a] / samples);
            // rms × √2 is the peak of a sine with that RMS. Its position on the level scale, times
            // 255, must match the page's byte within 1.
            const double expected = LevelScale::position(rms * std::sqrt(2.0)) * 255.0;
            const int level = levels[f * kActuators + a];
            ASSERT_NEAR(level, expected, 1.0) << "frame " << f << ", actuator " << a;
            lit += a == 3 && level > 0;
            if (a != 3) {
                ASSERT_EQ(level, 0) << "frame " << f << ", actuator " << a;
            }
        }
    }
    // Two plays of the 0.38 s sine after 0.1 s: most frames lit.
    EXPECT_GT(lit, 60u);
}

TEST_F(KorvanePreview, AMinuteStaysSmall)
{
    const std::string pattern = writePattern("long.json", onActuator(7));
    // --repeat 0 plays without end, so --length 60 bounds the page to one minute.
    const auto result = run({pattern, "-o", path("long.html"), "--repeat", "0", "--length", "60"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string page = readFile(path("long.html"));
    // 60 s in 10 ms frames is 6000 frames × 20 actuators = 120000 level bytes, or 160000 base64
    // characters; the whole page must still stay under 300 KiB.
    EXPECT_LT(page.size(), 300u * 1024u);
    const Json data = pageData(page);
    ASSERT_TRUE(data["render"].is_object());
    EXPECT_EQ(fromBase64(data["render"]["levels"].get<std::string>()).size(), 6000u * kActuators);
    // The page is all there is: no file is loaded from anywhere.
    for (const char* outside : {"src=", "href=", "@import", "url(", "https:"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

// An invalid pattern still gets its page, showing only why; text from the
// document cannot end the page's script early.
TEST_F(KorvanePreview, InvalidPatternsGetAPageOfTheirProblems)
{
    struct Case {
        const char* name;
        std::string document;
        const char* says;
    };
    // One document lacks "tracks"; the other's syntax error is on its second line.
    const Case cases[] = {
        {"missing.json", R"({"duration": 1})", "tracks"},
        {"syntax.json", "{\"duration\": 1,\n  \"tracks\": [}", "line 2"},
    };
    for (const Case& c : cases) {
        const std::string page = path(std::string(c.name) + ".html");
        const auto result = run({writePattern(c.name, c.document), "-o", page});
        // The run exits 1, yet the page is written: no render, the problems listed, and the first
        // of them an error.
        EXPECT_EQ(result.exitStatus, 1) << c.name << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << result.err;
        const Json data = pageData(readFile(page));
        ASSERT_TRUE(data.is_object()) << c.name;
        EXPECT_TRUE(data["render"].is_null()) << c.name;
        ASSERT_FALSE(data["problems"].empty()) << c.name;
        EXPECT_TRUE(data["problems"][0]["error"].get<bool>()) << c.name;
        EXPECT_NE(data["problems"].dump().find(c.says), std::string::npos) << c.name << data["problems"].dump();
    }

    // An unknown key is a warning on a pattern that plays; its name is the
    // author's text, and stays text.
    Json document = Json::parse(onActuator(1));
    // A key holding a closing script tag, which would end the page's data script if written into
    // the page as it stands.
    document["</script><script>alert(1)</script>"] = 1;
    const auto result = run({writePattern("key.json", document.dump()), "-o", path("key.html")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string page = readFile(path("key.html"));
    // The raw markup must not appear in the page, yet the parsed data must still hold the key's
    // exact text.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    const Json data = pageData(page);
    ASSERT_TRUE(data.is_object());
    EXPECT_TRUE(data["render"].is_object());
    // The unknown key is the only problem and only a warning, so the render is still there.
    ASSERT_EQ(data["problems"].size(), 1u) << data["problems"].dump();
    EXPECT_FALSE(data["problems"][0]["error"].get<bool>());
    EXPECT_NE(data["problems"][0].dump().find("</script><script>alert(1)"), std::string::npos);
}

TEST_F(KorvanePreview, BadCommandLinesExitWithStatus2)
{
    const std::string pattern = writePattern("two.json", onActuator(2));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case must be refused with its text. --repeat 0 without --length is refused by naming
    // --length.
    const Case cases[] = {
        {{pattern}, "no page given"},
        {{"-o", path("a.html")}, "no pattern file"},
        {{pattern, "-o"}, "-o"},
        {{pattern, "-o", path("a.html"), "--rate", "50"}, "--rate"},
        {{pattern, "-o", path("a.html"), "--length", "-1"}, "--length"},
        {{pattern, "-o", path("a.html"), "--volume", "300"}, "--volume"},
        {{pattern, "-o", path("a.html"), "--repeat", "0"}, "--length"},
        {{pattern, "-o", path("a.html"), "--loud"}, "unknown option '--loud'"},
        {{path("missing.json"), "-o", path("a.html")}, "cannot read"},
        {{pattern, "-o", path("no/such/dir/a.html")}, "cannot write"},
    };
    for (const Case& c : cases)
        expectRefused(c.args, c.says, path("a.html"));
    // After the unwritable page, no temporary file may be left where it would have gone.
    EXPECT_FALSE(std::filesystem::exists(path("no/such/dir/a.html.tmp")));
}

// --watch writes the page again when the pattern changes, with a new stamp
// in the script the open page checks, and ends cleanly on Ctrl-C.
TEST_F(KorvanePreview, WatchRewritesThePageWhenThePatternChanges)
{
    const std::string pattern = writePattern("moving.json", onActuator(2));
    const std::string page = path("moving.html");
    // The watcher keeps running until it gets SIGINT.
    ChildProcess child({KORVANE_BINARY, "preview", pattern, "-o", page, "--watch"});
    // Polls a condition every 10 ms, at most 1000 times (about 10 s), then returns the condition's
    // value one last time.
    const auto waitFor = [&](auto done) {
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    const auto litActuator = [&]() -> int {
        const Json data = pageData(readFile(page));
        if (!data.is_object() || !data["render"].is_object())
            return -1;
        const auto levels = fromBase64(data["render"]["levels"].get<std::string>());
        // Levels run frame after frame, 20 to a frame, so the first nonzero byte's index mod 20 is
        // its actuator; the result is -1 when nothing is lit or the page has no render.
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (levels[i] > 0)
                return static_cast<int>(i % kActuators);
        return -1;
    };
    // The watch script beside the page shows that the watcher has written its first page.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(page + ".watch.js"); })) << child.outputSoFar();
    EXPECT_EQ(litActuator(), 2);
    const Json first = pageData(readFile(page));
    ASSERT_TRUE(first["watch"].is_object());
    EXPECT_EQ(first["watch"]["script"], "moving.html.watch.js");
    const std::string firstStamp = first["watch"]["stamp"];
    // The stamp in the page's data must also be in the script the page checks.
    EXPECT_NE(readFile(page + ".watch.js").find(firstStamp), std::string::npos);

    // Moving the pattern to actuator 9 must bring a page lighting 9 with a new stamp, and the
    // script must pick up the new stamp too.
    writePattern("moving.json", onActuator(9));
    ASSERT_TRUE(waitFor([&] { return litActuator() == 9; })) << child.outputSoFar();
    const std::string secondStamp = pageData(readFile(page))["watch"]["stamp"];
    EXPECT_NE(secondStamp, firstStamp);
    EXPECT_TRUE(waitFor([&] { return readFile(page + ".watch.js").find(secondStamp) != std::string::npos; }));

    // A broken save gives a page of problems; watching goes on.
    writePattern("moving.json", "{");
    // An unparsable save gives a page without a render, and the watcher keeps running.
    EXPECT_TRUE(waitFor([&] { return pageData(readFile(page))["render"].is_null(); })) << child.outputSoFar();

    child.signal(SIGINT);
    const auto result = child.wait(30.0);
    // Ctrl-C ends the watcher with status 0, and the last page stays in place.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(page));
}

} // namespace
