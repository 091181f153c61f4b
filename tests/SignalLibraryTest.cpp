// The built-in signal table: names, sizes, bands, sample levels, and the
// constant block the samples live in.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quenra-core/signals/signal_table.h"
#include "quenra-core/src/haptic_library.h"

namespace library = qnc::library;

namespace {

// The library rate, used to turn spectrum bins into Hz; the first test checks that
// library::sample_rate() agrees.
constexpr double kRate = 8000.0;

std::vector<double> samples_of(std::size_t i)
{
    // data(i, 0) points at signal i's first sample, and size(i) samples follow it contiguously, so
    // the range copies one whole signal as doubles.
    const float* begin = library::data(i, 0);
    return {begin, begin + library::size(i)};
}

// Power spectrum (|X[k]|^2, every bin) of x zero-padded to a power of two.
std::vector<double> power_spectrum(const std::vector<double>& x)
{
    // The transform length is the next power of two, at least 2, as the radix-2 stages below need;
    // for example, 3057 samples pad to 4096. Slots past x.size() stay zero.
    const std::size_t n = std::bit_ceil(std::max<std::size_t>(x.size(), 2));
    std::vector<std::complex<double>> a(n);
    std::copy(x.begin(), x.end(), a.begin());
    // This is the bit-reversal permutation: j holds i with its bits reversed. Each step clears j's
    // leading run of set bits and sets the next bit down. Swapping only when i < j exchanges each
    // pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // These are the in-place butterflies. Each stage doubles the sub-transform length, and w steps
    // through that length's roots of unity by repeated multiplication with step.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k, w *= step) {
                const auto u = a[start + k];
                const auto v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
            }
        }
    }
    std::vector<double> power(n);
    for (std::size_t k = 0; k < n; ++k)
        power[k] = std::norm(a[k]);
    return power;
}

// Share of the signal's energy between low and high Hz.
double energy_share(const std::vector<double>& x, double low, double high)
{
    const auto power = power_spectrum(x);
    const std::size_t n = power.size();
    double inside = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // For real input, bin k and bin n - k carry the same frequency, so min(k, n - k) folds
        // both halves together. With n = 4096 and k = 4000, that gives 96 bins, or 96 × 8000 /
        // 4096 = 187.5 Hz.
        const double f = static_cast<double>(std::min(k, n - k)) * kRate / static_cast<double>(n);
        total += power[k];
        if (f >= low && f <= high)
            inside += power[k];
    }
    // An all-zero signal yields share 0 instead of dividing by zero, so the 90 % check fails for
    // it.
    return total > 0.0 ? inside / total : 0.0;
}

// The permissions ("r--p", "r-xp", ...) of the mapping holding an address,
// empty when none does.
std::string mapping_permissions(const void* address)
{
    // Each line of this Linux file begins with "begin-end perms", with both bounds in hex and the
    // end exclusive.
    std::ifstream maps("/proc/self/maps");
    const auto where = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        const auto dash = range.find('-');
        const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (where >= begin && where < end)
            return permissions;
    }
    // When no range holds the address, the result is empty, and the caller's check for a size of 4
    // fails.
    return "";
}

} // namespace

TEST(SignalLibrary, HoldsTheNamedSignalsAtTheLibraryRate)
{
    EXPECT_EQ(library::signal_count(), 204u);
    EXPECT_EQ(library::sample_rate(), 8000u);

    // The first and last name of each group, and a few between.
    const std::pair<std::size_t, const char*> names[] = {
        {0, "Air/pressure-medium-1.csv"},
        {8, "Air/wind-2.csv"},
        {9, "Avatar/Body/breath-1.csv"},
        {25, "Avatar/Contacts/energical-injury-loop.csv"},
        {50, "Avatar/Notices/achievement-3.csv"},
        {58, "Avatar/States/blockage-(loop).csv"},
        {71, "Avatar/States/rage-(loop).csv"},
        {72, "Cinematic/air-normal.csv"},
        {92, "Cinematic/whoosh.csv"},
        {93, "Earth/cracking.csv"},
        {97, "Electrical/buzz.csv"},
        {107, "Electrical/zap-4.csv"},
        {121, "Essentials/PWM-down.csv"},
        {125, "Essentials/up-particles.csv"},
        {126, "Fire/airblow.csv"},
        {135, "Fire/spark.csv"},
        {136, "Materials/collision-metal-1.csv"},
        {150, "Materials/friction-wood.csv"},
        {151, "Mechanics/engine-1.csv"},
        {160, "Mechanics/zip-2.csv"},
        {161, "Spells/comet.csv"},
        {164, "Spells/shackles.csv"},
        {165, "Supernatural/desintegration.csv"},
        {174, "Supernatural/time-warp.csv"},
        {175, "UI-Notifications/advice.csv"},
        {183, "UI-Notifications/warning.csv"},
        {184, "Water/boiling.csv"},
        {191, "Water/splash-2.csv"},
        {192, "Weapons/machinegun-1.csv"},
        {203, "Weapons/sniper-2.csv"},
    };
    // Only group boundaries and a few names in between are pinned here; the loop below covers
    // every index.
    for (const auto& [index, expected] : names)
        EXPECT_STREQ(library::name(index), expected) << "signal " << index;

    std::set<std::string> distinct;
    for (std::size_t i = 0; i < library::signal_count(); ++i) {
        const std::string name = library::name(i);
        EXPECT_TRUE(name.ends_with(".csv")) << name;
        // insert().second is false when the name is already in the set, which reports each
        // duplicate.
        EXPECT_TRUE(distinct.insert(name).second) << "duplicate " << name;
    }
}

TEST(SignalLibrary, TellingRowsKeepTheirSizeAndBand)
{
    struct Row {
        std::size_t index;
        const char* name;
        uint64_t size;
        float min;
        float max;
    };
    const Row rows[] = {
        {0, "Air/pressure-medium-1.csv", 19385, 68, 368},
        {11, "Avatar/Body/chills.csv", 31142, 143, 419},
        {21, "Avatar/Contacts/bullet-2.csv", 1535, 0, 145},
        {96, "Earth/volcano-eruption.csv", 262070, 52, 208},
        {108, "Essentials/click-medium.csv", 106, 0, 301},
        {123, "Essentials/sine.csv", 3057, 107, 112},
        {203, "Weapons/sniper-2.csv", 4122, 69, 197},
    };
    // The bands are whole numbers of Hz, so exact float comparison is meaningful here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(library::name(row.index), row.name);
        EXPECT_EQ(library::size(row.index), row.size);
        EXPECT_EQ(library::min_frequency(row.index), row.min);
        EXPECT_EQ(library::max_frequency(row.index), row.max);
    }
}

// At least 90 % of each signal's energy lies in its band. A signal of n
// samples cannot be resolved more finely than 8000 / n Hz, and its fades
// spread it a little further, so the band is widened by three such steps.
TEST(SignalLibrary, EverySignalKeepsItsEnergyInItsBand)
{
    for (std::size_t i = 0; i < library::signal_count(); ++i) {
        const double low = library::min_frequency(i);
        const double high = library::max_frequency(i);
        EXPECT_GE(low, 0.0) << library::name(i);
        EXPECT_LT(low, high) << library::name(i);
        // The band must stay below 4000 Hz, the Nyquist frequency of the 8000 Hz library rate.
        EXPECT_LT(high, 4000.0) << library::name(i);

        // For the sine signal's 3057 samples, the margin is 3 × 8000 / 3057 ≈ 7.85 Hz, which
        // widens 107–112 Hz to about 99–120 Hz.
        const double margin = 3.0 * kRate / static_cast<double>(library::size(i));
        const double share = energy_share(samples_of(i), low - margin, high + margin);
        EXPECT_GE(share, 0.9) << library::name(i) << " (" << low << " to " << high << " Hz)";
    }
}

TEST(SignalLibrary, SamplesAreScaledAndFadedAtBothEnds)
{
    float loudest = 0.0f;
    for (std::size_t i = 0; i < library::signal_count(); ++i) {
        SCOPED_TRACE(library::name(i));
        const float* x = library::data(i, 0);
        const uint64_t n = library::size(i);
        float peak = 0.0f;
        for (uint64_t k = 0; k < n; ++k)
            peak = std::max(peak, std::abs(x[k]));
        EXPECT_LE(peak, 0.999f);
        // Every signal is meant to be felt: none is silent or near it.
        EXPECT_GE(peak, 0.3f);
        // A first and last sample near zero show the fade-in and fade-out.
        EXPECT_LE(std::abs(x[0]), 0.01f);
        EXPECT_LE(std::abs(x[n - 1]), 0.01f);
        loudest = std::max(loudest, peak);
    }
    // At least one signal reaches close to full scale, so the common scaling is not set too low.
    EXPECT_GE(loudest, 0.99f);
}

TEST(SignalLibrary, HoldsAbout18MegabytesOfSamples)
{
    uint64_t total = 0;
    for (std::size_t i = 0; i < library::signal_count(); ++i)
        total += library::size(i);
    // Each sample is a 4-byte float, so bytes are samples × sizeof(float).
    const double megabytes = static_cast<double>(total * sizeof(float)) / 1e6;
    EXPECT_GT(megabytes, 17.0);
    EXPECT_LT(megabytes, 19.0);
    // The linked block holds exactly the table's samples: a stale or
    // truncated sample file shows here.
    EXPECT_EQ(qnc_signal_samples_bytes, total * sizeof(float));
    // The generated sample count constant must equal the sum over the table.
    EXPECT_EQ(qnc::library::detail::kTotalSamples, total);
}

TEST(SignalLibrary, DataPointsIntoOneConstantBlock)
{
    const float* block = library::data(0, 0);
    // Signal 0 starts exactly at the linked block's first float.
    EXPECT_EQ(block, qnc_signal_samples_begin);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(float), 0u);
    for (std::size_t i = 0; i < library::signal_count(); ++i) {
        SCOPED_TRACE(library::name(i));
        const float* first = library::data(i, 0);
        EXPECT_EQ(library::data(i, 0), first); // no copy per call
        EXPECT_EQ(library::data(i, 7), first + 7);
        EXPECT_EQ(library::data(i, library::size(i) - 1), first + library::size(i) - 1);
        if (i + 1 < library::signal_count()) {
            // Signals lie back to back in index order, with no gap or padding between them.
            EXPECT_EQ(library::data(i + 1, 0), first + library::size(i));
        }
    }
    // The samples are never written, so they sit in a read-only mapping.
    const std::size_t last = library::signal_count() - 1;
    // The three addresses are the block start, a point inside signal 96, and the very last sample,
    // so all of the block's length is probed.
    for (const float* p : {block, library::data(96, 1000), library::data(last, library::size(last) - 1)}) {
        const std::string permissions = mapping_permissions(p);
        ASSERT_EQ(permissions.size(), 4u) << "no mapping holds " << p;
        // The second permission character is the write flag; '-' means the mapping is not
        // writable.
        EXPECT_EQ(permissions[1], '-') << permissions;
    }
}
