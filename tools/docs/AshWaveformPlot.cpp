// Draws the stored pulse waveforms of the audio-to-haptics synthesis for the
// documentation: one small labelled plot per waveform, on a time axis in
// fractions of the pulse (each is played whole within its duration).
//
//   korvane_ash_waveform_plot <picture.png>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ash/Signal.h"
#include "tools/korvane/PicturePalette.h"
#include "tools/korvane/RgbImage.h"

namespace {

using Colour = RgbImage::Colour;
using Palette = PicturePalette;

constexpr Colour kFaintInk{130, 130, 130};
constexpr Colour kZero{160, 160, 160};

// The families keep one colour each, so the rows read at a glance.
constexpr Colour kBouncy{38, 110, 190};
constexpr Colour kRough{200, 80, 40};
constexpr Colour kSlick{20, 140, 120};
constexpr Colour kDefault{110, 70, 160};

constexpr int kMargin = 16;
constexpr int kHeaderHeight = 52;
constexpr int kPlotWidth = 264;
constexpr int kPlotHeight = 104;
// Room left of a plot for its value labels, and around it for its title and time labels.
constexpr int kValueLabels = 20;
constexpr int kCellWidth = kValueLabels + kPlotWidth + 20;
constexpr int kTitleHeight = 22;
constexpr int kCellHeight = kTitleHeight + kPlotHeight + 40;
constexpr int kColumns = 3;
constexpr int kRows = 4;
constexpr int kWidth = 2 * kMargin + kColumns * kCellWidth - 20;
constexpr int kHeight = kHeaderHeight + kRows * kCellHeight + kMargin - 8;

struct Panel {
    const char* name;
    const ash::BaseSignal& signal;
    Colour colour;
};

// Row of value v in [-1, 1] inside a plot whose top row is top.
int rowOf(double v, int top)
{
    return top + static_cast<int>(std::lround((1.0 - v) * 0.5 * (kPlotHeight - 1)));
}

// One waveform in a plot whose top-left corner is (left, top): each pixel
// column spans the samples that fall in it (joined to the column before), so
// no peak is lost however many samples share a column.
void plotWaveform(RgbImage& image, int left, int top, const Panel& panel)
{
    image.fillRect(left, top, kPlotWidth, kPlotHeight, Palette::kPaper);
    for (int quarter = 1; quarter < 4; ++quarter)
        image.fillRect(left + quarter * (kPlotWidth - 1) / 4, top, 1, kPlotHeight, Palette::kGrid);
    for (double v : {-0.5, 0.5})
        image.fillRect(left, rowOf(v, top), kPlotWidth, 1, Palette::kGrid);
    image.fillRect(left, rowOf(0.0, top), kPlotWidth, 1, kZero);

    const ash::BaseSignal& s = panel.signal;
    const double last = static_cast<double>(s.size() - 1);
    std::size_t from = 0;
    for (int x = 0; x < kPlotWidth; ++x) {
        const auto to = std::min(s.size() - 1, static_cast<std::size_t>(std::floor((x + 0.5) / (kPlotWidth - 1) * last)));
        double low = s[from];
        double high = s[from];
        for (std::size_t i = from; i <= to; ++i) {
            low = std::min(low, s[i]);
            high = std::max(high, s[i]);
        }
        const int y0 = rowOf(high, top);
        const int y1 = rowOf(low, top);
        // Two pixels wide and one taller on each side: a line that shows at a small size.
        image.fillRect(left + x, y0 - 1, 2, y1 - y0 + 3, panel.colour);
        from = to;
    }

    // The frame over the ends of the line, so it stays crisp.
    image.fillRect(left, top, kPlotWidth, 1, Palette::kRule);
    image.fillRect(left, top + kPlotHeight - 1, kPlotWidth, 1, Palette::kRule);
    image.fillRect(left, top, 1, kPlotHeight, Palette::kRule);
    image.fillRect(left + kPlotWidth - 1, top, 1, kPlotHeight, Palette::kRule);
}

void drawPanel(RgbImage& image, int cellLeft, int cellTop, const Panel& panel)
{
    const int left = cellLeft + kValueLabels;
    const int top = cellTop + kTitleHeight;
    image.text(left, cellTop + 2, panel.name, panel.colour, 2);
    image.rightText(left + kPlotWidth, cellTop + 8, std::to_string(panel.signal.size()) + " samples", kFaintInk);

    plotWaveform(image, left, top, panel);

    for (const auto& [value, label] : {std::pair{1.0, "1"}, std::pair{0.0, "0"}, std::pair{-1.0, "-1"}})
        image.rightText(left - 4, std::clamp(rowOf(value, top) - 3, top, top + kPlotHeight - 7), label, Palette::kInk);

    const int labels = top + kPlotHeight + 4;
    for (const auto& [at, label] : {std::pair{0, "0"}, std::pair{1, "0.25"}, std::pair{2, "0.5"}, std::pair{3, "0.75"},
                                    std::pair{4, "1"}}) {
        const int x = left + at * (kPlotWidth - 1) / 4;
        image.fillRect(x, top + kPlotHeight, 1, 3, Palette::kInk);
        image.centredText(x, labels, label, Palette::kInk);
    }
    image.centredText(left + kPlotWidth / 2, labels + 12, "fraction of the pulse", kFaintInk);
}

RgbImage draw()
{
    RgbImage image(kWidth, kHeight, Palette::kBackground);
    image.text(kMargin, 12, "Stored pulse waveforms", Palette::kDarkInk, 2);
    image.rightText(kWidth - kMargin, 12, "each played whole within the pulse's duration", Palette::kInk);
    image.rightText(kWidth - kMargin, 24, "(the sample count is only its resolution)", Palette::kInk);
    image.fillRect(kMargin, kHeaderHeight - 12, kWidth - 2 * kMargin, 1, Palette::kRule);

    const Panel panels[kRows][kColumns] = {
        {{"bouncy_kick", ash::Signal::bouncy_kick, kBouncy},
         {"bouncy_snare", ash::Signal::bouncy_snare, kBouncy},
         {"bouncy_hats", ash::Signal::bouncy_hats, kBouncy}},
        {{"rough_kick", ash::Signal::rough_kick, kRough},
         {"rough_snare", ash::Signal::rough_snare, kRough},
         {"rough_hats", ash::Signal::rough_hats, kRough}},
        {{"slick_kick", ash::Signal::slick_kick, kSlick},
         {"slick_snare", ash::Signal::slick_snare, kSlick},
         {"slick_hats", ash::Signal::slick_hats, kSlick}},
        {{"gauss_diff2", ash::Signal::gauss_diff2, kDefault},
         {nullptr, ash::Signal::gauss_diff2, kDefault},
         {nullptr, ash::Signal::gauss_diff2, kDefault}},
    };
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            if (panels[row][column].name)
                drawPanel(image, kMargin + column * kCellWidth, kHeaderHeight + row * kCellHeight, panels[row][column]);

    // Beside the lone last plot: what it is.
    const int noteLeft = kMargin + kCellWidth + kValueLabels;
    const int noteTop = kHeaderHeight + (kRows - 1) * kCellHeight + kTitleHeight + 8;
    const char* note[] = {
        "gauss_diff2: the pulse of the Default preset.",
        "",
        "Rows: the bouncy, rough and slick presets;",
        "columns: the kick, snare and hats pulses.",
    };
    for (int line = 0; line < 4; ++line)
        image.text(noteLeft, noteTop + line * 12, note[line], Palette::kInk);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    const auto fail = [&](const std::string& reason) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", argv[0], argv[1], reason.c_str());
        return 1;
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(argv[1], "wb"), std::fclose);
    if (!file)
        return fail(std::strerror(errno));
    std::string error;
    if (!draw().writePng(file.get(), error))
        return fail(error);
    if (std::fclose(file.release()) != 0)
        return fail(std::strerror(errno));
    return 0;
}
