/*
 * Reads a PNG through libpng's simplified API into packed 8-bit RGB, then answers pixel queries
 * and compares two pictures pixel by pixel.
 */
#include "support/PngFile.h"

#include <png.h>

#include <cstring>

PngFile PngFile::read(const std::string& path)
{
    PngFile png;
    png_image image;
    // The simplified API requires a zeroed png_image with its version set before reading.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
        return png;
    }
    // Asking for RGB makes libpng convert, so grey or alpha files also read as 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows; no background colour and no colormap.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng cannot decode " << path << ": " << image.message;
        return png;
    }
    png.width = image.width;
    png.height = image.height;
    png.rgb = std::move(rgb);
    return png;
}

std::array<int, 3> PngFile::colour(int x, int y) const
{
    // For width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69. No bounds check: x and y
    // must lie inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int PngFile::luminance(int x, int y) const
{
    const auto c = colour(x, y);
    // Integer weights summing to 1000, so white (255, 255, 255) gives 255 and black gives 0.
    return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
}

int PngFile::count(RgbImage::Colour c) const
{
    int n = 0;
    // i + 2 < size keeps a partial trailing pixel from being read.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += rgb[i] == c.r && rgb[i + 1] == c.g && rgb[i + 2] == c.b;
    return n;
}

::testing::AssertionResult PngFile::samePixelsAs(const PngFile& other) const
{
    if (width != other.width || height != other.height)
        return ::testing::AssertionFailure()
               << width << " x " << height << " pixels against " << other.width << " x " << other.height;
    // Equal sizes imply equal buffer lengths, so other.rgb[i] is in range.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        if (rgb[i] != other.rgb[i]) {
            const std::size_t pixel = i / 3;
            return ::testing::AssertionFailure() << "the first difference at x " << pixel % width << ", y "
                                                 << pixel / width;
        }
    return ::testing::AssertionSuccess();
}
