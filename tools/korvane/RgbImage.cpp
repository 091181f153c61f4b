/*
 * Keeps a packed RGB byte buffer, draws clipped shapes and bitmap text into it, and hands the
 * buffer to libpng's simplified write API. Every drawing method ends in fillRect or set, and set
 * is the one place that bounds-checks and indexes the buffer, so clipping holds for all of them.
 * rightText and centredText measure with PixelFont::width, then call text.
 */
#include "tools/korvane/RgbImage.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "tools/korvane/PixelFont.h"

// Sizes are raised to at least 1, so the buffer is never empty and the PNG never has a zero
// dimension; fillRect then paints the whole buffer with the background.
RgbImage::RgbImage(int width, int height, Colour background)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1)),
      m_pixels(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 3)
{
    fillRect(0, 0, m_width, m_height, background);
}

void RgbImage::set(int x, int y, Colour c)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    // Row-major with 3 bytes a pixel: in a 10-wide picture, (2, 1) starts at byte (1 * 10 + 2) * 3
    // = 36.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) * 3;
    m_pixels[i] = c.r;
    m_pixels[i + 1] = c.g;
    m_pixels[i + 2] = c.b;
}

void RgbImage::fillRect(int x, int y, int width, int height, Colour c)
{
    for (int row = std::max(y, 0); row < std::min(y + height, m_height); ++row)
        for (int col = std::max(x, 0); col < std::min(x + width, m_width); ++col)
            set(col, row, c);
}

void RgbImage::fillDisc(int cx, int cy, int radius, Colour c)
{
    // Pixel centres within radius + 0.5 give a round, symmetric disc.
    const int limit = radius * radius + radius;
    // Integer squared distances make d <= r*r + r the same as d < (r + 0.5)^2: for radius 2 the
    // limit is 6, so (2, 1) at 5 is in and (2, 2) at 8 is out.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= limit)
                set(cx + dx, cy + dy, c);
}

void RgbImage::circle(int cx, int cy, int radius, Colour c)
{
    const int outer = radius * radius + radius;
    // The ring keeps squared distances in (r*r - r, r*r + r], one pixel thick; radius 0 gives an
    // empty range and draws nothing.
    const int inner = (radius - 1) * (radius - 1) + (radius - 1);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int d = dx * dx + dy * dy;
            if (d <= outer && d > inner)
                set(cx + dx, cy + dy, c);
        }
}

void RgbImage::fillStadium(int cx, int cy, int halfWidth, int halfHeight, Colour c)
{
    // With halfWidth 10 and halfHeight 30, straight is 20: a 21 by 41 rectangle plus discs at cy -
    // 20 and cy + 20 covers rows cy - 30 to cy + 30; when halfHeight <= halfWidth it is one disc.
    const int straight = std::max(halfHeight - halfWidth, 0);
    fillRect(cx - halfWidth, cy - straight, 2 * halfWidth + 1, 2 * straight + 1, c);
    fillDisc(cx, cy - straight, halfWidth, c);
    fillDisc(cx, cy + straight, halfWidth, c);
}

void RgbImage::text(int x, int y, std::string_view text, Colour c, int scale)
{
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto* rows = PixelFont::glyph(text[k]);
        if (!rows)
            continue;
        // The position comes from the index k, so a character with no glyph still leaves its gap.
        const int left = x + static_cast<int>(k) * PixelFont::kAdvance * scale;
        const int top = y + PixelFont::drop(text[k]) * scale;
        for (int row = 0; row < PixelFont::kGlyphHeight; ++row)
            for (int col = 0; col < PixelFont::kGlyphWidth; ++col)
                if ((*rows)[static_cast<std::size_t>(row)] & (1u << (PixelFont::kGlyphWidth - 1 - col)))
                    fillRect(left + col * scale, top + row * scale, scale, scale, c);
    }
}

void RgbImage::rightText(int rightX, int y, std::string_view text, Colour c, int scale)
{
    this->text(rightX - PixelFont::width(text, scale), y, text, c, scale);
}

void RgbImage::centredText(int centreX, int y, std::string_view text, Colour c, int scale)
{
    const int w = PixelFont::width(text, scale);
    this->text(std::clamp(centreX - w / 2, 0, m_width - w), y, text, c, scale);
}

bool RgbImage::writePng(FILE* file, std::string& error) const
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(m_width);
    image.height = static_cast<png_uint_32>(m_height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_stdio(&image, file, 0, m_pixels.data(), m_width * 3, nullptr) != 0;
    if (!written)
        error = image.message;
    png_image_free(&image);
    return written;
}
