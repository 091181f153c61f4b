#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/Framing.h"
#include "tools/emulator/LevelMeter.h"
#include "tools/emulator/LiveView.h"
#include "tools/emulator/RequestRate.h"
#include "tools/emulator/VestCore.h"
#include "tools/emulator/VestMonitor.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kActuators = 20;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The peak level drawn with glyph g of the ramp (1 to 9): the middle of its band.
double levelOfGlyph(std::size_t glyph)
{
    const double position = (static_cast<double>(glyph) - 0.5) / static_cast<double>(LiveView::kRamp.size() - 1);
    return std::pow(10.0, LiveView::kFloorDb * (1.0 - position) / 20.0);
}

std::string withoutEscapes(const std::string& line)
{
    return std::regex_replace(line, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

// channels x count samples: a sine of this amplitude on one channel, 250 Hz
// at 2000 Hz (its peaks fall on samples), silence elsewhere.
std::vector<std::vector<double>> sineOn(std::size_t channel, double amplitude, std::size_t count)
{
    std::vector<std::vector<double>> samples(kActuators, std::vector<double>(count, 0.0));
    for (std::size_t i = 0; i < count; ++i)
        samples[channel][i] = amplitude * std::sin(2.0 * M_PI * 250.0 * static_cast<double>(i) / 2000.0);
    return samples;
}

} // namespace

// Where a full-scale actuator shows up. The front map is seen facing the
// wearer (their left, z < 0, on the right), the back map from behind; the
// four flank actuators (x = 0) are on both maps, at the edges.
TEST(LiveView, HotActuatorIsDrawnAtItsPlaceOnly)
{
    struct Expected {
        std::size_t actuator;
        bool front, back;
        int row;              // 0 (top) to 3 (bottom) among the actuator rows
        bool leftOnFront;     // on the left half of the front map
        bool leftOnBack;      // on the left half of the back map
    };
    const Expected cases[] = {
        {16, true, false, 0, false, false}, // front top, wearer's left
        {0, true, false, 3, false, false},  // front bottom, wearer's left
        {14, true, false, 1, true, false},  // front upper, wearer's right
        {10, true, false, 2, true, false},  // front lower, wearer's right
        {9, false, true, 0, false, false},  // back top, wearer's right
        {7, false, true, 2, false, true},   // back lower, wearer's left
        {4, true, true, 1, false, true},    // left flank
        {18, true, true, 2, true, false},   // right flank
    };
    for (const bool compact : {false, true}) {
        for (const auto& expected : cases) {
            SCOPED_TRACE("actuator " + std::to_string(expected.actuator) + (compact ? ", compact" : ""));
            ViewSnapshot snapshot;
            snapshot.levels[expected.actuator] = 1.0;
            const auto lines = linesOf(LiveView::frame(snapshot, false, compact));
            if (compact) {
                EXPECT_EQ(lines.size(), LiveView::kCompactLines);
            }

            // The map: between the FRONT/BACK header and the stream line.
            std::size_t header = 0;
            while (header < lines.size() && lines[header].find("FRONT") == std::string::npos)
                ++header;
            ASSERT_LT(header, lines.size());
            std::vector<std::size_t> actuatorLines; // map lines that carry actuator numbers
            std::size_t footer = header + 1;
            for (; footer < lines.size() && lines[footer].find("last answer") == std::string::npos; ++footer)
                if (lines[footer].find_first_of("0123456789") != std::string::npos)
                    actuatorLines.push_back(footer);
            ASSERT_EQ(actuatorLines.size(), 4u);

            const std::string label = (expected.actuator < 10 ? "0" : "") + std::to_string(expected.actuator);
            int onFront = 0, onBack = 0, hotGlyphs = 0;
            for (std::size_t l = 0; l < lines.size(); ++l) {
                const bool inMap = l > header && l < footer;
                if (inMap)
                    hotGlyphs += static_cast<int>(std::count(lines[l].begin(), lines[l].end(), '@'));
                for (auto at = lines[l].find("@@"); at != std::string::npos; at = lines[l].find("@@", at + 2)) {
                    ASSERT_TRUE(inMap) << lines[l];
                    EXPECT_EQ(lines[l].substr(at + 2, 2), label) << lines[l];
                    const auto row = std::find(actuatorLines.begin(), actuatorLines.end(), l) - actuatorLines.begin();
                    EXPECT_EQ(row, expected.row);
                    const bool back = at >= static_cast<std::size_t>(LiveView::kBackColumn);
                    const auto column = static_cast<int>(at) - (back ? LiveView::kBackColumn : 0) + 2; // cell centre
                    const bool left = column < LiveView::kTorsoWidth / 2;
                    (back ? onBack : onFront) += 1;
                    EXPECT_EQ(left, back ? expected.leftOnBack : expected.leftOnFront) << (back ? "back" : "front");
                }
            }
            EXPECT_EQ(onFront, expected.front ? 1 : 0);
            EXPECT_EQ(onBack, expected.back ? 1 : 0);
            EXPECT_EQ(hotGlyphs, 2 * (onFront + onBack)); // no '@' anywhere else on the map
        }
    }
}

TEST(LiveView, EveryActuatorIsOnTheMapAndTheLevelsRamp)
{
    ViewSnapshot snapshot;
    for (std::size_t a = 0; a < kActuators; ++a)
        snapshot.levels[a] = a % 10 == 0 ? 0.0 : levelOfGlyph(a % 10);
    const std::string text = LiveView::frame(snapshot, false);
    for (std::size_t a = 0; a < kActuators; ++a) {
        const char glyph = LiveView::kRamp[a % 10];
        char cell[8];
        std::snprintf(cell, sizeof cell, "%c%c%02zu", glyph, glyph, a);
        EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
    }
}

// Peak levels on korvane render's dB scale (-40 to 0 dB against a full-scale
// sine): blank only at or below its floor, where the pictures show the
// silent colour too.
TEST(LiveView, LevelsUseTheScaleOfTheRenderPictures)
{
    struct Case {
        double level;
        double position; // on the pictures' scale, for a sine of this peak
        std::size_t glyph;
    };
    const Case cases[] = {
        {1.0, 1.0, 9},          // 0 dB
        {1.5, 1.0, 9},          // clipped
        {0.5, 0.8495, 8},       // -6 dB
        {0.2, 0.6505, 6},       // -14 dB: '*', not blank
        {0.02, 0.1505, 2},      // -34 dB
        {0.0102, 0.0043, 1},    // just above the floor: still visible
        {0.009, 0.0, 0},        // below -40 dB
        {0.0, 0.0, 0},
        {std::nan(""), 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(LiveView::scalePosition(c.level), c.position, 1e-4);
        EXPECT_EQ(LiveView::glyphIndex(c.level), c.glyph);
    }
    ViewSnapshot snapshot;
    snapshot.levels[7] = 0.2;
    EXPECT_NE(LiveView::frame(snapshot, false).find("**07"), std::string::npos);
}

TEST(LiveView, StatusSaysOneState)
{
    struct Case {
        bool bound, streaming;
        double rate;
        const char* status;
    };
    // A stream's requests still count for a second after it stops: no rate then.
    const Case cases[] = {
        {false, false, 0, "waiting for a host"},
        {false, false, 93, "waiting for a host"},
        {true, false, 0, "host bound, not streaming"},
        {true, false, 93, "host bound, not streaming"},
        {true, true, 100, "streaming, 100 requests/s"},
        {true, true, 0, "streaming, no data request in the last second"},
        {false, true, 100, "streaming without a bound host, 100 requests/s"},
    };
    for (const auto& c : cases) {
        ViewSnapshot snapshot;
        snapshot.serialNumber = 0x01020304;
        snapshot.bound = c.bound;
        snapshot.streaming = c.streaming;
        snapshot.requestRate = c.rate;
        const auto lines = linesOf(LiveView::frame(snapshot, false));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("Vest 16909060: ") + c.status);
    }
}

TEST(LiveView, StreamLineShowsTheAnswers)
{
    ViewSnapshot snapshot;
    snapshot.lastFormat = 13;
    snapshot.answers = 1234;
    snapshot.late = 5;
    snapshot.bad = 2;
    snapshot.lastError = "unknown format byte 7";
    const std::string stream = "last answer: format 13 (4-bit companded, 2000 Hz); answers 1234, late 5, bad 2";
    auto lines = linesOf(LiveView::frame(snapshot, false));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], stream);
    EXPECT_EQ(lines.back(), "last refused: unknown format byte 7");
    lines = linesOf(LiveView::frame(snapshot, false, true));
    EXPECT_EQ(lines.back(), stream + "; last refused: unknown format byte 7");
    EXPECT_EQ(linesOf(LiveView::frame(ViewSnapshot{}, false)).back(),
              "last answer: none yet; answers 0, late 0, bad 0");
}

// A log reader gets the time of day and the scene on each frame's first line.
TEST(LiveView, TitleHasTheTimeOfDayAndTheScene)
{
    std::tm noon{};
    noon.tm_year = 126;
    noon.tm_mon = 2;
    noon.tm_mday = 14;
    noon.tm_hour = 12;
    noon.tm_min = 3;
    noon.tm_sec = 4;
    noon.tm_isdst = -1;
    const auto wall = std::chrono::system_clock::from_time_t(std::mktime(&noon)) + 560ms;
    EXPECT_EQ(LiveView::titleLine({wall, ""}), "[12:03:04.5]");
    // A plain frame's peaks cover a span.
    EXPECT_EQ(LiveView::titleLine({wall, "heartbeat", wall - 3s}), "[12:03:01.5 to 12:03:04.5] scene: heartbeat");
    const std::string page = LiveView::page({ViewSnapshot{}, ViewSnapshot{}}, {wall, "heartbeat"}, false);
    EXPECT_EQ(page.substr(0, page.find('\n')), "[12:03:04.5] scene: heartbeat");
}

// Off a terminal: plain text, log lines straight through.
TEST(LiveView, PlainOutputHasNoEscapeCodes)
{
    ViewSnapshot snapshot;
    snapshot.levels[3] = 0.7;
    snapshot.lastFormat = 15;
    EXPECT_EQ(LiveView::frame(snapshot, false).find('\x1b'), std::string::npos);
    EXPECT_NE(LiveView::frame(snapshot, true).find('\x1b'), std::string::npos);

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        LiveView view(out, false, true); // colour is for terminals only
        const auto t0 = Clock::now();
        EXPECT_TRUE(view.show({snapshot, snapshot}, t0));
        view.log("a log line");
        // Control characters never reach the output.
        EXPECT_EQ(view.setScene("\x1b[2J heart\tbeat  "), "[2J heartbeat");
        EXPECT_FALSE(view.show({snapshot}, t0 + 500ms));
        EXPECT_TRUE(view.show({snapshot}, t0 + 500ms + LiveView::kPlainPeriod));
    }
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("a log line\n"), std::string::npos);
    std::size_t frames = 0;
    for (auto at = text.find("FRONT"); at != std::string::npos; at = text.find("FRONT", at + 1))
        ++frames;
    EXPECT_EQ(frames, 3u); // two vests, then one
    const std::regex title("\\[(\\d\\d:\\d\\d:\\d\\d\\.\\d to )?\\d\\d:\\d\\d:\\d\\d\\.\\d\\](.*)");
    std::vector<std::string> titles;
    for (const auto& line : linesOf(text))
        if (std::smatch match; std::regex_match(line, match, title))
            titles.push_back(match[2]);
    EXPECT_EQ(titles, (std::vector<std::string>{"", " scene: [2J heartbeat"}));
}

namespace {

// A view off a terminal, writing to memory, shown snapshots at set times.
class PlainCapture {
public:
    PlainCapture() : m_out(::open_memstream(&m_buffer, &m_size)) { m_view.emplace(m_out, false, false); }
    ~PlainCapture()
    {
        m_view.reset();
        std::fclose(m_out);
        std::free(m_buffer);
    }

    LiveView& view() { return *m_view; }
    // Shows the vests every 50 ms from t0 + from up to t0 + to; the times a frame was drawn, from t0.
    std::vector<Clock::duration> play(const std::vector<ViewSnapshot>& vests, Clock::duration from,
                                      Clock::duration to)
    {
        std::vector<Clock::duration> drawn;
        for (auto at = from; at < to; at += LiveView::kTerminalPeriod)
            if (m_view->show(vests, t0 + at))
                drawn.push_back(at);
        return drawn;
    }
    // What was printed since the last call.
    std::string take()
    {
        std::fflush(m_out);
        std::string text(m_buffer + m_taken, m_size - m_taken);
        m_taken = m_size;
        return text;
    }

    const Clock::time_point t0 = Clock::now();

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_taken = 0;
    std::FILE* m_out;
    std::optional<LiveView> m_view;
};

// The title lines of plain frames, from the scene on ("" when none is named).
std::vector<std::string> titlesIn(const std::string& text)
{
    const std::regex title("\\[[0-9:. to]+\\]( scene: (.*))?");
    std::vector<std::string> titles;
    for (const auto& line : linesOf(text))
        if (std::smatch match; std::regex_match(line, match, title))
            titles.push_back(match[2]);
    return titles;
}

// The cells drawn above the floor ("@@07"), in the order printed.
std::vector<std::string> feltCells(const std::string& text)
{
    const std::regex cell("([.:\\-=+*#%@])\\1\\d\\d");
    std::vector<std::string> cells;
    for (std::sregex_iterator at(text.begin(), text.end(), cell), end; at != end; ++at)
        cells.push_back(at->str());
    return cells;
}

// A vest with these actuators at these levels, the others silent.
ViewSnapshot vestWith(uint32_t serial, std::initializer_list<std::pair<std::size_t, double>> levels = {})
{
    ViewSnapshot vest;
    vest.serialNumber = serial;
    for (const auto& [actuator, level] : levels)
        vest.levels[actuator] = level;
    return vest;
}

} // namespace

// A plain frame holds each actuator's peak since the previous frame: a
// burst long gone by the time the frame prints still shows, on its vest only.
TEST(LiveView, PlainFrameHoldsThePeaksOfItsSpan)
{
    PlainCapture capture;
    const ViewSnapshot quiet1 = vestWith(1), quiet2 = vestWith(2);
    EXPECT_TRUE(capture.view().show({quiet1, quiet2}, capture.t0));
    EXPECT_EQ(titlesIn(capture.take()).size(), 1u);

    // 100 ms at full scale on vest 2's actuator 7, then silence: the frame
    // comes a period after the burst began.
    EXPECT_TRUE(capture.play({quiet1, vestWith(2, {{7, 1.0}})}, 1s, 1100ms).empty());
    EXPECT_EQ(capture.play({quiet1, quiet2}, 1100ms, 15s), (std::vector<Clock::duration>{11s}));
    std::string text = capture.take();
    ASSERT_EQ(titlesIn(text).size(), 1u) << text;
    EXPECT_NE(text.find(" to "), std::string::npos) << text;
    EXPECT_EQ(feltCells(text), (std::vector<std::string>{"@@07"})) << text;
    EXPECT_LT(text.find("Vest 2:"), text.find("@@07")) << text;

    // Silence prints nothing, however long.
    EXPECT_TRUE(capture.play({quiet1, quiet2}, 15s, 120s).empty());
    EXPECT_EQ(capture.take(), "");

    // The next frame starts from silence: a quieter burst, not the old peak.
    capture.play({quiet1, vestWith(2, {{12, levelOfGlyph(3)}})}, 120s, 120100ms);
    capture.play({quiet1, quiet2}, 120100ms, 121s);
    capture.view().end(); // closes the span at once
    text = capture.take();
    EXPECT_EQ(titlesIn(text).size(), 1u) << text;
    EXPECT_EQ(feltCells(text), (std::vector<std::string>{"--12"})) << text;
    EXPECT_FALSE(capture.view().show({quiet1, vestWith(2, {{7, 1.0}})}, capture.t0 + 200s));
    EXPECT_EQ(capture.take(), "");
}

// While something is felt, a frame every kPlainPeriod, counted from the
// first show with something to tell after the previous frame.
TEST(LiveView, PlainFramesFollowThePeriodWhileFelt)
{
    PlainCapture capture;
    const auto drawn = capture.play({vestWith(1, {{5, 0.5}})}, 0s, 20150ms);
    EXPECT_EQ(drawn, (std::vector<Clock::duration>{0s, 10050ms, 20100ms}));
    EXPECT_EQ(titlesIn(capture.take()).size(), 3u);

    // It stops just after a frame: the meter's decay of what that frame
    // showed, then silence, is nothing new.
    for (int k = 1; k < 14; ++k)
        EXPECT_FALSE(capture.view().show({vestWith(1, {{5, 0.5 * std::pow(0.7, k)}})}, capture.t0 + 20100ms + k * 50ms));
    EXPECT_TRUE(capture.play({vestWith(1)}, 21s, 60s).empty());
    capture.view().end();
    EXPECT_EQ(capture.take(), "");
}

// A scene change prints the open span's frame under the scene that ended,
// before anything logged after it; a scene in which nothing was felt and
// nothing changed gets none.
TEST(LiveView, SceneChangeClosesTheSceneThatEnded)
{
    PlainCapture capture;
    capture.play({vestWith(1)}, 0s, 1s);
    capture.take();
    capture.view().setScene("heartbeat");
    capture.play({vestWith(1, {{3, 1.0}})}, 1s, 3s);
    capture.view().setScene("impact-front");
    capture.view().log("Scene: impact-front");
    std::string text = capture.take();
    EXPECT_EQ(titlesIn(text), (std::vector<std::string>{"heartbeat"})) << text;
    EXPECT_EQ(feltCells(text), (std::vector<std::string>{"@@03"})) << text;
    EXPECT_GT(text.find("Scene: impact-front"), text.find("@@03")) << text;

    // The heartbeat's tail fades in the next scene, where actuator 9 plays: only 9 is its own.
    for (int k = 1; k < 14; ++k)
        capture.view().show({vestWith(1, {{3, std::pow(0.7, k)}, {9, k > 4 ? 1.0 : 0.0}})}, capture.t0 + 3s + k * 50ms);
    capture.view().setScene("recoil");
    text = capture.take();
    EXPECT_EQ(titlesIn(text), (std::vector<std::string>{"impact-front"})) << text;
    EXPECT_EQ(feltCells(text), (std::vector<std::string>{"@@09"})) << text;

    capture.play({vestWith(1)}, 4s, 6s);
    capture.view().setScene("shield");
    EXPECT_EQ(capture.take(), "");

    capture.play({vestWith(1, {{9, 1.0}})}, 6s, 7s);
    capture.view().setScene("");
    capture.play({vestWith(1, {{11, 1.0}})}, 7s, 8s);
    capture.view().end();
    text = capture.take();
    EXPECT_EQ(titlesIn(text), (std::vector<std::string>{"shield", ""})) << text;
}

// Off a terminal a change of a vest's state is news even when nothing is
// felt; the counters that run on with every answer are not.
TEST(LiveView, PlainFrameForAStateChange)
{
    struct Case {
        const char* what;
        void (*change)(ViewSnapshot&);
        bool frame;
    };
    const Case cases[] = {
        {"answers, late ones and the rate run on",
         [](ViewSnapshot& v) {
             v.answers += 500;
             v.late += 3;
             v.requestRate = 97;
         },
         false},
        {"the host goes", [](ViewSnapshot& v) { v.bound = false; }, true},
        {"the stream stops", [](ViewSnapshot& v) { v.streaming = false; }, true},
        {"the vest stops asking", [](ViewSnapshot& v) { v.requestRate = 0; }, true},
        {"another format", [](ViewSnapshot& v) { v.lastFormat = 13; }, true},
        {"a refusal", [](ViewSnapshot& v) { ++v.bad; }, true},
    };
    ViewSnapshot streaming = vestWith(1);
    streaming.bound = streaming.streaming = true;
    streaming.requestRate = 100;
    streaming.lastFormat = 15;
    streaming.answers = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainCapture capture;
        capture.play({streaming}, 0s, 1s);
        capture.take();
        ViewSnapshot changed = streaming;
        c.change(changed);
        capture.play({changed}, 1s, 30s);
        const std::string text = capture.take();
        EXPECT_EQ(titlesIn(text).size(), c.frame ? 1u : 0u) << text;
    }
}

// On a terminal the view never draws more than fits: the full maps, the
// compact ones, or a line saying how much room it needs.
TEST(LiveView, ScreenFitsTheTerminal)
{
    enum Layout { Full, Compact, TooSmall };
    struct Case {
        std::size_t vests;
        LiveView::Size size;
        Layout layout;
    };
    const Case cases[] = {
        {1, {24, 80}, Full},
        {2, {24, 80}, Compact},
        {2, {50, 80}, Full},
        {3, {24, 80}, TooSmall},
        {3, {33, 80}, Compact},
        {1, {24, 60}, TooSmall},
        {1, {5, 80}, TooSmall},
    };
    ViewSnapshot vest;
    vest.serialNumber = 16909060;
    vest.streaming = vest.bound = true;
    vest.requestRate = 100;
    vest.bad = 1;
    vest.lastError = "a refusal long enough to run past the edge of an eighty-column terminal, surely";
    vest.levels.fill(1.0);
    std::deque<std::string> log;
    for (int i = 0; i < 10; ++i)
        log.push_back("log line " + std::to_string(i));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vests) + " vests, " + std::to_string(c.size.rows) + "x" +
                     std::to_string(c.size.columns));
        const std::vector<ViewSnapshot> vests(c.vests, vest);
        const ViewTitle title{std::chrono::system_clock::now(), "heartbeat"};
        const std::string text = LiveView::screen(vests, title, log, c.size, true);
        const auto lines = linesOf(text);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(c.size.rows)) << text;
        for (const auto& line : lines)
            EXPECT_LE(withoutEscapes(line).size(), static_cast<std::size_t>(c.size.columns)) << line;
        auto countLines = [&lines](auto predicate) {
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), predicate));
        };
        const auto maps = countLines([](const std::string& l) { return l.find("FRONT") != std::string::npos; });
        const auto statuses =
            countLines([](const std::string& l) { return l.rfind("Vest 16909060: streaming", 0) == 0; });
        const bool sidesLine = countLines([](const std::string& l) {
            return l.rfind("  right", 0) == 0 && l.find("FRONT") == std::string::npos;
        }) > 0;
        EXPECT_EQ(maps, c.layout == TooSmall ? 0 : c.vests);
        EXPECT_EQ(sidesLine, c.layout == Full);
        EXPECT_EQ(text.find("needs more room") != std::string::npos, c.layout == TooSmall);
        if (c.size.rows < 10)
            continue;
        EXPECT_EQ(statuses, c.vests);
        // The latest log lines at the bottom.
        const auto logHeader = std::find(lines.begin(), lines.end(), "-- log --");
        ASSERT_NE(logHeader, lines.end());
        EXPECT_GE(lines.end() - logHeader - 1, static_cast<std::ptrdiff_t>(LiveView::kMinLogLines));
        EXPECT_EQ(lines.back(), "log line 9");
    }
    const auto tooSmall = LiveView::screen(std::vector<ViewSnapshot>(3, vest), {}, log, {24, 80}, false);
    EXPECT_NE(tooSmall.find("33 rows and 70 columns; this terminal has 24 and 80."), std::string::npos) << tooSmall;

    // Drawn on a terminal of 24 rows (the default when the size is unknown):
    // no line break after the bottom row, which would scroll the screen.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        LiveView view(out, true, true);
        for (const auto& line : log)
            view.log(line);
        EXPECT_TRUE(view.show({vest, vest}, Clock::now()));
    }
    std::fclose(out);
    const std::string drawn(buffer, size);
    std::free(buffer);
    std::size_t breaks = 0;
    for (auto at = drawn.find("\r\n"); at != std::string::npos; at = drawn.find("\r\n", at + 2))
        ++breaks;
    EXPECT_EQ(breaks, 23u);
}

TEST(LevelMeter, PeakOfEachChannelThenHoldAndDecay)
{
    LevelMeter meter(kActuators, 100ms);
    const auto t0 = Clock::now();
    meter.add(sineOn(3, 0.8, 200), 2000.0, t0); // plays for 100 ms
    const auto& levels = meter.update(t0 + 50ms);
    EXPECT_NEAR(levels[3], 0.8, 1e-9);
    for (std::size_t c = 0; c < kActuators; ++c) {
        if (c == 3)
            continue;
        EXPECT_EQ(levels[c], 0.0) << c;
    }

    // Held while the block plays, then half per half-life, then silence.
    EXPECT_NEAR(meter.update(t0 + 100ms)[3], 0.8, 1e-9);
    EXPECT_NEAR(meter.update(t0 + 200ms)[3], 0.4, 1e-6);
    EXPECT_NEAR(meter.update(t0 + 300ms)[3], 0.2, 1e-6);
    EXPECT_EQ(meter.update(t0 + 2s)[3], 0.0);

    // A louder block shows at once; quieter ones that keep coming let the level fall.
    meter.add(sineOn(3, 0.5, 20), 2000.0, t0 + 3s);
    EXPECT_NEAR(meter.update(t0 + 3s + 50ms)[3], 0.5, 1e-9);
    meter.add(sineOn(3, 0.1, 200), 2000.0, t0 + 3s + 60ms);
    EXPECT_NEAR(meter.update(t0 + 3s + 150ms)[3], 0.25, 1e-6);
    meter.add(sineOn(3, 0.1, 200), 2000.0, t0 + 3s + 160ms);
    EXPECT_NEAR(meter.update(t0 + 3s + 250ms)[3], 0.125, 1e-6);
    meter.add(sineOn(3, 0.1, 200), 2000.0, t0 + 3s + 260ms);
    EXPECT_NEAR(meter.update(t0 + 3s + 350ms)[3], 0.1, 1e-9);
}

TEST(RequestRate, CountsTheRequestsOfTheLastSecond)
{
    RequestRate rate;
    const auto t0 = Clock::now();
    EXPECT_EQ(rate.perSecond(t0), 0.0);
    for (int i = 0; i < 200; ++i) // 100 a second for 2 s
        rate.add(t0 + i * 10ms);
    const auto last = t0 + 1990ms;
    EXPECT_EQ(rate.perSecond(last), 100.0);
    EXPECT_EQ(rate.perSecond(last + 500ms), 50.0); // half the window is silent
    EXPECT_EQ(rate.perSecond(last + 1s), 0.0);
    for (int i = 0; i < 10; ++i) // then 20 a second
        rate.add(last + 2s + i * 50ms);
    EXPECT_EQ(rate.perSecond(last + 2s + 450ms), 10.0);
}

// The monitor sees what a real stream carries through the core.
TEST(VestMonitor, SnapshotFollowsTheStream)
{
    VestCore core;
    VestMonitor monitor(core);
    for (uint8_t command : {0x11, 0x14}) {
        const auto request = Framing::frame(MessageId{command}, {});
        ASSERT_TRUE(core.handle(request.data(), request.size()));
    }
    const auto start = Clock::now();
    const auto request = core.nextOutgoing(start);
    ASSERT_TRUE(request);
    ASSERT_EQ((*request)[0], 0x16);

    // The answer: format 15 (16-bit), 20 samples of a sine of amplitude 0.5 on actuator 5.
    const auto sine = sineOn(5, 0.5, 20);
    std::vector<uint8_t> payload = {15, (*request)[3], (*request)[4], (*request)[5], (*request)[6], 20, 0};
    payload.resize(7 + 1000, 0);
    for (std::size_t r = 0; r < 20; ++r)
        for (std::size_t a = 0; a < kActuators; ++a) {
            const auto value = static_cast<int16_t>(std::lround(sine[a][r] * 32767.0));
            payload[7 + 2 * (r * kActuators + a)] = static_cast<uint8_t>(value & 0xFF);
            payload[7 + 2 * (r * kActuators + a) + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        }
    const auto data = Framing::frame(MessageId{0x96}, payload);
    EXPECT_FALSE(core.handle(data.data(), data.size()));
    ASSERT_EQ(core.streamStats().answers, 1u) << core.streamStats().lastError;

    const auto snapshot = monitor.snapshot(Clock::now());
    EXPECT_NEAR(snapshot.levels[5], 0.5, 1e-3);
    for (std::size_t a = 0; a < kActuators; ++a) {
        if (a == 5)
            continue;
        EXPECT_EQ(snapshot.levels[a], 0.0) << a;
    }
    EXPECT_EQ(snapshot.requestRate, 1.0);
    EXPECT_EQ(snapshot.lastFormat, std::optional<uint8_t>(15));
    EXPECT_TRUE(snapshot.bound);
    EXPECT_TRUE(snapshot.streaming);
    EXPECT_EQ(snapshot.answers, 1u);
    EXPECT_EQ(snapshot.bad, 0u);
}
