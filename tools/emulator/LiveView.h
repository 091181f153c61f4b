#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quenra-core/src/korvane_capsule_positions.h"
#include "tools/common/LevelScale.h"

namespace korvane::emulator {

// What one vest's live view shows at one moment.
struct ViewSnapshot {
    std::array<double, qnc::capsule::kActuatorCount> levels{}; // per actuator, 0 (silent) to 1 (full scale)
    uint32_t serialNumber = 0;
    bool bound = false;                 // a host has bound the vest
    bool streaming = false;             // between stream start and stop
    double requestRate = 0.0;           // data requests per second, over the last second
    std::optional<uint8_t> lastFormat;  // format byte of the latest accepted stream data
    uint64_t answers = 0;               // accepted stream-data messages
    uint64_t late = 0;                  // of which arrived after the next request was due
    uint64_t bad = 0;                   // refused stream-data messages
    std::string lastError;              // why the latest one was refused
    unsigned actuatorCount = qnc::capsule::kActuatorCount; // the vest's; the map shows the first 20
};

// What the view shows above the vests' maps.
struct ViewTitle {
    std::chrono::system_clock::time_point wallTime; // when the frame was drawn
    std::string scene;                              // what is playing; empty: nothing named
    // A plain frame's levels are peaks over a span: when it began. Empty: one moment.
    std::optional<std::chrono::system_clock::time_point> since;
};

// The live view of korvane-vest-emulator: the 20 actuators on a front and a
// back torso outline with the stream's state, one map per vest, under a
// title line with the time of day and the scene playing. On a terminal it
// redraws in place (alternate screen, cursor hidden, line wrap off; all
// restored when the view ends), fits the terminal's size (a compact map when
// the full one does not fit, else a line saying what size it needs) and
// keeps the latest log lines in an area under the maps. Otherwise (a pipe,
// a log file) it prints log lines as they come and few plain frames: one
// at the first show(), then one per span in which something was felt or a
// vest's state changed, each actuator at its peak over the span (not
// counting the fading of what the previous frame showed). A span
// opens at the first such show() after the previous frame and is printed
// when the scene changes (under the name of the scene that ended), when the
// view ends, or kPlainPeriod after it opened. Thread-safe.
class LiveView {
public:
    using Clock = std::chrono::steady_clock;

    // Drawn level glyphs, silent to full scale; each actuator shows two of
    // them before its number ("@@07").
    static constexpr std::string_view kRamp = " .:-=+*#%@";
    // The level scale, the one of korvane render's pictures: dB against
    // full scale, from kFloorDb (blank) to 0 dB (@). The pictures measure the
    // RMS of short windows against a full-scale sine (RMS times the square
    // root of 2), the view the peak: the same number for a sine.
    static constexpr double kFloorDb = LevelScale::kFloorDb;
    // Layout of a frame's map lines: the front torso, a gap, the back torso.
    static constexpr int kTorsoWidth = 32;
    static constexpr int kGap = 6;
    static constexpr int kBackColumn = kTorsoWidth + kGap;
    static constexpr int kMapWidth = kBackColumn + kTorsoWidth;
    // Refresh period on a terminal; the longest span of a plain frame.
    static constexpr std::chrono::milliseconds kTerminalPeriod{50};
    static constexpr std::chrono::milliseconds kPlainPeriod{10000};
    // Log lines under the maps on a terminal: at most kLogLines, and the
    // full maps only while at least kMinLogLines fit.
    static constexpr std::size_t kLogLines = 6;
    static constexpr std::size_t kMinLogLines = 3;
    // The longest scene name shown.
    static constexpr std::size_t kSceneLength = 60;

    struct Size {
        int rows = 24;
        int columns = 80;
    };

    // terminal: redraw in place with escape codes; colour: 256-colour cells
    // (terminal only).
    LiveView(std::FILE* out, bool terminal, bool colour);
    ~LiveView();

    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Draws the vests' maps if a frame is due at now (the first call always
    // draws); off a terminal, also keeps their peaks and state changes for
    // the next frame. Returns whether it drew.
    bool show(const std::vector<ViewSnapshot>& vests, Clock::time_point now);
    // One log line (no newline): on a terminal it goes to the view's log
    // area, and is also printed as it is while the view has not started.
    void log(const std::string& line);
    // Names what plays from now on (control characters dropped, cut to
    // kSceneLength); empty: nothing named. Off a terminal, first prints the
    // open span's frame under the scene that ends. Returns the name as shown.
    std::string setScene(const std::string& scene);
    // Leaves the terminal as it was, or prints the open span's frame; show()
    // draws nothing after it.
    void end();

    // One vest's frame as text, a pure function of the snapshot: a status
    // line, the two torso maps, the stream line. No escape codes unless
    // colour is set. Compact: the maps without the outline lines that carry
    // no actuator, the sides in the FRONT/BACK line, the refusal on the
    // stream line (kCompactLines lines).
    static std::string frame(const ViewSnapshot& snapshot, bool colour, bool compact = false);
    static constexpr std::size_t kCompactLines = 9;
    // The vest's state for the status line, one of: waiting for a host,
    // host bound / not streaming, streaming with its request rate, streaming
    // but not asking for data.
    static std::string status(const ViewSnapshot& snapshot);
    // "[12:03:04.5] scene: NAME": local time of day to a tenth of a second;
    // "[12:03:01.2 to 12:03:04.5] scene: NAME" with a span.
    static std::string titleLine(const ViewTitle& title);
    // The frames of all vests under the title line, with the glyph legend:
    // a plain frame.
    static std::string page(const std::vector<ViewSnapshot>& vests, const ViewTitle& title, bool colour,
                            bool compact = false);
    // What a terminal of this size shows, at most size.rows lines: the page,
    // compact if the full one leaves fewer than kMinLogLines for the log,
    // then the latest log lines that fit; or, when not even the compact page
    // fits, the title, the size it needs, and the log.
    static std::string screen(const std::vector<ViewSnapshot>& vests, const ViewTitle& title,
                              const std::deque<std::string>& log, Size size, bool colour);
    // Position of a peak level (0 to 1, full scale) on the scale: 0 at or
    // below kFloorDb, 1 at 0 dB.
    static double scalePosition(double level);
    // The glyph index in kRamp for a level: the ninth of the scale it falls
    // in; 0 (blank) only at or below kFloorDb.
    static std::size_t glyphIndex(double level);
    // "15 (16-bit, 2000 Hz)" and the like.
    static std::string formatName(uint8_t formatByte);

private:
    bool showPlain(const std::vector<ViewSnapshot>& vests, Clock::time_point now);
    // The open span's frame, if any, under the scene playing; then no span.
    void closeSpan();
    // No peaks yet, no span; the latest levels fading.
    void afterFrame();
    void write(const std::string& text);
    Size terminalSize() const;

    std::mutex m_lock;
    std::FILE* m_out;
    bool m_terminal;
    bool m_colour;
    bool m_started = false;
    bool m_ended = false;
    std::optional<Clock::time_point> m_lastFrame;
    std::deque<std::string> m_log;
    std::string m_scene;
    // Off a terminal: the latest snapshots, each actuator's peak since the
    // previous frame, the levels that frame showed while they keep falling,
    // and when the open span began (none: nothing to print).
    std::vector<ViewSnapshot> m_latest;
    std::vector<std::array<double, qnc::capsule::kActuatorCount>> m_peaks;
    std::vector<std::array<double, qnc::capsule::kActuatorCount>> m_fading;
    std::optional<Clock::time_point> m_spanStart;
    std::chrono::system_clock::time_point m_spanWallStart;
};

} // namespace korvane::emulator
