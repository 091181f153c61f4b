#include <gtest/gtest.h>

#include <KorvaneSDK.h>
#include "core/SerialNumber.h"

// The public converter prints the low 16 bits with four digits, the
// connected vest's text with five; bytes of 100 or more keep two digits.
TEST(SerialNumber, BothTextForms)
{
    const struct {
        uint32_t serial;
        const char* publicText;
        const char* deviceText;
    } cases[] = {
        {0x00000000, "00000000", "000000000"},
        {0x0A0B0C0D, "10113085", "101103085"},
        {0x0102270F, "01029999", "010209999"},   // low part 9999
        {0x01022710, "010210000", "010210000"},  // low part 10000: both five digits
        {0x0000FFFF, "000065535", "000065535"},
        {0xFFC80001, "25200001", "252000001"},   // 255 and 200 lose their third digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialNumberText(c.serial, 4), c.publicText) << std::hex << c.serial;
        EXPECT_EQ(serialNumberText(c.serial, 5), c.deviceText) << std::hex << c.serial;
        EXPECT_STREQ(kvn_serialNumberToString(c.serial), c.publicText);
    }
}
