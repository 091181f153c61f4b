// `korvane render`, run as a user runs it: the built program on pattern
// files, its output read back with libsndfile and libpng.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quenra-core/src/korvane_capsule_positions.h"
#include "support/ChildProcess.h"
#include "support/KorvaneCommandTest.h"
#include "support/PatternDocuments.h"
#include "support/PngFile.h"
#include "tools/korvane/VestPictureGeometry.h"

namespace {

constexpr unsigned kActuators = 20;
// The sine of PatternDocuments: 3057 samples at 8000 Hz.
constexpr double kSineSeconds = 3057.0 / 8000.0;

struct Wav {
    SF_INFO info{};
    std::vector<float> samples; // interleaved

    double rms(unsigned channel) const
    {
        double sum = 0.0;
        for (sf_count_t i = 0; i < info.frames; ++i) {
            // Each frame holds kActuators interleaved values, so channel c of frame i sits at i ×
            // 20 + c; for example, frame 3 of channel 2 is samples[62].
            const double v = samples[static_cast<std::size_t>(i) * kActuators + channel];
            sum += v * v;
        }
        // This is the root mean square over all frames. A zero frame count gives 0 instead of
        // dividing by zero, and readWav forces that count for files whose channel count is wrong.
        return info.frames > 0 ? std::sqrt(sum / static_cast<double>(info.frames)) : 0.0;
    }
    unsigned loudest() const
    {
        // The strict comparison keeps the lower index on a tie, so a fully silent render reports
        // actuator 0. The RMS is recomputed on every comparison instead of being cached.
        unsigned best = 0;
        for (unsigned c = 1; c < kActuators; ++c)
            if (rms(c) > rms(best))
                best = c;
        return best;
    }
};

// The file is decoded whole into memory. A file libsndfile cannot open records a non-fatal test
// failure and comes back with no samples.
Wav readWav(const std::string& path)
{
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (!file) {
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return wav;
    }
    // The buffer is sized frames × channels, which is what sf_readf_float fills; a short read
    // shows up in the EXPECT_EQ below.
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
    EXPECT_EQ(sf_readf_float(file, wav.samples.data(), wav.info.frames), wav.info.frames);
    sf_close(file);
    // With another channel count, the fixed stride in rms would index the wrong values, so the
    // frame count is zeroed and the channel assertions in the tests report the mismatch.
    if (wav.info.channels != static_cast<int>(kActuators))
        wav.info.frames = 0; // reported by the test; nothing to index
    return wav;
}

std::string onActuator(unsigned actuator)
{
    // The pattern has one sample whose weights are all zero except 100 on the chosen actuator.
    // Fixed weights place the effect directly, so heading and mirror options leave it where it is.
    PatternDocuments::Sample s;
    s.weights.assign(kActuators, 0.0);
    s.weights[actuator] = 100.0;
    return PatternDocuments::pattern({s});
}

// A small sphere resting on an actuator: unlike fixed weights, it follows
// the spatial transform.
std::string sphereAt(unsigned actuator)
{
    // The path starts and ends at the actuator's own position from kPositions, so the sphere stays
    // still for the whole sample.
    const auto& p = qnc::capsule::kPositions[actuator];
    PatternDocuments::Sample s;
    s.path = {{{p[0], p[1], p[2]}, {p[0], p[1], p[2]}}};
    nlohmann::json sample = PatternDocuments::sample(s);
    // Every spatial keyframe gets its first vicinity scaled to 0.08 on each axis. That keeps the
    // sphere small enough to reach mainly the actuator it rests on.
    for (auto& key : sample["spatKeyframes"])
        key["vicinities"][0]["scale"] = {0.08, 0.08, 0.08};
    // The sample is wrapped in a one-second document with a single track at volume 100.
    return nlohmann::json{{"duration", 1}, {"tracks", {{{"volume", 100}, {"samples", nlohmann::json::array({sample})}}}}}.dump();
}

class KorvaneRender : public KorvaneCommandTest {
protected:
    // Every run of this fixture calls the built program with the render subcommand in front of the
    // given arguments.
    KorvaneRender() : KorvaneCommandTest(KORVANE_BINARY, "render") {}

    std::string writePattern(const std::string& name, const std::string& text) const
    {
        // The temporary ofstream is flushed and closed at the end of this statement, so the whole
        // pattern is on disk before the path is returned and the program reads it.
        std::ofstream(path(name)) << text;
        return path(name);
    }

    ChildProcess::Result render(std::vector<std::string> args) const { return run(std::move(args)); }
};

TEST_F(KorvaneRender, WavHasOneFloatChannelPerActuatorAtTheRenderRate)
{
    const std::string out = path("two.wav");
    // One lit actuator at a 3000 Hz rate. The output path is then reused to check both the summary
    // text and the file itself.
    const auto result = render({writePattern("two.json", onActuator(2)), "-o", out, "--rate", "3000"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Standard output is expected to name the written file and the rate used.
    EXPECT_NE(result.out.find(out), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("3000 Hz"), std::string::npos) << result.out;

    const Wav wav = readWav(out);
    EXPECT_EQ(wav.info.channels, 20);
    EXPECT_EQ(wav.info.samplerate, 3000);
    // Plain or extensible RIFF WAVE (libsndfile writes more than two channels as extensible).
    const int type = wav.info.format & SF_FORMAT_TYPEMASK;
    EXPECT_TRUE(type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) << std::hex << type;
    // The samples must be 32-bit floats, not integer PCM.
    EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    // Only actuator 2 has a non-zero weight, so it must carry signal and every other channel must
    // be exactly silent.
    EXPECT_GT(wav.rms(2), 0.1);
    for (unsigned c = 0; c < kActuators; ++c) {
        if (c != 2) {
            EXPECT_EQ(wav.rms(c), 0.0) << "actuator " << c;
        }
    }
}

TEST_F(KorvaneRender, RenderEndsWhereTheEffectEnds)
{
    // The same one-actuator pattern is rendered again for each case, into the same output file.
    const std::string pattern = writePattern("two.json", onActuator(2));
    struct Case {
        std::vector<std::string> options;
        double seconds;
    };
    // Frame counts at 2000 Hz: the plain sine lasts 0.382125 s, giving 764.25 frames. With --at
    // 0.1 that becomes 564.25, with --speed 2 it becomes 382.125, and two plays with 0.5 s between
    // them give 2528.5.
    const Case cases[] = {
        {{}, kSineSeconds},
        {{"--at", "0.1"}, kSineSeconds - 0.1},
        {{"--speed", "2"}, kSineSeconds / 2},
        {{"--repeat", "2", "--delay", "0.5"}, 2 * kSineSeconds + 0.5},
    };
    for (const Case& c : cases) {
        // Each case overwrites out.wav, so every read sees only that case's render.
        std::vector<std::string> args{pattern, "-o", path("out.wav"), "--rate", "2000"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = render(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // Within two samples: where the signal crosses zero at its very end.
        EXPECT_NEAR(static_cast<double>(readWav(path("out.wav")).info.frames), c.seconds * 2000, 2.0)
            << ::testing::PrintToString(c.options);
    }
}

TEST_F(KorvaneRender, EffectOptionsChangeLevelAndPlace)
{
    const std::string pattern = writePattern("sphere.json", sphereAt(2));
    // The baseline must have actuator 2 loudest; otherwise the levels below, taken relative to it,
    // would mean nothing, so the test stops here.
    ASSERT_EQ(render({pattern, "-o", path("plain.wav")}).exitStatus, 0);
    const Wav plain = readWav(path("plain.wav"));
    ASSERT_EQ(plain.loudest(), 2u);

    struct Case {
        std::vector<std::string> options;
        std::vector<unsigned> lit;
        // The lit list gives the actuators that may be loudest after the options act. Each of them
        // must reach level times the plain RMS of actuator 2.
        double level; // their RMS, relative to actuator 2's in the plain render
    };
    const Case cases[] = {
        {{"--volume", "50"}, {2}, 0.5},
        {{"--mirror", "fb"}, {2, 6}, 1.0},  // adds the image across front and back
        {{"--heading", "180"}, {13}, 1.0},     // half a turn: to the back, other side
        {{"--height", "-0.12"}, {1}, 1.0},     // one row down
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{pattern, "-o", path("moved.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = render(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Wav moved = readWav(path("moved.wav"));
        const std::string name = ::testing::PrintToString(c.options);
        // When mirroring lights two actuators equally, either one may win loudest(), so membership
        // in the list is checked rather than one index.
        EXPECT_NE(std::find(c.lit.begin(), c.lit.end(), moved.loudest()), c.lit.end()) << name;
        for (unsigned a : c.lit)
            EXPECT_NEAR(moved.rms(a) / plain.rms(2), c.level, 0.03 * c.level) << name << " actuator " << a;
        // When the effect has moved away, actuator 2 must fall below 5 % of its plain RMS, so a
        // copy left behind is also caught.
        if (std::find(c.lit.begin(), c.lit.end(), 2u) == c.lit.end()) {
            EXPECT_LT(moved.rms(2), 0.05 * plain.rms(2)) << name;
        }
    }
}

TEST_F(KorvaneRender, PictureShowsWhereAndWhenTheActuatorsWork)
{
    using Geometry = VestPictureGeometry;
    // One actuator on the front and one on the back: each lit in turn.
    const unsigned pair[] = {2, 6};
    for (unsigned hot : pair) {
        // Cold is whichever actuator of the pair is not the lit one, so each pass checks one view
        // lit and the other dark.
        const unsigned cold = hot == pair[0] ? pair[1] : pair[0];
        const std::string out = path("vest.png");
        // Here the output name ends in .png, where other tests in this file write .wav or .csv.
        const auto result = render({writePattern("one.json", onActuator(hot)), "-o", out});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const PngFile png = PngFile::read(out);
        // Every pixel position below comes from VestPictureGeometry, so the picture must have
        // exactly the size it declares.
        ASSERT_EQ(png.width, static_cast<unsigned>(Geometry::kWidth));
        ASSERT_EQ(png.height, static_cast<unsigned>(Geometry::kHeight));

        // Below the number label, inside the disc.
        const auto spotLuminance = [&](unsigned actuator) {
            const auto spots = Geometry::spots(actuator);
            EXPECT_EQ(spots.size(), 1u);
            // The sample point is 4 pixels above the disc's bottom edge, on the vertical line
            // through its centre.
            return png.luminance(spots[0].x, spots[0].y + spots[0].radius - 4);
        };
        // A luminance above 150 counts as lit and below 30 as dark.
        EXPECT_GT(spotLuminance(hot), 150) << hot;
        EXPECT_LT(spotLuminance(cold), 30) << hot;

        // The level strip: lit while the sine plays (the first 80 % of the
        // render), dark for the other actuator.
        const auto hotRow = Geometry::stripRow(hot);
        const auto coldRow = Geometry::stripRow(cold);
        for (double at : {0.2, 0.5, 0.8}) {
            // The strip is sampled at fractions of its width, truncated to a pixel; for example,
            // with width 400 and at 0.5 the column is x + 200. Each sample is taken on the row's
            // vertical middle.
            const int x = hotRow.x + static_cast<int>(at * hotRow.width);
            EXPECT_GT(png.luminance(x, hotRow.y + hotRow.height / 2), 150) << hot << " at " << at;
            EXPECT_LT(png.luminance(x, coldRow.y + coldRow.height / 2), 30) << hot << " at " << at;
        }
    }
    // A side actuator is drawn on both views.
    EXPECT_EQ(Geometry::spots(4).size(), 2u);
}

TEST_F(KorvaneRender, PictureIsTitledAndExplainsItsColoursAndAxis)
{
    using Geometry = VestPictureGeometry;
    const std::string pattern = onActuator(2);
    // Each drawing renders under the given file name, which feeds the title. EXPECT is used
    // instead of ASSERT because assertions cannot be used in a lambda that returns a value; the
    // PNG is read even after a failed render.
    const auto draw = [&](const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> args{writePattern(name, pattern), "-o", path("vest.png")};
        args.insert(args.end(), options.begin(), options.end());
        const auto result = render(args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return PngFile::read(path("vest.png"));
    };
    const PngFile plain = draw("one.json", {});
    ASSERT_EQ(plain.height, static_cast<unsigned>(Geometry::kHeight));
    // The corner pixel is taken as the background colour.
    const auto background = plain.colour(0, 0);
    const auto inside = [](const Geometry::Rect& r, int x, int y) {
        // The test is half-open: x + width and y + height lie outside the rectangle.
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    };

    // Text where the geometry puts the title, the name of the time axis and
    // the legend.
    for (const auto& [what, rect] : {std::pair{"title", Geometry::title()}, std::pair{"axis", Geometry::timeAxisLabel()},
                                     std::pair{"legend", Geometry::legend()}}) {
        // Pixels darker than 120 count as ink, and more than 30 of them in a region count as text
        // being there.
        int ink = 0;
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                ink += plain.luminance(x, y) < 120;
        EXPECT_GT(ink, 30) << what;
    }

    // The title follows the file's name and the effect options, and stays in
    // its band (--heading does not move a pattern placed with weights).
    const struct {
        const char* name;
        std::vector<std::string> options;
    } retitled[] = {{"another-name.json", {}}, {"one.json", {"--heading", "90"}}};
    for (const auto& c : retitled) {
        const PngFile other = draw(c.name, c.options);
        // The buffers must be the same size before a pixel-by-pixel comparison means anything.
        ASSERT_EQ(other.rgb.size(), plain.rgb.size());
        int titleChanged = 0, restChanged = 0;
        for (int y = 0; y < Geometry::kHeight; ++y)
            for (int x = 0; x < Geometry::kWidth; ++x)
                if (other.colour(x, y) != plain.colour(x, y))
                    ++(inside(Geometry::title(), x, y) ? titleChanged : restChanged);
        EXPECT_GT(titleChanged, 0) << c.name;
        EXPECT_EQ(restChanged, 0) << c.name;
    }

    // The legend's bar starts at the colour of silence (actuator 6 does not
    // play) and shows the loud actuator's colour near its bright end.
    const auto bar = Geometry::legendBar();
    // The legend bar is read along its middle row.
    const int barY = bar.y + bar.height / 2;
    const auto silent = Geometry::spots(6)[0];
    // The bar's left end must match the disc colour of the silent actuator 6, and that colour must
    // differ from the background.
    EXPECT_EQ(plain.colour(bar.x, barY), plain.colour(silent.x, silent.y + silent.radius - 4));
    EXPECT_NE(plain.colour(bar.x, barY), background);
    const auto row = Geometry::stripRow(2);
    // The loud colour is read from the middle of actuator 2's level strip.
    const auto loud = plain.colour(row.x + row.width / 2, row.y + row.height / 2);
    // This finds the bar column nearest to the loud colour by summed absolute RGB difference. The
    // start value exceeds the largest possible difference of 765, and the strict comparison keeps
    // the leftmost column on a tie.
    int nearest = 0, distance = 1 << 30;
    for (int x = 0; x < bar.width; ++x) {
        const auto c = plain.colour(bar.x + x, barY);
        const int d = std::abs(c[0] - loud[0]) + std::abs(c[1] - loud[1]) + std::abs(c[2] - loud[2]);
        if (d < distance)
            distance = d, nearest = x;
    }
    EXPECT_LE(distance, 6);
    // The nearest column must lie in the bar's last quarter; for example, past column 150 of a
    // 200-wide bar.
    EXPECT_GT(nearest, bar.width * 3 / 4);
}

TEST_F(KorvaneRender, CsvHasAHeaderAndOneRowPerSample)
{
    const std::string out = path("endless.csv");
    // Repeat 0 has no natural end, so --length bounds it: 0.25 s at 1000 Hz is 250 rows.
    const auto result = render({writePattern("two.json", onActuator(2)), "-o", out, "--repeat", "0", "--length",
                                "0.25", "--rate", "1000"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    std::ifstream in(out);
    std::string header;
    std::getline(in, header);
    // The expected header is time followed by a0 through a19.
    std::string expected = "time";
    for (unsigned c = 0; c < kActuators; ++c)
        expected += ",a" + std::to_string(c);
    EXPECT_EQ(header, expected);

    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        // Cells are split on every comma, without any quoting rules.
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 250u); // 0.25 s at 1000 Hz
    double loud = 0.0;
    for (const auto& row : rows) {
        // Column 0 is the time, so actuator n sits in column n + 1. That makes column 4 the silent
        // actuator 3 and column 3 the lit actuator 2.
        ASSERT_EQ(row.size(), kActuators + 1);
        EXPECT_EQ(row[4], "0"); // actuator 3: nothing
        loud = std::max(loud, std::fabs(std::stod(row[3])));
    }
    EXPECT_GT(loud, 0.1);
    // Row 100 is at 100 / 1000 = 0.1 s, written with six decimals.
    EXPECT_EQ(rows[100][0], "0.100000");
}

TEST_F(KorvaneRender, InvalidPatternFailsWithTheEnginesMessage)
{
    // The document lacks its tracks. The run must exit with status 1, pass the engine's message
    // on, and leave no output file.
    const auto result = render({writePattern("bad.json", R"({"duration": 1})"), "-o", path("bad.wav")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Missing field: 'tracks' is required."), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(path("bad.wav")));
}

TEST_F(KorvaneRender, InterruptLeavesNoFileBehind)
{
    // An hour at 96 kHz takes a minute or so: long enough to interrupt.
    const std::string out = path("long.png");
    // That is 3600 s at 96000 Hz, or 345.6 million frames per channel, so the render is still
    // running when the signal arrives.
    ChildProcess child({KORVANE_BINARY, "render", writePattern("two.json", onActuator(2)), "-o", out, "--repeat", "0",
                        "--length", "3600", "--rate", "96000"});
    // This polls every 10 ms, up to 500 times, until the output file appears. That shows writing
    // has begun before the interrupt is sent.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(out)) << child.outputSoFar();
    child.signal(SIGINT);
    // The expected status 130 is 128 plus the signal number of SIGINT, and the partial file must
    // then be gone.
    const auto result = child.wait(30.0);
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(KorvaneRender, BadCommandLinesAndFilesExitWithStatus2)
{
    const std::string pattern = writePattern("two.json", onActuator(2));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{pattern}, "no output file"},
        {{"-o", path("a.wav")}, "no pattern file"},
        {{pattern, "-o", path("a.mp3")}, "cannot tell the format"},
        {{pattern, "-o", path("a.wav"), "--format", "mp3"}, "--format"},
        {{pattern, "-o", path("a.wav"), "--rate", "50"}, "--rate"},
        {{pattern, "-o", path("a.wav"), "--rate", "fast"}, "--rate"},
        {{pattern, "-o", path("a.wav"), "--length", "0"}, "--length"},
        {{pattern, "-o", path("a.wav"), "--volume", "300"}, "--volume"},
        {{pattern, "-o", path("a.wav"), "--repeat", "0"}, "--length"},
        {{pattern, "-o", path("a.wav"), "--loud"}, "unknown option '--loud'"},
        {{pattern, pattern, "-o", path("a.wav")}, "one pattern"},
        {{path("missing.json"), "-o", path("a.wav")}, "cannot read"},
        {{directory(), "-o", path("a.wav")}, "cannot read"},
        {{pattern, "-o", path("no/such/dir/a.wav")}, "cannot write"},
        {{pattern, "-o", path("no/such/dir/a.csv")}, "cannot write"},
        {{pattern, "-o", path("no/such/dir/a.png")}, "cannot write"},
    };
    // Every case goes to the fixture's expectRefused together with a.wav, the output path most
    // cases name.
    for (const Case& c : cases)
        expectRefused(c.args, c.says, path("a.wav"));

    const auto help = render({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // The help must exit 0 and mention each listed option, plus the text 60 s.
    for (const char* option : {"--output", "--format", "--rate", "--length", "--volume", "--mirror", "60 s"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

} // namespace

// Every JSON example of the documentation renders and is felt where its words
// say: each block is followed by a line `<!-- felt: WHERE... -->`, WHERE one
// of front, back, left, right, top, bottom, checked against the
// energy-weighted centre of the actuators that play it.
TEST_F(KorvaneRender, DocumentationExamplesAreFeltWhereTheirWordsSay)
{
    namespace fs = std::filesystem;
    // The pages are README.md plus every .md file directly in docs, without descending into
    // subdirectories.
    const fs::path source = KORVANE_SOURCE_DIR;
    std::vector<fs::path> pages = {source / "README.md"};
    for (const auto& entry : fs::directory_iterator(source / "docs"))
        if (entry.path().extension() == ".md")
            pages.push_back(entry.path());

    int examples = 0;
    for (const auto& page : pages) {
        std::ifstream in(page);
        std::string line;
        int lineNumber = 0;
        // lineNumber counts 1-based lines read so far, so start records the line of the opening
        // json fence.
        while (std::getline(in, line)) {
            ++lineNumber;
            if (line != "```json")
                continue;
            const int start = lineNumber;
            std::string document;
            // The body is gathered until the closing fence or the end of the file, and every line
            // read, the fence included, is counted.
            while (std::getline(in, line) && line != "```") {
                ++lineNumber;
                document += line + "\n";
            }
            ++lineNumber;
            std::string words;
            if (std::getline(in, line)) {
                ++lineNumber;
                const std::string prefix = "<!-- felt:";
                // The words lie between the prefix and the last four characters. For example, the
                // line <!-- felt: front left --> yields " front left", and the stream below skips
                // the spaces.
                if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 4)
                    words = line.substr(prefix.size(), line.size() - prefix.size() - 4);
            }
            const std::string where = page.filename().string() + ":" + std::to_string(start);
            SCOPED_TRACE(where);
            ASSERT_FALSE(words.empty()) << "no <!-- felt: ... --> line after the example";
            ++examples;

            // Each example gets its own WAV, while all of them reuse example.json for the pattern.
            const auto wav = path("example" + std::to_string(examples) + ".wav");
            const auto r = render({writePattern("example.json", document), "-o", wav});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            const Wav rendered = readWav(wav);
            // The centre is the energy-weighted mean of actuator positions, with energy as RMS
            // squared. For example, energies 3 and 1 at x = 0.1 and −0.1 give x = (0.3 − 0.1) / 4
            // = 0.05.
            std::array<double, 3> centre{};
            double total = 0.0;
            for (unsigned a = 0; a < kActuators; ++a) {
                const double energy = rendered.rms(a) * rendered.rms(a);
                for (int axis = 0; axis < 3; ++axis)
                    centre[static_cast<std::size_t>(axis)] += energy * qnc::capsule::kPositions[a][static_cast<std::size_t>(axis)];
                total += energy;
            }
            ASSERT_GT(total, 0.0) << "the example plays nothing";
            for (double& c : centre)
                c /= total;

            std::istringstream list(words);
            for (std::string word; list >> word;) {
                const struct {
                    const char* word;
                    int axis;
                    double sign;
                } kSides[] = {{"front", 0, 1}, {"back", 0, -1}, {"top", 1, 1}, {"bottom", 1, -1},
                              {"right", 2, 1}, {"left", 2, -1}};
                const auto side = std::find_if(std::begin(kSides), std::end(kSides),
                                               [&](const auto& k) { return word == k.word; });
                ASSERT_NE(side, std::end(kSides)) << "unknown place '" << word << "'";
                // The centre must lie more than 0.02 onto the named side of its axis.
                EXPECT_GT(side->sign * centre[static_cast<std::size_t>(side->axis)], 0.02)
                    << "not felt on the " << word << ": centre " << centre[0] << ", " << centre[1] << ", "
                    << centre[2];
            }
        }
    }
    // At least one example must be found, so an empty search does not pass silently.
    EXPECT_GE(examples, 1);
}

// The README's picture is what `korvane render` draws today for its pattern.
TEST_F(KorvaneRender, ReadmePictureIsTodaysRenderOfItsPattern)
{
    const std::string source = KORVANE_SOURCE_DIR;
    const auto picture = path("sweep-around.png");
    // The bundled example pattern is rendered with default options and compared pixel for pixel
    // with the committed image.
    const auto r = render({source + "/examples/patterns/sweep-around.json", "-o", picture});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(PngFile::read(picture).samePixelsAs(PngFile::read(source + "/docs/images/sweep-around.png")))
        << "render examples/patterns/sweep-around.json again into docs/images/";
}

// Options that cannot act on a pattern say so on standard error, and the
// render goes on.
TEST_F(KorvaneRender, OptionsThatCannotActSaySo)
{
    const std::string weights = writePattern("weights.json", onActuator(3));
    const std::string vicinity = writePattern("vicinity.json", sphereAt(3));
    // The message for --heading and --mirror is expected on standard error for a weight-placed
    // pattern. The --invert message is expected for the vicinity pattern in the last case.
    const std::string moved = "--heading, --mirror changes nothing here: the pattern places its effect with weights";
    const std::string inverted = "--invert changes nothing here";
    const struct {
        std::string pattern;
        std::vector<std::string> options;
        bool movedSaid, invertSaid;
    } cases[] = {
        {weights, {"--heading", "90", "--mirror", "fb"}, true, false},
        {vicinity, {"--heading", "90", "--mirror", "fb"}, false, false},
        {weights, {}, false, false},
        {vicinity, {"--invert", "rl"}, false, true},
    };
    for (const auto& c : cases) {
        // Every case writes CSV output and must still exit 0, since these notices do not stop the
        // render.
        std::vector<std::string> args = {c.pattern, "-o", path("out.csv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = render(args);
        // The trace names the pattern and only the first option, which is enough to tell the cases
        // apart.
        SCOPED_TRACE(c.pattern + " " + (c.options.empty() ? "" : c.options.front()));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err.find(moved) != std::string::npos, c.movedSaid) << r.err;
        EXPECT_EQ(r.err.find(inverted) != std::string::npos, c.invertSaid) << r.err;
    }
}
