#include "tools/korvane/AshPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/korvane/PixelFont.h"

namespace {

using Colour = RgbImage::Colour;

// The house colours of the tool's pictures.
constexpr Colour kBackground{248, 248, 248};
constexpr Colour kInk{60, 60, 60};
constexpr Colour kDarkInk{20, 20, 20};
constexpr Colour kRule{200, 200, 200};
constexpr Colour kGrid{232, 232, 232};
constexpr Colour kPaper{255, 255, 255};
constexpr Colour kAudio{70, 98, 150};
constexpr Colour kHaptic{48, 48, 48};

constexpr int kMargin = 16;
constexpr int kGlyph = PixelFont::kGlyphHeight;
constexpr int kDrop = PixelFont::kMaxDrop;
constexpr int kTitleTop = 12;
constexpr int kTitleHeight = 2 * (kGlyph + kDrop) + 4 + kGlyph + kDrop;
constexpr int kPlotLeft = 50;
constexpr int kPlotWidth = AshPicture::kWidth - kMargin - kPlotLeft;
// Each strip: its label, then the plot, then a gap.
constexpr int kLabelHeight = kGlyph + kDrop + 3;
constexpr int kGap = 8;
constexpr int kSignalHeight = 90;
constexpr int kBandHeight = 36;
constexpr int kFirstStrip = kTitleTop + kTitleHeight + 16;
constexpr int kStripsHeight = 2 * (kLabelHeight + kSignalHeight + kGap) + 4 * (kLabelHeight + kBandHeight + kGap) - kGap;
constexpr int kAxisTop = kFirstStrip + kStripsHeight + 1;
constexpr int kAxisLabelTop = kAxisTop + 6 + kGlyph + 5;
static_assert(kAxisLabelTop + kGlyph + 14 == AshPicture::kHeight);

constexpr const char* kBandNames[AshTimeline::kBands] = {
    "rumble (low-mids, < 1 kHz)", "kick (bass, < 150 Hz)", "snare (5.5-7.5 kHz)", "hats (> 10 kHz)"};
// Below these analysis rates a band lies above half the rate: low-mids,
// bass, high-mids, treble.
constexpr long kBandHeardFrom[AshTimeline::kBands] = {2000, 0, 16000, 32000};

struct Plot {
    int x, y, width, height;
};

void rightText(RgbImage& image, int right, int y, const std::string& text, Colour c, int scale = 1)
{
    image.text(right - PixelFont::width(text, scale), y, text, c, scale);
}

void centredText(RgbImage& image, int centreX, int y, const std::string& text, Colour c)
{
    const int w = PixelFont::width(text);
    image.text(std::clamp(centreX - w / 2, 0, image.width() - w), y, text, c);
}

// Text the font can draw: control characters, and each character outside
// ASCII (one UTF-8 sequence), become '?'.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x80 && c < 0xC0)
            continue;
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string fitted(std::string text, int width, int scale)
{
    if (PixelFont::width(text, scale) <= width)
        return text;
    while (!text.empty() && PixelFont::width(text + "...", scale) > width)
        text.pop_back();
    return text + "...";
}

// Tick spacing of 1, 2 or 5 times a power of ten, at most ten ticks.
double tickStep(double duration)
{
    for (double step = 1e-3;; step *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (duration / (m * step) <= 10.0)
                return m * step;
}

std::string seconds(double t, double step)
{
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, t);
    return text;
}

void drawTitle(RgbImage& image, const AshPicture::Title& title)
{
    const int width = AshPicture::kWidth - 2 * kMargin;
    const std::string render = fitted(printable(title.render), width / 2, 1);
    const int renderWidth = PixelFont::width(render);
    rightText(image, kMargin + width, kTitleTop + kGlyph, render, kInk);
    const int nameWidth = width - renderWidth - (renderWidth > 0 ? 16 : 0);
    image.text(kMargin, kTitleTop, fitted(printable(title.file), nameWidth, 2), kDarkInk, 2);
    image.text(kMargin, kTitleTop + kTitleHeight - kGlyph - kDrop, fitted(printable(title.settings), width, 1), kInk);
    image.fillRect(kMargin, kTitleTop + kTitleHeight + 4, width, 1, kRule);
}

// The strip's label above it and its framed paper; returns the plot area.
Plot drawStrip(RgbImage& image, int& top, int height, const std::string& label)
{
    image.text(kPlotLeft, top, label, kInk);
    const Plot plot{kPlotLeft, top + kLabelHeight, kPlotWidth, height};
    image.fillRect(plot.x - 1, plot.y - 1, plot.width + 2, plot.height + 2, kRule);
    image.fillRect(plot.x, plot.y, plot.width, plot.height, kPaper);
    top = plot.y + plot.height + kGap;
    return plot;
}

// The value's marks on the left of a plot: at its top, middle or bottom.
void scaleMark(RgbImage& image, const Plot& plot, int y, const std::string& text)
{
    image.fillRect(plot.x - 5, y, 3, 1, kInk);
    rightText(image, plot.x - 8, std::clamp(y - kGlyph / 2, plot.y - 1, plot.y + plot.height - kGlyph + 1), text,
              kInk);
}

// The gridlines of the time ticks, behind what a plot shows.
void drawGrid(RgbImage& image, const Plot& plot, const std::vector<int>& ticks)
{
    for (int x : ticks)
        image.fillRect(x, plot.y, 1, plot.height, kGrid);
}

// A signal in [-1, 1] as its min/max envelope per column, on a zero line;
// what reaches beyond the plot is cut at its edge.
template <typename RangeOf>
void drawSignal(RgbImage& image, const Plot& plot, int columns, RangeOf rangeOf, Colour c)
{
    const double half = (plot.height - 1) / 2.0;
    const int middle = plot.y + static_cast<int>(std::lround(half));
    image.fillRect(plot.x, middle, plot.width, 1, kRule);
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
    RgbImage image(kWidth, kHeight, kBackground);
    drawTitle(image, title);
    const double duration = timeline.duration();
    const int columns = std::min(timeline.columns(), kPlotWidth);

    // The ticks of the shared time axis, at their columns.
    std::vector<int> ticks;
    std::vector<std::string> tickLabels;
    if (duration > 0.0) {
        const double step = tickStep(duration);
        for (int k = 0; k * step <= duration * (1.0 + 1e-9); ++k) {
            ticks.push_back(kPlotLeft + static_cast<int>(std::lround(k * step / duration * (kPlotWidth - 1))));
            tickLabels.push_back(seconds(k * step, step));
        }
    } else {
        ticks.push_back(kPlotLeft);
        tickLabels.emplace_back("0");
    }

    int top = kFirstStrip;
    const Plot audio = drawStrip(image, top, kSignalHeight, "audio (mono mix)");
    drawGrid(image, audio, ticks);
    drawSignal(image, audio, columns, [&](int col) -> const AshTimeline::Range& { return timeline.audio(col); },
               kAudio);

    for (std::size_t b = 0; b < AshTimeline::kBands; ++b) {
        std::string label = kBandNames[b];
        if (title.analysisRate > 0 && title.analysisRate < kBandHeardFrom[b])
            label += " - not heard at " + std::to_string(title.analysisRate) + " Hz";
        const Plot plot = drawStrip(image, top, kBandHeight, label);
        drawGrid(image, plot, ticks);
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
    drawGrid(image, haptic, ticks);
    drawSignal(image, haptic, columns, [&](int col) -> const AshTimeline::Range& { return timeline.haptic(col); },
               kHaptic);

    // The time axis under the last strip.
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        image.fillRect(ticks[k], kAxisTop, 1, 4, kInk);
        centredText(image, ticks[k], kAxisTop + 6, tickLabels[k], kInk);
    }
    centredText(image, kPlotLeft + kPlotWidth / 2, kAxisLabelTop, "time (s)", kInk);
    return image;
}
