// The documentation's picture of the stored pulse waveforms is what the
// plot program draws today, so that it cannot go stale when they change.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Png {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Decoded pixels, so that the comparison does not depend on how the PNG
// was compressed.
Png readPng(const std::string& path)
{
    Png png;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
        return png;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng cannot decode " << path << ": " << image.message;
        return png;
    }
    png.width = image.width;
    png.height = image.height;
    png.rgb = std::move(rgb);
    return png;
}

TEST(AshWaveformPicture, DocsPictureIsTodaysDrawing)
{
    const std::string fresh = ::testing::TempDir() + "ash-waveforms.png";
    const std::string command = std::string("'") + KORVANE_ASH_WAVEFORM_PLOT + "' '" + fresh + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Png drawn = readPng(fresh);
    const Png shown = readPng(std::string(KORVANE_SOURCE_DIR) + "/docs/images/ash-waveforms.png");
    std::remove(fresh.c_str());
    ASSERT_GT(drawn.width, 0u);
    EXPECT_EQ(drawn.width, shown.width);
    EXPECT_EQ(drawn.height, shown.height);
    EXPECT_TRUE(drawn.rgb == shown.rgb)
        << "draw it again: korvane_ash_waveform_plot docs/images/ash-waveforms.png";
}

} // namespace
