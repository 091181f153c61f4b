/*
 * Parses a decimal number with an optional minus sign, or an unsigned number after a 0x prefix,
 * using std::from_chars; since from_chars accepts digits only, the sign and the prefix are
 * stripped by hand first.
 */
#include "core/NumberText.h"

#include <charconv>
#include <limits>

std::optional<long long> NumberText::parse(const std::string& text, long long min, long long max)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const bool negative = first != last && *first == '-';
    if (negative)
        ++first;
    int base = 10;
    // The length above 2 requires at least one character after the prefix: a bare "0x" stays in
    // base 10, parses "0" and then fails at the 'x'.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        if (negative)
            return std::nullopt;
        base = 16;
        first += 2;
    }
    // from_chars reads digits only (no sign, no prefix, no space): what is
    // left must be exactly that.
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(first, last, magnitude, base);
    if (first == last || error != std::errc() || end != last)
        return std::nullopt;

    constexpr auto kLargest = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // The magnitude may reach one past LLONG_MAX only when negative. "-9223372036854775808" is
    // 2^63 and is set to min directly, because negating that magnitude as a long long would
    // overflow.
    if (magnitude > kLargest + (negative ? 1 : 0))
        return std::nullopt;
    long long value = 0;
    if (!negative)
        value = static_cast<long long>(magnitude);
    else if (magnitude == kLargest + 1)
        value = std::numeric_limits<long long>::min();
    else
        value = -static_cast<long long>(magnitude);
    if (value < min || value > max)
        return std::nullopt;
    return value;
}
