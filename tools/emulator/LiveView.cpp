#include "tools/emulator/LiveView.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <tuple>

#include <sys/ioctl.h>

#include "tools/emulator/DecodedBlock.h"

namespace korvane::emulator {

namespace {

using qnc::capsule::kActuatorCount;
using qnc::capsule::kPositions;

// A torso outline of kTorsoWidth columns, drawn with characters that are
// not in the level ramp. Actuator rows: y = 0.18, 0.06, -0.06, -0.18 m on
// lines 2, 4, 6 and 8.
constexpr std::array<std::string_view, 10> kTorso = {
    "          ____________          ",
    "   ______/            \\______   ",
    "  /                          \\  ",
    " |                            | ",
    " |                            | ",
    " |                            | ",
    " |                            | ",
    "  \\                          /  ",
    "   |                        |   ",
    "   |________________________|   ",
};
constexpr int kFirstActuatorLine = 2;
// The outline lines a compact map keeps: the shoulders, the actuator rows, the bottom.
constexpr std::array<std::size_t, 6> kCompactTorso = {1, 2, 4, 6, 8, 9};
constexpr double kTopRow = 0.18;    // metres
constexpr double kRowStep = 0.12;   // metres between actuator rows, two lines apart
constexpr double kColumnsPerMetre = 100.0;
constexpr int kCellWidth = 4;       // two glyphs, two digits
// Actuators closer than this to the x = 0 plane sit on the flanks: both maps show them.
constexpr double kFlank = 0.01;

// 256-colour backgrounds per glyph index: grey, then green through yellow to red.
constexpr std::array<int, 10> kBackground = {236, 238, 22, 28, 34, 70, 142, 178, 208, 196};

struct Place {
    bool front = false;
    bool back = false;
    int line = 0;        // within the torso outline
    int frontColumn = 0; // first column of the cell in the front torso
    int backColumn = 0;  // and in the back torso
};

// Where an actuator appears. x > 0 is the front, z < 0 the wearer's left.
// The front is seen facing the wearer (their left on the right), the back
// from behind (their left on the left).
Place placeOf(std::size_t actuator)
{
    const auto& [x, y, z] = kPositions[actuator];
    Place place;
    place.front = x > -kFlank;
    place.back = x < kFlank;
    place.line = std::clamp(kFirstActuatorLine + 2 * static_cast<int>(std::lround((kTopRow - y) / kRowStep)), 0,
                            static_cast<int>(kTorso.size()) - 1);
    auto column = [](double across) {
        const int centre = LiveView::kTorsoWidth / 2 + static_cast<int>(std::lround(across * kColumnsPerMetre));
        return std::clamp(centre - kCellWidth / 2, 0, LiveView::kTorsoWidth - kCellWidth);
    };
    place.frontColumn = column(-z);
    place.backColumn = column(z);
    return place;
}

std::string centred(std::string_view text, int width)
{
    const int left = std::max(0, (width - static_cast<int>(text.size())) / 2);
    std::string line(static_cast<std::size_t>(left), ' ');
    line += text;
    line.resize(static_cast<std::size_t>(std::max(width, static_cast<int>(line.size()))), ' ');
    return line;
}

std::string cellText(std::size_t actuator, std::size_t glyph)
{
    char text[kCellWidth + 1];
    std::snprintf(text, sizeof text, "%c%c%02zu", LiveView::kRamp[glyph], LiveView::kRamp[glyph], actuator);
    return text;
}

std::string colourCell(const std::string& text, std::size_t glyph)
{
    const int foreground = glyph < 6 ? 255 : 16;
    return "\x1b[48;5;" + std::to_string(kBackground[glyph]) + ";38;5;" + std::to_string(foreground) + "m" + text +
           "\x1b[0m";
}

std::string count(uint64_t value)
{
    return std::to_string(value);
}

// A torso's width of the sides of the wearer under or beside a map, the
// front seen facing the wearer, the back from behind; with the map's name
// in the middle if given.
std::string sides(bool front, std::string_view name)
{
    std::string line = centred(name, LiveView::kTorsoWidth);
    const std::string_view onLeft = front ? "right" : "left";
    const std::string_view onRight = front ? "left" : "right";
    line.replace(2, onLeft.size(), onLeft);
    line.replace(line.size() - onRight.size(), onRight.size(), onRight);
    return line;
}

std::string withoutTrailingBlanks(std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// At most width bytes, not ending inside a UTF-8 character.
std::string cut(std::string text, std::size_t width)
{
    if (text.size() <= width)
        return text;
    std::size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

LiveView::LiveView(std::FILE* out, bool terminal, bool colour)
    : m_out(out), m_terminal(terminal), m_colour(terminal && colour)
{
}

LiveView::~LiveView()
{
    end();
}

double LiveView::scalePosition(double level)
{
    return LevelScale::position(level);
}

std::size_t LiveView::glyphIndex(double level)
{
    const auto top = kRamp.size() - 1;
    const double glyph = std::ceil(scalePosition(level) * static_cast<double>(top));
    return std::min<std::size_t>(top, static_cast<std::size_t>(glyph));
}

std::string LiveView::formatName(uint8_t formatByte)
{
    const char* name = nullptr;
    switch (formatByte) {
    case 15: name = "16-bit, 2000 Hz"; break;
    case 14: name = "8-bit companded, 2000 Hz"; break;
    case 13: name = "4-bit companded, 2000 Hz"; break;
    case 9: name = "4-bit companded, 1000 Hz"; break;
    case 5: name = "4-bit companded, 500 Hz"; break;
    case DecodedBlock::kSlotsFormat: name = "legacy firmware slots, 2000 Hz"; break;
    default: name = "unknown"; break;
    }
    return std::to_string(formatByte) + " (" + name + ")";
}

std::string LiveView::status(const ViewSnapshot& snapshot)
{
    // The request rate covers the last second: after a stream stops it still
    // counts the stream's tail, so it is shown only while streaming.
    if (snapshot.streaming) {
        if (!(snapshot.requestRate > 0.0))
            return "streaming, no data request in the last second";
        char rate[48];
        std::snprintf(rate, sizeof rate, "%.0f requests/s", snapshot.requestRate);
        return std::string(snapshot.bound ? "streaming, " : "streaming without a bound host, ") + rate;
    }
    return snapshot.bound ? "host bound, not streaming" : "waiting for a host";
}

std::string LiveView::frame(const ViewSnapshot& snapshot, bool colour, bool compact)
{
    std::string text = "Vest " + std::to_string(snapshot.serialNumber) + ": " + status(snapshot);
    if (snapshot.actuatorCount != kActuatorCount)
        text += ", " + std::to_string(snapshot.actuatorCount) + " actuators (the map shows 20)";
    text += '\n';
    if (compact)
        text += withoutTrailingBlanks(sides(true, "FRONT") + std::string(kGap, ' ') + sides(false, "BACK")) + '\n';
    else
        text += withoutTrailingBlanks(centred("FRONT", kTorsoWidth) + std::string(kGap, ' ') +
                                      centred("BACK", kTorsoWidth)) + '\n';

    // The outline, then each actuator's cell over it.
    std::array<std::string, kTorso.size()> lines;
    for (std::size_t i = 0; i < kTorso.size(); ++i)
        lines[i] = std::string(kTorso[i]) + std::string(kGap, ' ') + std::string(kTorso[i]);
    struct Cell {
        int column;
        std::size_t glyph;
    };
    std::array<std::vector<Cell>, kTorso.size()> cells;
    for (std::size_t a = 0; a < kActuatorCount; ++a) {
        const Place place = placeOf(a);
        const std::size_t glyph = glyphIndex(snapshot.levels[a]);
        const std::string cell = cellText(a, glyph);
        auto& line = lines[static_cast<std::size_t>(place.line)];
        auto put = [&](int column) {
            line.replace(static_cast<std::size_t>(column), cell.size(), cell);
            cells[static_cast<std::size_t>(place.line)].push_back({column, glyph});
        };
        if (place.front)
            put(place.frontColumn);
        if (place.back)
            put(kBackColumn + place.backColumn);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (compact && std::find(kCompactTorso.begin(), kCompactTorso.end(), i) == kCompactTorso.end())
            continue;
        if (!colour || cells[i].empty()) {
            text += lines[i];
        } else {
            auto& row = cells[i];
            std::sort(row.begin(), row.end(), [](const Cell& l, const Cell& r) { return l.column < r.column; });
            std::size_t at = 0;
            for (const Cell& cell : row) {
                const auto column = static_cast<std::size_t>(cell.column);
                text.append(lines[i], at, column - at);
                text += colourCell(lines[i].substr(column, kCellWidth), cell.glyph);
                at = column + kCellWidth;
            }
            text.append(lines[i], at, std::string::npos);
        }
        // Trailing blanks only make the terminal work.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        text += '\n';
    }
    if (!compact)
        text += withoutTrailingBlanks(sides(true, "") + std::string(kGap, ' ') + sides(false, "")) + '\n';

    text += "last answer: ";
    text += snapshot.lastFormat ? "format " + formatName(*snapshot.lastFormat) : std::string("none yet");
    text += "; answers " + count(snapshot.answers) + ", late " + count(snapshot.late) + ", bad " + count(snapshot.bad);
    if (snapshot.bad > 0 && !snapshot.lastError.empty())
        text += (compact ? "; last refused: " : "\nlast refused: ") + snapshot.lastError;
    return text + '\n';
}

std::string LiveView::titleLine(const ViewTitle& title)
{
    auto clock = [](std::chrono::system_clock::time_point wallTime) {
        using namespace std::chrono;
        const auto sinceEpoch = wallTime.time_since_epoch();
        const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count();
        const auto tenths = duration_cast<milliseconds>(sinceEpoch).count() % 1000 / 100;
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%d", local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(tenths));
        return std::string(text);
    };
    std::string line = "[" + (title.since ? clock(*title.since) + " to " : std::string()) + clock(title.wallTime) + "]";
    return title.scene.empty() ? line : line + " scene: " + title.scene;
}

std::string LiveView::page(const std::vector<ViewSnapshot>& vests, const ViewTitle& title, bool colour, bool compact)
{
    std::string text = titleLine(title) + '\n';
    for (const auto& vest : vests)
        text += frame(vest, colour, compact) + (compact ? "" : "\n");
    if (compact)
        return text + "level \"" + std::string(kRamp) + "\" -40 to 0 dB; front facing the wearer, back from behind\n";
    return text + "level \"" + std::string(kRamp) + "\": blank at -40 dB or less, @ at full scale (0 dB)\n"
                  "front seen facing the wearer, back from behind\n";
}

std::string LiveView::screen(const std::vector<ViewSnapshot>& vests, const ViewTitle& title,
                             const std::deque<std::string>& log, Size size, bool colour)
{
    const auto rows = static_cast<std::size_t>(std::max(size.rows, 0));
    const auto columns = static_cast<std::size_t>(std::max(size.columns, 0));
    std::vector<std::string> lines;
    std::size_t needed = 0; // rows of the compact page with the least log
    for (const bool compact : {false, true}) {
        lines = linesOf(page(vests, title, colour, compact));
        needed = lines.size() + 1 + kMinLogLines;
        if (needed <= rows && columns >= static_cast<std::size_t>(kMapWidth))
            break;
        lines.clear();
    }
    if (lines.empty()) {
        lines.push_back(titleLine(title));
        lines.push_back("The live view of " + std::to_string(vests.size()) + (vests.size() == 1 ? " vest" : " vests") +
                        " needs more room:");
        lines.push_back(std::to_string(needed) + " rows and " + std::to_string(kMapWidth) +
                        " columns; this terminal has " + std::to_string(size.rows) + " and " +
                        std::to_string(size.columns) + ".");
        for (const auto& vest : vests)
            lines.push_back("Vest " + std::to_string(vest.serialNumber) + ": " + status(vest));
    }
    lines.push_back("-- log --");
    const std::size_t room = rows > lines.size() ? std::min(kLogLines, rows - lines.size()) : 0;
    for (std::size_t i = log.size() - std::min(room, log.size()); i < log.size(); ++i)
        lines.push_back(log[i]);
    lines.resize(std::min(lines.size(), rows));

    std::string text;
    for (auto& line : lines) {
        // Map lines are at most kMapWidth wide; only plain lines can be longer.
        if (line.find('\x1b') == std::string::npos)
            line = cut(std::move(line), columns);
        text += line + '\n';
    }
    return text;
}

bool LiveView::show(const std::vector<ViewSnapshot>& vests, Clock::time_point now)
{
    std::lock_guard lock(m_lock);
    if (m_ended)
        return false;
    if (!m_terminal)
        return showPlain(vests, now);
    if (m_lastFrame && now - *m_lastFrame < kTerminalPeriod)
        return false;
    m_lastFrame = now;

    const ViewTitle title{std::chrono::system_clock::now(), m_scene};

    std::string text;
    if (!m_started) {
        // Alternate screen, cursor hidden, no line wrap: a frame never scrolls.
        text += "\x1b[?1049h\x1b[?25l\x1b[?7l";
        m_started = true;
    }
    text += "\x1b[H";
    // Clear the rest of each line, then everything below the frame. No line
    // break after the last one: on the bottom row it would scroll.
    const std::string lines = screen(vests, title, m_log, terminalSize(), m_colour);
    for (std::size_t start = 0; start < lines.size();) {
        const auto end = lines.find('\n', start);
        if (start > 0)
            text += "\r\n";
        text.append(lines, start, end - start);
        text += "\x1b[K";
        start = end + 1;
    }
    text += "\x1b[J";
    write(text);
    return true;
}

bool LiveView::showPlain(const std::vector<ViewSnapshot>& vests, Clock::time_point now)
{
    // What a plain frame's reader needs to hear of: not the counters that
    // run on with every answer, nor the request rate beyond whether there is one.
    auto state = [](const ViewSnapshot& v) {
        return std::tuple(v.serialNumber, v.bound, v.streaming, v.streaming && v.requestRate > 0.0, v.lastFormat,
                          v.bad, v.actuatorCount);
    };
    if (!m_lastFrame) {
        // The first frame: the vests' state as the view starts.
        m_lastFrame = now;
        m_latest = vests;
        write(page(vests, {std::chrono::system_clock::now(), m_scene}, false) + '\n');
        afterFrame();
        return true;
    }

    bool changed = vests.size() != m_latest.size();
    for (std::size_t v = 0; v < vests.size() && !changed; ++v)
        changed = state(vests[v]) != state(m_latest[v]);
    m_peaks.resize(vests.size());
    m_fading.resize(vests.size());
    bool felt = false;
    for (std::size_t v = 0; v < vests.size(); ++v) {
        for (std::size_t a = 0; a < kActuatorCount; ++a) {
            const double level = vests[v].levels[a];
            // The meter's decay of what the previous frame showed (at a scene
            // change: the scene that ended) is not felt anew.
            double& fading = m_fading[v][a];
            if (level < fading) {
                fading = level;
                continue;
            }
            fading = 0.0;
            // A NaN level is passed over: max() keeps the peak held so far.
            m_peaks[v][a] = std::max(m_peaks[v][a], level);
            felt = felt || glyphIndex(m_peaks[v][a]) > 0;
        }
    }
    m_latest = vests;
    if (!m_spanStart && (felt || changed)) {
        m_spanStart = now;
        m_spanWallStart = std::chrono::system_clock::now();
    }
    if (!m_spanStart || now - *m_spanStart < kPlainPeriod)
        return false;
    closeSpan();
    return true;
}

void LiveView::closeSpan()
{
    if (!m_spanStart)
        return;
    std::vector<ViewSnapshot> held = m_latest;
    for (std::size_t v = 0; v < held.size() && v < m_peaks.size(); ++v)
        held[v].levels = m_peaks[v];
    write(page(held, {std::chrono::system_clock::now(), m_scene, m_spanWallStart}, false) + '\n');
    afterFrame();
}

void LiveView::afterFrame()
{
    m_peaks.assign(m_latest.size(), {});
    m_fading.clear();
    for (const auto& vest : m_latest)
        m_fading.push_back(vest.levels);
    m_spanStart.reset();
}

void LiveView::log(const std::string& line)
{
    std::lock_guard lock(m_lock);
    if (!m_terminal || !m_started || m_ended) {
        write(line + '\n');
        if (!m_terminal)
            return;
    }
    m_log.push_back(line);
    while (m_log.size() > kLogLines)
        m_log.pop_front();
}

std::string LiveView::setScene(const std::string& scene)
{
    // Control characters could move the cursor on a terminal.
    std::string name;
    for (const char c : scene)
        if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f')
            name += c;
    const auto first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : withoutTrailingBlanks(name.substr(first));
    std::lock_guard lock(m_lock);
    if (!m_terminal && !m_ended)
        closeSpan();
    m_scene = cut(std::move(name), kSceneLength);
    return m_scene;
}

void LiveView::end()
{
    std::lock_guard lock(m_lock);
    if (m_ended)
        return;
    m_ended = true;
    if (!m_terminal)
        closeSpan();
    if (m_terminal && m_started)
        write("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
}

LiveView::Size LiveView::terminalSize() const
{
    winsize window{};
    const int descriptor = ::fileno(m_out);
    if (descriptor < 0 || ::ioctl(descriptor, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0)
        return {};
    return {window.ws_row, window.ws_col};
}

void LiveView::write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fflush(m_out);
}

} // namespace korvane::emulator
