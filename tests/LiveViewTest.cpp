#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    for (const auto& expected : cases) {
        SCOPED_TRACE("actuator " + std::to_string(expected.actuator));
        ViewSnapshot snapshot;
        snapshot.levels[expected.actuator] = 1.0;
        const auto lines = linesOf(LiveView::frame(snapshot, false));

        // The map: between the FRONT/BACK header and the sides line.
        std::size_t header = 0;
        while (header < lines.size() && lines[header].find("FRONT") == std::string::npos)
            ++header;
        ASSERT_LT(header, lines.size());
        std::vector<std::size_t> actuatorLines; // map lines that carry actuator numbers
        std::size_t footer = header + 1;
        for (; footer < lines.size() && lines[footer].find("right") == std::string::npos; ++footer)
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

TEST(LiveView, EveryActuatorIsOnTheMapAndTheLevelsRamp)
{
    ViewSnapshot snapshot;
    for (std::size_t a = 0; a < kActuators; ++a)
        snapshot.levels[a] = static_cast<double>(a % 10) / 9.0;
    const std::string text = LiveView::frame(snapshot, false);
    for (std::size_t a = 0; a < kActuators; ++a) {
        const char glyph = LiveView::kRamp[a % 10];
        char cell[8];
        std::snprintf(cell, sizeof cell, "%c%c%02zu", glyph, glyph, a);
        EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
    }
    EXPECT_EQ(LiveView::glyphIndex(0.0), 0u);
    EXPECT_EQ(LiveView::glyphIndex(1.5), 9u);
    EXPECT_EQ(LiveView::glyphIndex(std::nan("")), 0u);
}

TEST(LiveView, StatusShowsTheStreamState)
{
    ViewSnapshot snapshot;
    snapshot.serialNumber = 0x01020304;
    snapshot.bound = true;
    snapshot.streaming = true;
    snapshot.requestRate = 100;
    snapshot.lastFormat = 13;
    snapshot.answers = 1234;
    snapshot.late = 5;
    snapshot.bad = 2;
    snapshot.lastError = "unknown format byte 7";
    const std::string text = LiveView::frame(snapshot, false);
    for (const char* part : {"Vest 16909060: ", "host bound, streaming", "100 requests/s",
                             "format 13 (4-bit companded, 2000 Hz)", "answers 1234, late 5, bad 2",
                             "last refused: unknown format byte 7"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    const std::string idle = LiveView::frame(ViewSnapshot{}, false);
    for (const char* part : {"no host, not streaming", "0 requests/s", "last answer: none yet"})
        EXPECT_NE(idle.find(part), std::string::npos) << part << "\n" << idle;
}

// Off a terminal: plain text, one frame a second, log lines straight through.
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
        EXPECT_FALSE(view.show({snapshot}, t0 + 500ms));
        EXPECT_TRUE(view.show({snapshot}, t0 + 1s));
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
