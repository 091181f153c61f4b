/*
 * Paints the picture on one image in a fixed order: the title, the level strip with its row
 * labels, the time axis, the legend, then the front and back views. The strip pass computes the
 * scale position of every column's window for each actuator and keeps the highest as that
 * actuator's peak. The views colour their spots from those peaks, so the strip has to be drawn
 * before them. Every colour on the scale comes from colour(), which maps a position from 0 to 1
 * along a five-stop ramp, so the strip, the spots and the legend bar agree.
 */
#include "tools/korvane/VestPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tools/korvane/PicturePalette.h"
#include "tools/korvane/PixelFont.h"
#include "tools/korvane/TimeAxis.h"
#include "tools/korvane/VestPictureGeometry.h"

namespace {

using Colour = RgbImage::Colour;
using Geometry = VestPictureGeometry;
using Palette = PicturePalette;

constexpr Colour kTorso{222, 222, 222};
constexpr Colour kTorsoEdge{170, 170, 170};
constexpr Colour kSpotEdge{90, 90, 90};
constexpr Colour kLightInk{235, 235, 235};
// At most eight steps between the ticks of the time axis.
constexpr int kTimeSteps = 8;

// Weighted brightness of a colour from 0 to 255, with the weights in thousandths; white gives (299
// + 587 + 114) * 255 / 1000 = 255. It decides the ink of a spot's label.
int luminance(Colour c)
{
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

// The colour scale in a box, with a tick and a value every 10 dB, and what
// the colours stand for.
void drawLegend(RgbImage& image)
{
    const Geometry::Rect box = Geometry::legend();
    image.fillRect(box.x, box.y, box.width, box.height, Palette::kRule);
    image.fillRect(box.x + 1, box.y + 1, box.width - 2, box.height - 2, Palette::kPaper);
    image.text(box.x + 10, box.y + 9, "colour: level in dB of a full-scale sine", Palette::kInk);
    image.text(box.x + 10, box.y + 23, "rows: level over time, spots: highest level", Palette::kInk);

    const Geometry::Rect bar = Geometry::legendBar();
    image.fillRect(bar.x - 1, bar.y - 1, bar.width + 2, bar.height + 2, kTorsoEdge);
    // Each bar column is coloured at its fraction of the way along: 0 at the left column and
    // exactly 1 at the right, since it divides by width - 1.
    for (int x = 0; x < bar.width; ++x)
        image.fillRect(bar.x + x, bar.y, 1, bar.height, VestPicture::colour(static_cast<double>(x) / (bar.width - 1)));
    const int below = bar.y + bar.height;
    // Ticks run from the floor up to 0 dB in steps of 10, placed at their fraction of the range
    // times (width - 1). With a -40 dB floor, the -20 dB tick on the 240-pixel bar lands at
    // lround(0.5 * 239) = 120.
    for (double db = VestPicture::kFloorDb; db <= 0.0; db += 10.0) {
        const int x = bar.x + static_cast<int>(std::lround((db - VestPicture::kFloorDb) / -VestPicture::kFloorDb *
                                                           (bar.width - 1)));
        image.fillRect(x, below + 1, 1, 3, Palette::kInk);
        image.centredText(x, below + 5, std::to_string(static_cast<int>(db)), Palette::kInk);
    }
    image.text(bar.x + bar.width + 6, bar.y + (bar.height - PixelFont::kGlyphHeight) / 2, "dB", Palette::kInk);
}

// Draws one view: its title, the torso as a stadium one pixel larger in the edge colour with the
// torso fill on top, the wearer's side letters, then each actuator on this view as a disc coloured
// by its peak and labelled with its number. peaks is indexed by actuator number, and isOnView
// drops any index the vest does not have.
void drawView(RgbImage& image, Geometry::View view, const std::vector<double>& peaks)
{
    const Geometry::Rect panel = Geometry::panel(view);
    image.centredText(panel.x + panel.width / 2, panel.y, view == Geometry::View::Front ? "FRONT" : "BACK",
                      Palette::kInk, 2);

    const Geometry::Spot torso = Geometry::torsoCentre(view);
    image.fillStadium(torso.x, torso.y, Geometry::torsoHalfWidth() + 1, Geometry::torsoHalfHeight() + 1, kTorsoEdge);
    image.fillStadium(torso.x, torso.y, Geometry::torsoHalfWidth(), Geometry::torsoHalfHeight(), kTorso);
    // The wearer's sides: facing them, their left is on our right.
    const int side = Geometry::torsoHalfWidth() + Geometry::kSpotRadius + 12;
    const bool front = view == Geometry::View::Front;
    image.centredText(torso.x - side, torso.y - 3, front ? "R" : "L", Palette::kInk);
    image.centredText(torso.x + side, torso.y - 3, front ? "L" : "R", Palette::kInk);

    for (unsigned a = 0; a < peaks.size(); ++a) {
        if (!Geometry::isOnView(a, view))
            continue;
        const Geometry::Spot s = Geometry::spot(a, view);
        const Colour fill = VestPicture::colour(peaks[a]);
        image.fillDisc(s.x, s.y, s.radius, fill);
        image.circle(s.x, s.y, s.radius, kSpotEdge);
        const std::string label = std::to_string(a);
        image.centredText(s.x, s.y - PixelFont::kGlyphHeight / 2, label,
                    luminance(fill) > 140 ? Palette::kDarkInk : kLightInk);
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
    // t runs from 0 to 4 over the four segments between the five stops. i is the segment, capped
    // at 3 so that position 1 (t = 4) uses the last segment with f = 1 instead of reading past the
    // end. For example, position 0.6 gives t = 2.4, i = 2 and f = 0.4, which is 40% of the way
    // from the third stop to the fourth.
    const double t = std::clamp(position, 0.0, 1.0) * (kStops.size() - 1);
    const auto i = std::min(static_cast<std::size_t>(t), kStops.size() - 2);
    const double f = t - static_cast<double>(i);
    // a and b are promoted to int, so b - a may be negative; the result always lies between the
    // two stops and fits a byte.
    const auto mix = [f](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::lround(a + (b - a) * f));
    };
    return {mix(kStops[i].r, kStops[i + 1].r), mix(kStops[i].g, kStops[i + 1].g), mix(kStops[i].b, kStops[i + 1].b)};
}

RgbImage VestPicture::draw(const EnergyTimeline& timeline, const Title& title)
{
    RgbImage image(Geometry::kWidth, Geometry::kHeight, Palette::kBackground);
    // The render's details take at most a third of the title's width.
    const Geometry::Rect band = Geometry::title();
    title.draw(image, band.x, band.width, band.width / 3);
    const unsigned channels = timeline.channelCount();
    const double duration = timeline.duration();

    // The strip: one column per pixel, each a window of the render.
    const Geometry::Rect strip = Geometry::strip();
    // Peaks start at 0, the floor, so an actuator whose row has no height, or that stays silent,
    // is drawn dark on the views.
    std::vector<double> peaks(channels, 0.0);
    for (unsigned a = 0; a < channels; ++a) {
        const Geometry::Rect row = Geometry::stripRow(a);
        if (row.height <= 0)
            continue;
        for (int col = 0; col < strip.width; ++col) {
            // Column col covers the col-th equal slice of the render. A 2 s render on the
            // 574-pixel strip gives slices of about 3.5 ms, each widened to 20 ms around its
            // middle. Such a window may start before 0 or end past the duration.
            double from = duration * col / strip.width;
            double to = duration * (col + 1) / strip.width;
            if (to - from < kMinWindowSeconds) {
                const double middle = (from + to) / 2.0;
                from = middle - kMinWindowSeconds / 2.0;
                to = middle + kMinWindowSeconds / 2.0;
            }
            const double position = scalePosition(timeline.rms(a, from, to));
            // The peak is the highest level over these short windows, not the level of the whole
            // render.
            peaks[a] = std::max(peaks[a], position);
            image.fillRect(row.x + col, row.y, 1, row.height, colour(position));
        }
        const std::string label = std::to_string(a);
        image.rightText(row.x - 6, row.y + (row.height - PixelFont::kGlyphHeight) / 2, label, Palette::kInk);
    }

    // The heading over the row labels starts at the left edge of the front panel.
    image.text(Geometry::panel(Geometry::View::Front).x, strip.y - 12, "actuator", Palette::kInk);

    // The time axis; a render of no length shows a bare 0.
    TimeAxis(duration, strip.x, strip.width, kTimeSteps, TimeAxis::AtZeroLength::ValueOnly)
        .draw(image, Geometry::timeAxisY());

    drawLegend(image);
    drawView(image, Geometry::View::Front, peaks);
    drawView(image, Geometry::View::Back, peaks);
    return image;
}
