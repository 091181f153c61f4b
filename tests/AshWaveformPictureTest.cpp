// The documentation's picture of the stored pulse waveforms is what the
// plot program draws today, so that it cannot go stale when they change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/PngFile.h"

namespace {

TEST(AshWaveformPicture, DocsPictureIsTodaysDrawing)
{
    const std::string fresh = ::testing::TempDir() + "ash-waveforms.png";
    const std::string command = std::string("'") + KORVANE_ASH_WAVEFORM_PLOT + "' '" + fresh + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const PngFile drawn = PngFile::read(fresh);
    const PngFile shown = PngFile::read(std::string(KORVANE_SOURCE_DIR) + "/docs/images/ash-waveforms.png");
    std::remove(fresh.c_str());
    ASSERT_GT(drawn.width, 0u);
    EXPECT_TRUE(drawn.samePixelsAs(shown)) << "draw it again: korvane_ash_waveform_plot docs/images/ash-waveforms.png";
}

} // namespace
