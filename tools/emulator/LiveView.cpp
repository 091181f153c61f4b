#include "tools/emulator/LiveView.h"

#include <algorithm>
#include <cmath>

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

} // namespace

LiveView::LiveView(std::FILE* out, bool terminal, bool colour)
    : m_out(out), m_terminal(terminal), m_colour(terminal && colour)
{
}

LiveView::~LiveView()
{
    end();
}

std::size_t LiveView::glyphIndex(double level)
{
    if (!(level > 0.0))
        return 0;
    const auto top = kRamp.size() - 1;
    return std::min<std::size_t>(top, static_cast<std::size_t>(std::lround(level * static_cast<double>(top))));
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
    default: name = "unknown"; break;
    }
    return std::to_string(formatByte) + " (" + name + ")";
}

std::string LiveView::frame(const ViewSnapshot& snapshot, bool colour)
{
    char serial[64];
    std::snprintf(serial, sizeof serial, "Vest %u: ", snapshot.serialNumber);
    char rate[48];
    std::snprintf(rate, sizeof rate, "%.0f requests/s", snapshot.requestRate);
    std::string text = serial;
    text += snapshot.bound ? "host bound, " : "no host, ";
    text += snapshot.streaming ? "streaming, " : "not streaming, ";
    text += rate;
    if (snapshot.actuatorCount != kActuatorCount)
        text += ", " + std::to_string(snapshot.actuatorCount) + " actuators (the map shows 20)";
    text += '\n';
    std::string header = centred("FRONT", kTorsoWidth) + std::string(kGap, ' ') + centred("BACK", kTorsoWidth);
    header.erase(header.find_last_not_of(' ') + 1);
    text += header + '\n';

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
    std::string sides = "  right                     left";
    sides += std::string(kGap, ' ') + "  left                     right\n";
    text += sides;

    text += "last answer: ";
    text += snapshot.lastFormat ? "format " + formatName(*snapshot.lastFormat) : std::string("none yet");
    text += "; answers " + count(snapshot.answers) + ", late " + count(snapshot.late) + ", bad " + count(snapshot.bad) +
            '\n';
    if (snapshot.bad > 0 && !snapshot.lastError.empty())
        text += "last refused: " + snapshot.lastError + '\n';
    return text;
}

bool LiveView::show(const std::vector<ViewSnapshot>& vests, Clock::time_point now)
{
    std::lock_guard lock(m_lock);
    if (m_ended)
        return false;
    const auto period = m_terminal ? kTerminalPeriod : kPlainPeriod;
    if (m_lastFrame && now - *m_lastFrame < period)
        return false;
    m_lastFrame = now;

    std::string text;
    for (const auto& vest : vests)
        text += frame(vest, m_colour) + '\n';
    text += "peak level \"" + std::string(kRamp) + "\": silent to full scale\n"
            "front seen facing the wearer, back from behind\n";
    if (!m_terminal) {
        write(text + '\n');
        return true;
    }

    std::string screen;
    if (!m_started) {
        // Alternate screen, cursor hidden, no line wrap: a frame never scrolls.
        screen += "\x1b[?1049h\x1b[?25l\x1b[?7l";
        m_started = true;
    }
    screen += "\x1b[H";
    text += "-- log --\n";
    for (const auto& line : m_log)
        text += line + '\n';
    // Clear the rest of each line, then everything below the frame.
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        screen.append(text, start, end - start);
        screen += "\x1b[K\r\n";
        start = end + 1;
    }
    screen += "\x1b[J";
    write(screen);
    return true;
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

void LiveView::end()
{
    std::lock_guard lock(m_lock);
    if (m_ended)
        return;
    m_ended = true;
    if (m_terminal && m_started)
        write("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
}

void LiveView::write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fflush(m_out);
}

} // namespace korvane::emulator
