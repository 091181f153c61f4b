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
    std::snprintf(text, sizeof text, "%.*f s", decimals, t);
    return text;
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
    if (!(rms > 0.0))
        return 0.0;
    const double db = 20.0 * std::log10(rms * std::sqrt(2.0));
    return std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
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

RgbImage VestPicture::draw(const EnergyTimeline& timeline)
{
    RgbImage image(Geometry::kWidth, Geometry::kHeight, kBackground);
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
        centredText(image, strip.x, axis + 6, "0 s", kInk);
    }

    // The colour scale.
    const Geometry::Rect bar = Geometry::legendBar();
    for (int x = 0; x < bar.width; ++x)
        image.fillRect(bar.x + x, bar.y, 1, bar.height, colour(static_cast<double>(x) / (bar.width - 1)));
    const int textY = bar.y + (bar.height - PixelFont::kGlyphHeight) / 2;
    const std::string low = std::to_string(static_cast<int>(kFloorDb)) + " dB";
    image.text(bar.x - 8 - PixelFont::width(low), textY, low, kInk);
    image.text(bar.x + bar.width + 8, textY, "0 dB", kInk);

    drawView(image, Geometry::View::Front, peaks);
    drawView(image, Geometry::View::Back, peaks);
    return image;
}
