// `korvane validate` run as a program on documents written by the test: the
// SDK's verdict, every problem with its place in the document, warnings on
// documents the SDK accepts, and syntax errors shown at their line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// One track of two valid samples: the first placed by a vicinity, the
// second by weights for the 20 actuators.
Json validPattern()
{
    // Both samples share these fields. With maxDuration 0.5, the first sample starts at 0 and its
    // window ends at 0.5, exactly where the second begins, so they touch without overlapping.
    const Json common = {{"maxDuration", 0.5}, {"preDelay", 0},       {"postDelay", 0},
                         {"repeatCount", 1},   {"signalIndex", 108},  {"speed", 1},
                         {"startCrop", 0},     {"stopCrop", 0},       {"repeatSpat", false},
                         {"volumeKeyframes", Json::array()}};
    Json first = common;
    first["timestamp"] = 0;
    // The first sample's single spatial key frame holds one vicinity, which several cases edit or
    // copy through vicinity().
    first["spatKeyframes"] = {{{"timestamp", 0},
                               {"vicinities",
                                {{{"position", {0.1, 0, 0}},
                                  {"orientation", {1, 0, 0, 0}},
                                  {"scale", {0.1, 0.1, 0.1}},
                                  {"amplitude", 100}}}}}};
    Json second = common;
    second["timestamp"] = 0.5;
    // Twenty equal weights, one per actuator; the warning cases change this count.
    second["spatKeyframes"] = {{{"timestamp", 0}, {"weights", std::vector<double>(20, 50.0)}}};
    // The document lasts 1 and has one track at volume 100.
    return {{"duration", 1}, {"tracks", {{{"volume", 100}, {"samples", {first, second}}}}}};
}

Json& sample(Json& d, int i)
{
    // The non-const operator[] of nlohmann::json creates members that are missing, so the helpers
    // rely on the shape that validPattern builds.
    return d["tracks"][0]["samples"][i];
}
// The vicinity of the first sample, the weights of the second.
Json& vicinity(Json& d)
{
    return sample(d, 0)["spatKeyframes"][0]["vicinities"][0];
}
Json& weights(Json& d)
{
    return sample(d, 1)["spatKeyframes"][0]["weights"];
}

class KorvaneValidate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory name joins the process id and the test name, so concurrent runs and
        // different tests never share files; TearDown removes it with all it holds.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("korvane-validate-" + std::to_string(::getpid()) + "-" + test->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& text)
    {
        const fs::path path = dir / name;
        // Binary mode writes the text byte for byte, so the CR LF line ends of a syntax case reach
        // the tool unchanged.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static ChildProcess::Result validate(std::vector<std::string> files)
    {
        // The tool path and the validate subcommand go before the file names; the Result carries
        // the exit status and the captured output and error streams.
        files.insert(files.begin(), {KORVANE_TOOL, "validate"});
        return ChildProcess::run(files, 30.0);
    }

    fs::path dir;
};

struct Case {
    const char* name;
    std::function<void(Json&)> change;
    // 0 for a document the tool accepts, with or without warnings, and 1 for a refused one.
    int exitStatus;
    // Lines (or parts of them) the report holds, in this order.
    std::vector<std::string> expected;
};

TEST_F(KorvaneValidate, ListsEveryProblemWithItsPath)
{
    // Path prefixes in the tool's notation: array indexes in brackets, members joined by dots.
    const std::string s0 = "tracks[0].samples[0].";
    const std::string s1 = "tracks[0].samples[1].";
    const std::string v = s0 + "spatKeyframes[0].vicinities[0].";
    const std::vector<Case> cases = {
        {"valid", [](Json&) {}, 0, {": valid\n"}},
        // Refused without a word from the SDK.
        {"empty tracks", [](Json& d) { d["tracks"] = Json::array(); }, 1,
         {": INVALID\n", "  error: tracks: empty: a pattern needs at least one track\n"}},
        {"negative weight", [](Json& d) { weights(d)[3] = -5; }, 1,
         {"  error: " + s1 + "spatKeyframes[0].weights[3]: must be >= 0, found -5\n"}},
        {"weights as strings", [](Json& d) { weights(d) = std::vector<std::string>(20, "50"); }, 1,
         {"  error: " + s1 + "spatKeyframes[0].weights[0]: must be a number >= 0, found the string \"50\"\n",
          "  error: " + s1 + "spatKeyframes[0].weights[19]: must be a number >= 0, found the string \"50\"\n"}},
        {"two-number position", [](Json& d) { vicinity(d)["position"] = {0.1, 0}; }, 1,
         {"  error: " + v + "position: must hold 3 numbers [x, y, z], found 2 values\n"}},
        {"orientation outside -1..1", [](Json& d) { vicinity(d)["orientation"] = {1, 0, -1.5, 0}; }, 1,
         {"  error: " + v + "orientation[2]: must be within -1..1, found -1.5\n"}},
        // The SDK names the first problem only; every one is listed.
        {"several problems",
         [](Json& d) {
             // Four faults in one document. The SDK's line names only the track volume, while the
             // tool lists all four: sample 0 before sample 1 and, within sample 1, repeatCount
             // before speed.
             d["tracks"][0]["volume"] = -1;
             sample(d, 0).erase("maxDuration");
             sample(d, 1)["speed"] = "fast";
             // nlohmann::json keeps 2.0 as a floating value and dumps it as 2.0, the spelling the
             // tool refuses for a count.
             sample(d, 1)["repeatCount"] = 2.0;
         },
         1,
         {": INVALID\n", "  SDK: Invalid field type: 'volume' is expected to be of type 'positive float'.\n",
          "  error: tracks[0].volume: must be >= 0, found -1\n",
          "  error: " + s0 + "maxDuration: missing (required: a number >= 0)\n",
          "  error: " + s1 + "repeatCount: must be a whole number written without a fraction or exponent (2, not "
                             "2.0), found 2.0\n",
          "  error: " + s1 + "speed: must be a number >= 0, found the string \"fast\"\n"}},
        {"overlapping samples", [](Json& d) { sample(d, 1)["timestamp"] = 0.25; }, 1,
         {"  SDK: Invalid sample timestamp", "  error: " + s1 + "timestamp: starts at 0.25, before the previous "
                                                                "sample's window ends at 0.5"}},
        {"key frames out of order",
         [](Json& d) {
             // The second key frame's 0.2 comes before the first one's 0.5.
             sample(d, 0)["volumeKeyframes"] = {{{"timestamp", 0.5}, {"volume", 10}},
                                                {{"timestamp", 0.2}, {"volume", 5}}};
         },
         1,
         {"  error: " + s0 + "volumeKeyframes[1].timestamp: 0.2 is not after the previous key frame's time stamp "
                             "0.5; time stamps must increase strictly\n"}},
        {"weights and vicinities mixed in a sample",
         [](Json& d) {
             // A copy of the first sample's vicinity key frame is appended at time 1, after the
             // weights frame at 0, so the mix of kinds is the only fault.
             sample(d, 1)["spatKeyframes"].push_back(sample(d, 0)["spatKeyframes"][0]);
             sample(d, 1)["spatKeyframes"][1]["timestamp"] = 1;
         },
         1,
         {"  error: " + s1 + "spatKeyframes: key frame [0] has 'weights' but [1] has 'vicinities': all key frames "
                             "of a sample must use the same kind\n"}},
        {"not an object", [](Json& d) { d = Json::array({d}); }, 1,
         {"  error: the document must be a JSON object, found an array\n"}},
        // Accepted by the SDK, but probably mistakes: warnings, exit status 0.
        {"19 weights", [](Json& d) { weights(d).erase(19); }, 0,
         {": valid, 1 warning\n", "  warning: " + s1 + "spatKeyframes[0].weights: 19 values for 20 actuators: "
                                                       "actuators 19 and above stay still\n"}},
        {"22 weights", [](Json& d) { weights(d).push_back(1); weights(d).push_back(1); }, 0,
         {": valid, 1 warning\n", "weights: 22 values for 20 actuators: the last 2 are ignored\n"}},
        // A key frame with both is placed by its vicinities: valid ones are a
        // warning, broken ones are refused like anywhere else.
        {"weights beside valid vicinities",
         [](Json& d) { sample(d, 1)["spatKeyframes"][0]["vicinities"] = {vicinity(d)}; },
         0,
         {": valid, 1 warning\n", "  warning: " + s1 +
                                      "spatKeyframes[0]: has both 'weights' and 'vicinities': the vicinities place it, "
                                      "the weights are ignored\n"}},
        {"weights beside broken vicinities",
         [](Json& d) {
             // A copy of the valid vicinity without its orientation; placed beside weights, it is
             // still checked and refused.
             Json broken = vicinity(d);
             broken.erase("orientation");
             sample(d, 1)["spatKeyframes"][0]["vicinities"] = {broken};
         },
         1,
         {": INVALID\n", "  error: " + s1 + "spatKeyframes[0].vicinities[0].orientation: missing (required: an array)\n"}},
        {"misspelt optional key", [](Json& d) { d["patternboost"] = 20; }, 0,
         {": valid, 1 warning\n", "  warning: patternboost: unknown key, ignored (did you mean 'patternBoost'?)\n"}},
        {"schema reference", [](Json& d) { d["$schema"] = "pattern.schema.json"; }, 0, {": valid\n"}},
    };
    // Each case starts from a fresh valid document, indented by dump(2), and overwrites the same
    // file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json document = validPattern();
        c.change(document);
        const auto r = validate({file("pattern.json", document.dump(2))});
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out << r.err;
        // at moves past each part found, so the parts must appear in the listed order without
        // overlapping; the weights-as-strings case thus checks the first and the last of its
        // twenty errors.
        std::size_t at = 0;
        for (const auto& part : c.expected) {
            const auto found = r.out.find(part, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << r.out;
            at = found + part.size();
        }
        // The tool's pass agrees with the SDK: an error for every refusal,
        // none on an accepted document.
        EXPECT_EQ(r.out.find("for a reason this tool does not know"), std::string::npos) << r.out;
        // An accepted document, even one with warnings, must print no error line.
        if (c.exitStatus == 0) {
            EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
        }
    }
}

TEST_F(KorvaneValidate, SyntaxErrorsShowTheLineAndAColumnCaret)
{
    struct SyntaxCase {
        const char* name;
        std::string text;
        std::string report; // everything after the SDK's line
    };
    // A minified document: one long line, shown around the error only.
    const std::string before = "{\"padding\": \"" + std::string(280, 'x') + "\", \"duration\": 1 ";
    const std::string minified = before + "\"tracks\": []}";
    const std::vector<SyntaxCase> cases = {
        // Windows line ends: the line is shown without its CR.
        {"missing comma",
         "{\r\n  \"duration\": 1,\r\n  \"tracks\": [ { \"volume\": 100 \"samples\": [] } ]\r\n}\r\n",
         "  error: line 3, column 31: syntax error while parsing object - unexpected string literal; expected '}' "
         "(a comma missing before it?)\n"
         "      3 |   \"tracks\": [ { \"volume\": 100 \"samples\": [] } ]\n"
         "        |                               ^\n"},
        // A tab stays a tab under the line, so the caret lines up in any terminal.
        {"trailing comma after a tab", "{\"duration\": 1,\t\"tracks\": [1,]}",
         "  error: line 1, column 30: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
         "literal (a comma too many before it?)\n"
         "      1 | {\"duration\": 1,\t\"tracks\": [1,]}\n"
         "        |                \t             ^\n"},
        // Columns count characters, not bytes.
        {"accented key", "{\"caf\u00e9\": 1 \"tracks\": []}",
         "  error: line 1, column 12: syntax error while parsing object - unexpected string literal; expected '}' "
         "(a comma missing before it?)\n"
         "      1 | {\"caf\u00e9\": 1 \"tracks\": []}\n"
         "        |            ^\n"},
        {"end of input", "{\"duration\": 1,\n",
         "  error: line 2, column 1: syntax error while parsing object key - unexpected end of input; expected "
         "string literal\n"
         "      2 | \n"
         "        | ^\n"},
        {"long line", minified,
         "  error: line 1, column " + std::to_string(before.size() + 1) +
             ": syntax error while parsing object - unexpected string literal; expected '}' (a comma missing "
             "before it?)\n"
             "      1 | ..." + minified.substr(before.size() - 60) + "\n"
             "        |    " + std::string(60, ' ') + "^\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every syntax case is refused with exit status 1.
        const auto r = validate({file("broken.json", c.text)});
        EXPECT_EQ(r.exitStatus, 1);
        // The SDK's message without the document it repeats.
        const std::string head = "broken.json: INVALID\n  SDK: Invalid json format\n";
        // The head ends with the SDK's line; the rest of the output must equal the report exactly,
        // so nothing may follow the caret line.
        const auto at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + head.size()), c.report);
    }
}

TEST_F(KorvaneValidate, ExitStatusIsTheWorstFile)
{
    Json warned = validPattern();
    // Without its first weight the sample holds 19, which the SDK accepts with a warning.
    weights(warned).erase(0);
    Json refused = validPattern();
    refused["tracks"] = Json::array();
    const std::string valid = file("valid.json", validPattern().dump());
    const std::string warning = file("warning.json", warned.dump());
    const std::string invalid = file("invalid.json", refused.dump());

    // Warnings do not raise the status: a valid file and a warned file together give 0.
    EXPECT_EQ(validate({valid, warning}).exitStatus, 0);
    // One refused file among accepted ones gives 1, and each file still gets its own report.
    const auto r = validate({warning, invalid, valid});
    EXPECT_EQ(r.exitStatus, 1);
    // Each file has its report.
    EXPECT_NE(r.out.find("warning.json: valid, 1 warning\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("invalid.json: INVALID\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("valid.json: valid\n"), std::string::npos) << r.out;
    // A missing file, no file at all and an unknown option each give 2, and 2 outranks the 1 of
    // the refused file beside the missing one.
    EXPECT_EQ(validate({invalid, (dir / "missing.json").string()}).exitStatus, 2);
    EXPECT_EQ(validate({}).exitStatus, 2);
    EXPECT_EQ(validate({"--strict", valid}).exitStatus, 2);
}

} // namespace
