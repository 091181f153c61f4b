#include "tools/korvane/VestPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/korvane/PixelFont.h"
#include "tools/korvane/VestPictureGeometry.h"

namespace {

using Colour = RgbImage::Colour;
using Geometry = VestPictureGeometry;

constexpr Colour kBackground{248, 248, 248};
constexpr Colour kTorso{222, 222, 222};
constexpr Colour kTorsoEdge{170, 170, 170};
constexpr Colour kSpotEdge{90, 90, 90};
constexpr Colour kInk{60, 60, 60};
constexpr Colour kDarkInk{20, 20, 20};
constexpr Colour kLightInk{235, 235, 235};
constexpr Colour kRule{200, 200, 200};
constexpr Colour kPaper{255, 255, 255};

int luminance(Colour c)
{
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

void centredText(RgbImage& image, int centreX, int y, const std::string& text, Colour c, int scale = 1)
{
    const int w = PixelFont::width(text, scale);
    const int x = std::clamp(centreX - w / 2, 0, image.width() - w);
    image.text(x, y, text, c, scale);
}

// Text the font can draw: control characters, and each character
// outside ASCII (one UTF-8 sequence), become '?'.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x80 && c < 0xC0)
            continue; // a UTF-8 continuation byte: its lead byte already gave '?'
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out;
}

// text, cut short with "..." to fit in width pixels at scale.
std::string fitted(std::string text, int width, int scale)
{
    if (PixelFont::width(text, scale) <= width)
        return text;
    while (!text.empty() && PixelFont::width(text + "...", scale) > width)
        text.pop_back();
    return text + "...";
}

// Tick spacing of 1, 2 or 5 times a power of ten, at most eight ticks.
double tickStep(double duration)
{
    for (double step = 1e-3;; step *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (duration / (m * step) <= 8.0)
                return m * step;
}

std::string seconds(double t, double step)
{
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, t);
    return text;
}

void drawTitle(RgbImage& image, const VestPicture::Title& title)
{
    const Geometry::Rect band = Geometry::title();
    // The render's details on the right, level with the foot of the name.
    const std::string render = fitted(printable(title.render), band.width / 3, 1);
    const int renderWidth = PixelFont::width(render);
    image.text(band.x + band.width - renderWidth, band.y + PixelFont::kGlyphHeight, render, kInk);
    const int nameWidth = band.width - renderWidth - (renderWidth > 0 ? 16 : 0);
    image.text(band.x, band.y, fitted(printable(title.pattern), nameWidth, 2), kDarkInk, 2);
    image.text(band.x, band.y + band.height - PixelFont::kGlyphHeight - PixelFont::kMaxDrop,
               fitted(printable(title.options), band.width, 1), kInk);
    image.fillRect(band.x, band.y + band.height + 4, band.width, 1, kRule);
}

// The colour scale in a box, with a tick and a value every 10 dB, and what
// the colours stand for.
void drawLegend(RgbImage& image)
{
    const Geometry::Rect box = Geometry::legend();
    image.fillRect(box.x, box.y, box.width, box.height, kRule);
    image.fillRect(box.x + 1, box.y + 1, box.width - 2, box.height - 2, kPaper);
    image.text(box.x + 10, box.y + 9, "colour: level in dB of a full-scale sine", kInk);
    image.text(box.x + 10, box.y + 23, "rows: level over time, spots: highest level", kInk);

    const Geometry::Rect bar = Geometry::legendBar();
    image.fillRect(bar.x - 1, bar.y - 1, bar.width + 2, bar.height + 2, kTorsoEdge);
    for (int x = 0; x < bar.width; ++x)
        image.fillRect(bar.x + x, bar.y, 1, bar.height, VestPicture::colour(static_cast<double>(x) / (bar.width - 1)));
    const int below = bar.y + bar.height;
    for (double db = VestPicture::kFloorDb; db <= 0.0; db += 10.0) {
        const int x = bar.x + static_cast<int>(std::lround((db - VestPicture::kFloorDb) / -VestPicture::kFloorDb *
                                                           (bar.width - 1)));
        image.fillRect(x, below + 1, 1, 3, kInk);
        centredText(image, x, below + 5, std::to_string(static_cast<int>(db)), kInk);
    }
    image.text(bar.x + bar.width + 6, bar.y + (bar.height - PixelFont::kGlyphHeight) / 2, "dB", kInk);
}

void drawView(RgbImage& image, Geometry::View view, const std::vector<double>& peaks)
{
    const Geometry::Rect panel = Geometry::panel(view);
    centredText(image, panel.x + panel.width / 2, panel.y, view == Geometry::View::Front ? "FRONT" : "BACK", kInk, 2);

    const Geometry::Spot torso = Geometry::torsoCentre(view);
    image.fillStadium(torso.x, torso.y, Geometry::torsoHalfWidth() + 1, Geometry::torsoHalfHeight() + 1, kTorsoEdge);
    image.fillStadium(torso.x, torso.y, Geometry::torsoHalfWidth(), Geometry::torsoHalfHeight(), kTorso);
    // The wearer's sides: facing them, their left is on our right.
    const int side = Geometry::torsoHalfWidth() + Geometry::kSpotRadius + 12;
    const bool front = view == Geometry::View::Front;
    centredText(image, torso.x - side, torso.y - 3, front ? "R" : "L", kInk);
    centredText(image, torso.x + side, torso.y - 3, front ? "L" : "R", kInk);

    for (unsigned a = 0; a < peaks.size(); ++a) {
        if (!Geometry::isOnView(a, view))
            continue;
        const Geometry::Spot s = Geometry::spot(a, view);
        const Colour fill = VestPicture::colour(peaks[a]);
        image.fillDisc(s.x, s.y, s.radius, fill);
        image.circle(s.x, s.y, s.radius, kSpotEdge);
        const std::string label = std::to_string(a);
        centredText(image, s.x, s.y - PixelFont::kGlyphHeight / 2, label,
                    luminance(fill) > 140 ? kDarkInk : kLightInk);
    }
}

} // namespace

double VestPicture::scalePosition(double rms)
{
    // Against a full-scale sine, whose RMS is 1 / sqrt(2).
    return LevelScale::position(rms * std::sqrt(2.0));
}

RgbImage::Colour VestPicture::colour(double position)
{
    // Dark violet through red and orange to pale yellow: brightness grows
    // steadily along the scale, so it also reads in grey.
    static constexpr std::array<Colour, 5> kStops{{
        {0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}
    }};
    const double t = std::clamp(position, 0.0, 1.0) * (kStops.size() - 1);
    const auto i = std::min(static_cast<std::size_t>(t), kStops.size() - 2);
    const double f = t - static_cast<double>(i);
    const auto mix = [f](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::lround(a + (b - a) * f));
    };
    return {mix(kStops[i].r, kStops[i + 1].r), mix(kStops[i].g, kStops[i + 1].g), mix(kStops[i].b, kStops[i + 1].b)};
}

RgbImage VestPicture::draw(const EnergyTimeline& timeline, const Title& title)
{
    RgbImage image(Geometry::kWidth, Geometry::kHeight, kBackground);
    drawTitle(image, title);
    const unsigned channels = timeline.channelCount();
    const double duration = timeline.duration();

    // The strip: one column per pixel, each a window of the render.
    const Geometry::Rect strip = Geometry::strip();
    std::vector<double> peaks(channels, 0.0);
    for (unsigned a = 0; a < channels; ++a) {
        const Geometry::Rect row = Geometry::stripRow(a);
        if (row.height <= 0)
            continue;
        for (int col = 0; col < strip.width; ++col) {
            double from = duration * col / strip.width;
            double to = duration * (col + 1) / strip.width;
            if (to - from < kMinWindowSeconds) {
                const double middle = (from + to) / 2.0;
                from = middle - kMinWindowSeconds / 2.0;
                to = middle + kMinWindowSeconds / 2.0;
            }
            const double position = scalePosition(timeline.rms(a, from, to));
            peaks[a] = std::max(peaks[a], position);
            image.fillRect(row.x + col, row.y, 1, row.height, colour(position));
        }
        const std::string label = std::to_string(a);
        image.text(row.x - 6 - PixelFont::width(label), row.y + (row.height - PixelFont::kGlyphHeight) / 2, label, kInk);
    }

    image.text(Geometry::panel(Geometry::View::Front).x, strip.y - 12, "actuator", kInk);

    // The time axis.
    const int axis = Geometry::timeAxisY();
    if (duration > 0.0) {
        const double step = tickStep(duration);
        for (int k = 0; k * step <= duration * (1.0 + 1e-9); ++k) {
            const double t = k * step;
            const int x = strip.x + static_cast<int>(std::lround(t / duration * (strip.width - 1)));
            image.fillRect(x, axis, 1, 4, kInk);
            centredText(image, x, axis + 6, seconds(t, step), kInk);
        }
    } else {
        centredText(image, strip.x, axis + 6, "0", kInk);
    }
    const Geometry::Rect axisLabel = Geometry::timeAxisLabel();
    centredText(image, axisLabel.x + axisLabel.width / 2, axisLabel.y, "time (s)", kInk);

    drawLegend(image);
    drawView(image, Geometry::View::Front, peaks);
    drawView(image, Geometry::View::Back, peaks);
    return image;
}
