#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// An 8-bit RGB picture in memory with the few drawing operations the
// rendered picture needs, saved as PNG through libpng. Drawing outside the
// picture is clipped.
class RgbImage {
public:
    struct Colour {
        uint8_t r = 0, g = 0, b = 0;
    };

    RgbImage(int width, int height, Colour background);

    int width() const { return m_width; }

    void set(int x, int y, Colour c);
    void fillRect(int x, int y, int width, int height, Colour c);
    void fillDisc(int cx, int cy, int radius, Colour c);
    // A one-pixel circle.
    void circle(int cx, int cy, int radius, Colour c);
    // A vertical stadium (a rectangle closed by two half discs) centred on
    // (cx, cy): the outline of the torso.
    void fillStadium(int cx, int cy, int halfWidth, int halfHeight, Colour c);
    // Text in PixelFont with its top-left corner at (x, y); the tails of
    // g, p, q and y reach PixelFont::kMaxDrop * scale rows lower.
    void text(int x, int y, std::string_view text, Colour c, int scale = 1);
    // Text whose right end is at rightX.
    void rightText(int rightX, int y, std::string_view text, Colour c, int scale = 1);
    // Text centred on centreX, moved in where it would reach past an edge.
    void centredText(int centreX, int y, std::string_view text, Colour c, int scale = 1);

    // Writes the picture as PNG to an open file. False with a message on failure.
    bool writePng(FILE* file, std::string& error) const;

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels; // rows top to bottom, 3 bytes per pixel
};
