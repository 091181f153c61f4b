#include "protocol/CompandingTables.h"

namespace companding {

namespace {

// 8-bit law: linear for the 20 smallest codes (one step per unit of
// magnitude), then logarithmic: from code 20 on each threshold is about
// 1.0703 times the previous one, rounded to an integer; code 127 (29606) is
// the last step below full scale.
constexpr std::array<uint16_t, kCodeCount8> kLaw8 = {
    0,     1,     2,     3,     4,     5,     6,     7,     8,     9,     10,    11,    12,    13,    14,    15,
    16,    17,    18,    19,    21,    22,    24,    25,    27,    29,    31,    33,    35,    38,    41,    44,
    47,    50,    53,    57,    61,    65,    70,    75,    80,    85,    91,    98,    105,   112,   120,   128,
    137,   147,   157,   168,   180,   193,   206,   221,   236,   253,   271,   290,   310,   332,   355,   380,
    407,   436,   466,   499,   535,   572,   612,   656,   702,   751,   804,   861,   921,   986,   1055,  1130,
    1209,  1294,  1385,  1483,  1587,  1699,  1819,  1947,  2084,  2231,  2388,  2556,  2736,  2929,  3135,  3355,
    3592,  3845,  4115,  4405,  4715,  5047,  5403,  5783,  6190,  6626,  7092,  7592,  8127,  8699,  9311,  9967,
    10668, 11420, 12224, 13084, 14006, 14992, 16048, 17178, 18387, 19682, 21068, 22551, 24139, 25839, 27658, 29606,
};

// 4-bit law: silence, the smallest non-zero magnitude, then thresholds about
// 4.41 times apart from code 2 on; code 7 covers everything from 13286
// (about 0.4 of full scale) up.
constexpr std::array<uint16_t, kCodeCount4> kLaw4 = {0, 1, 8, 35, 155, 682, 3009, 13286};

template <std::size_t N>
constexpr bool startsAtZeroAndRises(const std::array<uint16_t, N>& thresholds)
{
    if (thresholds[0] != 0)
        return false;
    for (std::size_t k = 1; k < N; ++k)
        if (thresholds[k] <= thresholds[k - 1] || thresholds[k] >= kMagnitudeCount)
            return false;
    return true;
}
static_assert(startsAtZeroAndRises(kLaw8), "8-bit thresholds must rise from 0 and stay below 32768");
static_assert(startsAtZeroAndRises(kLaw4), "4-bit thresholds must rise from 0 and stay below 32768");

// Walks the magnitudes upwards, moving to the next code whenever its
// threshold is reached.
template <std::size_t N>
constexpr std::array<uint8_t, kMagnitudeCount> buildTable(const std::array<uint16_t, N>& thresholds)
{
    std::array<uint8_t, kMagnitudeCount> table{};
    std::size_t code = 0;
    for (std::size_t m = 0; m < kMagnitudeCount; ++m) {
        while (code + 1 < N && thresholds[code + 1] <= m)
            ++code;
        table[m] = static_cast<uint8_t>(code);
    }
    return table;
}

} // namespace

// Constant-initialised: usable from any static initialiser, nothing runs at start-up.
constinit const std::array<uint16_t, kCodeCount8> kThresholds8 = kLaw8;
constinit const std::array<uint16_t, kCodeCount4> kThresholds4 = kLaw4;
constinit const std::array<uint8_t, kMagnitudeCount> table_16_to_8 = buildTable(kLaw8);
constinit const std::array<uint8_t, kMagnitudeCount> table_16_to_4 = buildTable(kLaw4);

} // namespace companding
