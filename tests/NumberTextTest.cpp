#include <gtest/gtest.h>

#include <limits>

#include "core/NumberText.h"

// What the tools accept for --serial and their other numbers: what they
// print can be pasted back, and a leading zero never means octal.
TEST(NumberText, FormsPeopleType)
{
    constexpr long long kSerialMax = 0xFFFFFFFF;
    const struct {
        const char* text;
        long long min, max;
        std::optional<long long> value;
    } cases[] = {
        {"1234", 0, kSerialMax, 1234},
        {"01234", 0, kSerialMax, 1234},      // not octal 668
        {"09", 0, kSerialMax, 9},            // not an invalid octal digit
        {"000001234", 0, kSerialMax, 1234},  // the nine-digit form the tools print
        {"0", 0, kSerialMax, 0},
        {"0x4D2", 0, kSerialMax, 1234},
        {"0X04d2", 0, kSerialMax, 1234},
        {"0x000004D2", 0, kSerialMax, 1234},
        {"4294967295", 0, kSerialMax, kSerialMax},
        {"0xFFFFFFFF", 0, kSerialMax, kSerialMax},
        {"4294967296", 0, kSerialMax, std::nullopt}, // out of range
        {"-1", 0, kSerialMax, std::nullopt},
        {"-7", -128, 127, -7},
        {"-0128", -128, 127, -128},
        {"-129", -128, 127, std::nullopt},
        {"-0x10", -128, 127, std::nullopt}, // a sign goes with decimal only
        {"", 0, kSerialMax, std::nullopt},
        {"-", -10, 10, std::nullopt},
        {"0x", 0, kSerialMax, std::nullopt},
        {"12a", 0, kSerialMax, std::nullopt},
        {"0x12g", 0, kSerialMax, std::nullopt},
        {" 12", 0, kSerialMax, std::nullopt},
        {"12 ", 0, kSerialMax, std::nullopt},
        {"+12", 0, kSerialMax, std::nullopt},
        {"1e3", 0, kSerialMax, std::nullopt},
        {"99999999999999999999999", 0, kSerialMax, std::nullopt}, // beyond 64 bits
        {"-9223372036854775808", std::numeric_limits<long long>::min(), 0, std::numeric_limits<long long>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::parse(c.text, c.min, c.max), c.value) << '"' << c.text << '"';
}
