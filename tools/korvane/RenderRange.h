#pragma once

#include <cstddef>
#include <string>

// The rate and length options that `korvane render` and `korvane preview`
// share (--rate HZ, --length SECONDS), their bounds and their messages.
class RenderRange {
public:
    static constexpr long kDefaultRate = 2000;
    static constexpr long kMinRate = 100;
    static constexpr long kMaxRate = 96000;
    // Without --length, a render stops here even if the effect plays on.
    static constexpr double kDefaultLimit = 60.0;
    static constexpr double kMaxLength = 3600.0;

    long rate = kDefaultRate;
    double length = 0.0; // 0: until the effect ends, at most kDefaultLimit

    // Whether option is --rate or --length; if so, it takes value, or sets
    // error when value is missing or out of bounds.
    bool parse(const std::string& option, const char* value, std::string& error);
    // The most seconds a render with these options can last.
    double longest() const { return length > 0.0 ? length : kDefaultLimit; }
    // The length of a render of this many frames at the rate, in seconds,
    // and as the commands tell it: "1.200 s at 2000 Hz".
    double seconds(std::size_t frames) const { return static_cast<double>(frames) / static_cast<double>(rate); }
    std::string describe(std::size_t frames) const;
};
