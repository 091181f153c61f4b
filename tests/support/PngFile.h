#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/korvane/RgbImage.h"

// A PNG file read back as 8-bit RGB pixels, so that what a test checks does
// not depend on how the file was compressed. A file libpng cannot read fails
// the test and reads as a picture of no pixels.
struct PngFile {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes per pixel

    static PngFile read(const std::string& path);

    std::array<int, 3> colour(int x, int y) const;
    int luminance(int x, int y) const;
    // How many pixels have colour c.
    int count(RgbImage::Colour c) const;

    // Whether the two have the same size and pixels; if not, says how they
    // differ (such as where the first differing pixel is).
    ::testing::AssertionResult samePixelsAs(const PngFile& other) const;
};
