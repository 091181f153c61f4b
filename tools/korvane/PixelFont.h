#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A tiny 5 x 7 bitmap font for the labels of the rendered picture: digits,
// the capitals and the few lower-case letters and signs the labels use.
// Characters it does not have are drawn as blanks.
class PixelFont {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;
    // Horizontal distance between two characters, at scale 1.
    static constexpr int kAdvance = kGlyphWidth + 1;

    // Rows top to bottom; bit 4 is the leftmost column. nullptr for a blank.
    static const std::array<uint8_t, kGlyphHeight>* glyph(char c);

    // Width in pixels of text drawn at scale (no trailing gap).
    static int width(std::string_view text, int scale = 1);
};
