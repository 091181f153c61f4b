#pragma once

#include <optional>
#include <string>

// Whole numbers as people type them on a command line: decimal, leading
// zeros allowed and never read as octal ("01234" is 1234, "09" is 9), or
// hexadecimal after 0x or 0X ("0x4D2"). A minus sign may precede a decimal
// number. Nothing else: no spaces, no plus sign, no trailing characters.
class NumberText {
public:
    // The value, or nothing when text is not such a number or lies outside min..max.
    static std::optional<long long> parse(const std::string& text, long long min, long long max);
};
