/*
 * Parses and bounds --rate and --length for the render commands, and formats a render's length as
 * "seconds at rate".
 */
#include "tools/korvane/RenderRange.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool RenderRange::parse(const std::string& option, const char* value, std::string& error)
{
    // Any other option is left for the other parsers; a claimed option returns true even when its
    // value is rejected.
    if (option != "--rate" && option != "--length")
        return false;
    const std::string got = std::string(", got '") + (value ? value : "") + "'";
    // Cleared first so that an out-of-range value (ERANGE) can be told apart from a stale errno.
    errno = 0;
    char* end = nullptr;
    const bool given = value && *value;
    if (option == "--rate") {
        const long v = given ? std::strtol(value, &end, 10) : 0;
        // *end must be the terminator, so "2000Hz" is rejected; a missing or empty value is
        // rejected too.
        if (!given || errno != 0 || *end != '\0' || v < kMinRate || v > kMaxRate)
            error = "--rate: expected samples per second from " + std::to_string(kMinRate) + " to " +
                    std::to_string(kMaxRate) + got;
        else
            rate = v;
        return true;
    }
    const double v = given ? std::strtod(value, &end) : 0.0;
    // Zero, negative, infinite, NaN and anything over 3600 s are all refused, so a stored length
    // is always in (0, kMaxLength].
    if (!given || errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0.0 || v > kMaxLength)
        error = "--length: expected seconds, more than 0 and at most " + std::to_string(static_cast<int>(kMaxLength)) +
                got;
    else
        length = v;
    return true;
}

std::string RenderRange::describe(std::size_t frames) const
{
    char text[64];
    // For example, 2400 frames at 2000 Hz gives "1.200 s at 2000 Hz".
    std::snprintf(text, sizeof text, "%.3f s at %ld Hz", seconds(frames), rate);
    return text;
}
