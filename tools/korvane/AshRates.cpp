/*
 * A fixed table of the sample rates the library accepts, used to check a rate and to round one up.
 */
#include "tools/korvane/AshRates.h"

#include <algorithm>
#include <array>

namespace {

// Must stay ascending, because atOrAbove's lower_bound relies on it.
constexpr std::array<long, 11> kRates{500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000};

} // namespace

bool AshRates::isAccepted(long rate)
{
    return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}

long AshRates::atOrAbove(long rate)
{
    // 22050 gives 32000, 100 gives 500 and 192000 gives 96000.
    const auto above = std::lower_bound(kRates.begin(), kRates.end(), rate);
    return above == kRates.end() ? kRates.back() : *above;
}

std::string AshRates::list()
{
    std::string text;
    for (long rate : kRates)
        text += (text.empty() ? "" : ", ") + std::to_string(rate);
    return text;
}
