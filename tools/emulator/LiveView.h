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

// The live view of korvane-vest-emulator: the 20 actuators on a front and a
// back torso outline with the stream's state, one map per vest. On a
// terminal it redraws in place (alternate screen, cursor hidden, line wrap
// off; all restored when the view ends) and keeps the latest log lines in
// an area under the maps; otherwise it prints a plain frame once a second
// and log lines as they come. Thread-safe.
class LiveView {
public:
    using Clock = std::chrono::steady_clock;

    // Drawn level glyphs, silent to full scale; each actuator shows two of
    // them before its number ("@@07").
    static constexpr std::string_view kRamp = " .:-=+*#%@";
    // Layout of a frame's map lines: the front torso, a gap, the back torso.
    static constexpr int kTorsoWidth = 32;
    static constexpr int kGap = 6;
    static constexpr int kBackColumn = kTorsoWidth + kGap;
    // Refresh periods: every frame on a terminal, one in twenty otherwise.
    static constexpr std::chrono::milliseconds kTerminalPeriod{50};
    static constexpr std::chrono::milliseconds kPlainPeriod{1000};
    static constexpr std::size_t kLogLines = 6;

    // terminal: redraw in place with escape codes; colour: 256-colour cells
    // (terminal only).
    LiveView(std::FILE* out, bool terminal, bool colour);
    ~LiveView();

    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Draws the vests' maps if a frame is due at now (the first call always
    // draws). Returns whether it drew.
    bool show(const std::vector<ViewSnapshot>& vests, Clock::time_point now);
    // One log line (no newline): on a terminal it goes to the view's log
    // area, and is also printed as it is while the view has not started.
    void log(const std::string& line);
    // Leaves the terminal as it was; show() draws nothing after it.
    void end();

    // One vest's frame as text, a pure function of the snapshot: a status
    // line, the two torso maps, the stream line. No escape codes unless
    // colour is set.
    static std::string frame(const ViewSnapshot& snapshot, bool colour);
    // The glyph index in kRamp for a level.
    static std::size_t glyphIndex(double level);
    // "15 (16-bit, 2000 Hz)" and the like.
    static std::string formatName(uint8_t formatByte);

private:
    void write(const std::string& text);

    std::mutex m_lock;
    std::FILE* m_out;
    bool m_terminal;
    bool m_colour;
    bool m_started = false;
    bool m_ended = false;
    std::optional<Clock::time_point> m_lastFrame;
    std::deque<std::string> m_log;
};

} // namespace korvane::emulator
