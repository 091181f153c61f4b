#include "tools/korvane/PictureTitle.h"

#include "tools/korvane/PicturePalette.h"

namespace {

// Text the font can draw: control characters, and each character outside
// ASCII (one UTF-8 sequence), become '?'.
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

} // namespace

void PictureTitle::draw(RgbImage& image, int left, int width, int renderWidth) const
{
    using Palette = PicturePalette;
    const std::string shownRender = fitted(printable(render), renderWidth, 1);
    const int shownWidth = PixelFont::width(shownRender);
    image.rightText(left + width, kTop + PixelFont::kGlyphHeight, shownRender, Palette::kInk);
    const int nameWidth = width - shownWidth - (shownWidth > 0 ? 16 : 0);
    image.text(left, kTop, fitted(printable(name), nameWidth, 2), Palette::kDarkInk, 2);
    image.text(left, kTop + kHeight - PixelFont::kGlyphHeight - PixelFont::kMaxDrop,
               fitted(printable(settings), width, 1), Palette::kInk);
    image.fillRect(left, kTop + kHeight + 4, width, 1, Palette::kRule);
}
