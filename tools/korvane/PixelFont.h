#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A tiny 5 x 7 bitmap font for the labels of the rendered picture: the
// printable ASCII characters, so that any file name or option can be shown.
// Characters sit on the bottom row of the 7-row cell, except the letters
// with a tail (g, p, q, y): they are drawn lower and hang out of the cell by
// kMaxDrop rows. Other characters (and space) are drawn as blanks.
class PixelFont {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;
    // Horizontal distance between two characters, at scale 1.
    static constexpr int kAdvance = kGlyphWidth + 1;
    static constexpr int kMaxDrop = 2;

    // Rows top to bottom; bit 4 is the leftmost column. nullptr for a blank.
    static const std::array<uint8_t, kGlyphHeight>* glyph(char c);

    // How many rows lower than the cell c is drawn, at scale 1.
    static int drop(char c);

    // Width in pixels of text drawn at scale (no trailing gap).
    static int width(std::string_view text, int scale = 1);
};
