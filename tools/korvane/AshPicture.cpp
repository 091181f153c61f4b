#include "tools/korvane/AshPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/korvane/PicturePalette.h"
#include "tools/korvane/PixelFont.h"
#include "tools/korvane/TimeAxis.h"

namespace {

using Colour = RgbImage::Colour;
using Palette = PicturePalette;

constexpr Colour kAudio{70, 98, 150};
constexpr Colour kHaptic{48, 48, 48};

constexpr int kMargin = 16;
constexpr int kGlyph = PixelFont::kGlyphHeight;
constexpr int kDrop = PixelFont::kMaxDrop;
constexpr int kPlotLeft = 50;
constexpr int kPlotWidth = AshPicture::kWidth - kMargin - kPlotLeft;
// At most ten steps between the ticks of the time axis.
constexpr int kTimeSteps = 10;
// Each strip: its label, then the plot, then a gap.
constexpr int kLabelHeight = kGlyph + kDrop + 3;
constexpr int kGap = 8;
constexpr int kSignalHeight = 90;
constexpr int kBandHeight = 36;
constexpr int kFirstStrip = PictureTitle::kTop + PictureTitle::kHeight + 16;
constexpr int kStripsHeight = 2 * (kLabelHeight + kSignalHeight + kGap) + 4 * (kLabelHeight + kBandHeight + kGap) - kGap;
constexpr int kAxisTop = kFirstStrip + kStripsHeight + 1;
constexpr int kAxisLabelTop = kAxisTop + TimeAxis::kNameOffset;
static_assert(kAxisLabelTop + kGlyph + 14 == AshPicture::kHeight);

constexpr const char* kBandNames[AshTimeline::kBands] = {
    "rumble (low-mids, < 1 kHz)", "kick (bass, < 150 Hz)", "snare (5.5-7.5 kHz)", "hats (> 10 kHz)"};
// Below these analysis rates a band lies above half the rate: low-mids,
// bass, high-mids, treble.
constexpr long kBandHeardFrom[AshTimeline::kBands] = {2000, 0, 16000, 32000};

struct Plot {
    int x, y, width, height;
};

// The strip's label above it and its framed paper; returns the plot area.
Plot drawStrip(RgbImage& image, int& top, int height, const std::string& label)
{
    image.text(kPlotLeft, top, label, Palette::kInk);
    const Plot plot{kPlotLeft, top + kLabelHeight, kPlotWidth, height};
    image.fillRect(plot.x - 1, plot.y - 1, plot.width + 2, plot.height + 2, Palette::kRule);
    image.fillRect(plot.x, plot.y, plot.width, plot.height, Palette::kPaper);
    top = plot.y + plot.height + kGap;
    return plot;
}

// The value's marks on the left of a plot: at its top, middle or bottom.
void scaleMark(RgbImage& image, const Plot& plot, int y, const std::string& text)
{
    image.fillRect(plot.x - 5, y, 3, 1, Palette::kInk);
    image.rightText(plot.x - 8, std::clamp(y - kGlyph / 2, plot.y - 1, plot.y + plot.height - kGlyph + 1), text,
                    Palette::kInk);
}

// The gridlines of the time ticks, behind what a plot shows.
void drawGrid(RgbImage& image, const Plot& plot, const TimeAxis& axis)
{
    for (const TimeAxis::Tick& tick : axis.ticks())
        image.fillRect(tick.x, plot.y, 1, plot.height, Palette::kGrid);
}

// A signal in [-1, 1] as its min/max envelope per column, on a zero line;
// what reaches beyond the plot is cut at its edge.
template <typename RangeOf>
void drawSignal(RgbImage& image, const Plot& plot, int columns, RangeOf rangeOf, Colour c)
{
    const double half = (plot.height - 1) / 2.0;
    const int middle = plot.y + static_cast<int>(std::lround(half));
    image.fillRect(plot.x, middle, plot.width, 1, Palette::kRule);
    const auto row = [&](double v) {
        return plot.y + static_cast<int>(std::lround(half * (1.0 - std::clamp(v, -1.0, 1.0))));
    };
    for (int col = 0; col < columns; ++col) {
        const AshTimeline::Range& r = rangeOf(col);
        if (r.empty)
            continue;
        const int top = row(r.high);
        image.fillRect(plot.x + col, top, 1, row(r.low) - top + 1, c);
    }
    scaleMark(image, plot, plot.y, "1");
    scaleMark(image, plot, middle, "0");
    scaleMark(image, plot, plot.y + plot.height - 1, "-1");
}

} // namespace

int AshPicture::plotWidth()
{
    return kPlotWidth;
}

RgbImage AshPicture::draw(const AshTimeline& timeline, const Title& title)
{
    RgbImage image(kWidth, kHeight, Palette::kBackground);
    // The length on the right takes at most half of the title's width.
    const int titleWidth = kWidth - 2 * kMargin;
    title.draw(image, kMargin, titleWidth, titleWidth / 2);
    const int columns = std::min(timeline.columns(), kPlotWidth);
    // One time axis for every strip; a sound of no length still has its tick at 0.
    const TimeAxis axis(timeline.duration(), kPlotLeft, kPlotWidth, kTimeSteps, TimeAxis::AtZeroLength::Tick);

    int top = kFirstStrip;
    const Plot audio = drawStrip(image, top, kSignalHeight, "audio (mono mix)");
    drawGrid(image, audio, axis);
    drawSignal(image, audio, columns, [&](int col) -> const AshTimeline::Range& { return timeline.audio(col); },
               kAudio);

    for (std::size_t b = 0; b < AshTimeline::kBands; ++b) {
        std::string label = kBandNames[b];
        if (title.analysisRate > 0 && title.analysisRate < kBandHeardFrom[b])
            label += " - not heard at " + std::to_string(title.analysisRate) + " Hz";
        const Plot plot = drawStrip(image, top, kBandHeight, label);
        drawGrid(image, plot, axis);
        for (int col = 0; col < columns; ++col) {
            const double v = std::clamp(timeline.band(b, col), 0.0, 1.0);
            const int h = static_cast<int>(std::lround(v * plot.height));
            image.fillRect(plot.x + col, plot.y + plot.height - h, 1, h, kBandColours[b]);
        }
        scaleMark(image, plot, plot.y, "1");
        scaleMark(image, plot, plot.y + plot.height - 1, "0");
    }

    char hapticLabel[64];
    std::snprintf(hapticLabel, sizeof hapticLabel, "haptic signal (%.0f Hz)", timeline.hapticRate());
    const Plot haptic = drawStrip(image, top, kSignalHeight, hapticLabel);
    drawGrid(image, haptic, axis);
    drawSignal(image, haptic, columns, [&](int col) -> const AshTimeline::Range& { return timeline.haptic(col); },
               kHaptic);

    axis.draw(image, kAxisTop);
    return image;
}
