// The per-channel audio-to-haptics engine: analysis into tokens, synthesis
// of pulses and rumble, presets and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "ash/ASHEngine.h"

using namespace ash;

namespace {

using Token = std::array<double, 4>;

// Bundles one ASHEngine with a scratch vector of exactly its chunk size, so each helper passes
// scratch the engine accepts; every helper also fails the test if the engine call returns false.
struct Engine {
    ASHEngine<double> engine;
    std::vector<double> scratch;

    // The scratch is sized from engine.getChunkSize(), which works only because engine is declared
    // before scratch and so is built first; swapping the two fields would read an engine not yet
    // constructed.
    explicit Engine(int rate, ash_preset_t preset = ASH_PRESET_DEFAULT)
        : engine(rate, preset), scratch(engine.getChunkSize())
    {
    }

    // A Token is four doubles, the 32 bytes that getHapticTokenSize reports for the double engine,
    // so its storage is handed over as the raw token bytes.
    Token analyse(const std::vector<double>& chunk)
    {
        // Prefilled with -1 so a value the engine failed to write stands out, since real token
        // values are compared against 0 and 1.
        Token t{-1, -1, -1, -1};
        EXPECT_TRUE(engine.computeHapticToken(chunk, reinterpret_cast<uint8_t*>(t.data()), scratch));
        return t;
    }

    std::vector<double> synthesise(Token t)
    {
        // Prefilled with -7 so any sample that generate leaves unwritten makes comparisons with
        // silence or other outputs fail.
        std::vector<double> out(engine.getChunkSize(), -7);
        EXPECT_TRUE(engine.generate(reinterpret_cast<const uint8_t*>(t.data()), out, scratch));
        return out;
    }

    // Takes the chunk by value, lets the engine overwrite the copy in place, and returns that copy
    // as the output.
    std::vector<double> process(std::vector<double> chunk)
    {
        EXPECT_TRUE(engine.process(chunk, scratch));
        return chunk;
    }
};

// The from offset continues the phase, so consecutive calls with from advancing by n join into one
// unbroken sine.
std::vector<double> sine(std::size_t n, double frequency, double rate, double amplitude, std::size_t from = 0)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(from + i) / rate);
    return v;
}

// A fixed pseudo-random sound: bass, mids and noise, loud and quiet stretches.
std::vector<double> music(std::size_t n, double rate)
{
    // The fixed seed makes every call return identical samples, so two engines fed this sound get
    // the same input.
    std::vector<double> v(n);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // Linear congruential step; the unsigned 32-bit arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23, minus 1, give noise in [-1, 1).
        const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        const double t = static_cast<double>(i) / rate;
        // Full level for the first 50 ms of every 250 ms and a tenth of it otherwise, giving
        // repeated onsets.
        const double beat = std::fmod(t, 0.25) < 0.05 ? 1.0 : 0.1;
        v[i] = beat * (0.6 * std::sin(2 * M_PI * 60 * t) + 0.3 * noise) + 0.2 * std::sin(2 * M_PI * 400 * t);
    }
    return v;
}

// Largest absolute sample, or 0 for an empty vector.
double peak(const std::vector<double>& v)
{
    double p = 0;
    for (double x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

} // namespace

TEST(AshEngine, ChunkIsTwentyMillisecondsAndTokenFourValues)
{
    // Each chunk is 20 ms of samples, e.g. 44100 × 0.02 = 882 and 500 × 0.02 = 10.
    const std::pair<int, unsigned> rates[] = {{500, 10},     {1000, 20},   {2000, 40},    {4000, 80},
                                              {8000, 160},   {16000, 320}, {32000, 640},  {44100, 882},
                                              {48000, 960},  {88200, 1764}, {96000, 1920}};
    for (const auto& [rate, chunk] : rates) {
        EXPECT_EQ(ASHEngine<double>(rate, ASH_PRESET_DEFAULT).getChunkSize(), chunk) << rate;
        EXPECT_EQ(ASHEngine<float>(rate, ASH_PRESET_SMOOTH).getChunkSize(), chunk) << rate;
    }
    // Token size is four values times the compute type's width: 4 × 8 = 32 bytes for double and 4
    // × 4 = 16 for float.
    EXPECT_EQ(ASHEngine<double>(44100, ASH_PRESET_DEFAULT).getHapticTokenSize(), 32u);
    EXPECT_EQ(ASHEngine<float>(44100, ASH_PRESET_DEFAULT).getHapticTokenSize(), 16u);
}

TEST(AshEngine, VectorsOfAnotherLengthAreRefusedAndChangeNothing)
{
    Engine e(44100);
    // 881 is one sample short of the 882-sample chunk at 44.1 kHz.
    std::vector<double> shortChunk(881, 0.5), good(882, 0.0);
    std::vector<double> shortScratch(881);
    uint8_t token[32];
    // 0xAB fill acts as a sentinel that shows whether the refused call wrote into the token.
    std::memset(token, 0xAB, sizeof token);
    const std::vector<double> before = shortChunk;
    EXPECT_FALSE(e.engine.process(shortChunk, e.scratch));
    EXPECT_FALSE(e.engine.process(good, shortScratch));
    EXPECT_FALSE(e.engine.computeHapticToken(shortChunk, token, e.scratch));
    EXPECT_FALSE(e.engine.generate(token, shortChunk, e.scratch));
    EXPECT_EQ(shortChunk, before);
    EXPECT_EQ(good, std::vector<double>(882, 0.0));
    EXPECT_EQ(token[0], 0xAB);
    // Nothing was consumed: the engine still acts as new.
    Engine fresh(44100);
    const auto loud = sine(882, 60, 44100, 0.9);
    // Equal output from the refused-on engine and a brand-new one shows the refused calls left no
    // state behind.
    EXPECT_EQ(e.process(loud), fresh.process(loud));
}

TEST(AshEngine, SilenceGivesAZeroTokenAndNoSignal)
{
    Engine e(48000);
    const std::vector<double> silence(960, 0.0);
    // Repeated three times so that state from the earlier silent chunks cannot make a later token
    // or output non-zero.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.analyse(silence), (Token{0, 0, 0, 0}));
        EXPECT_EQ(e.synthesise({0, 0, 0, 0}), silence);
    }
}

TEST(AshEngine, ABassOnsetStartsAKickThatAWeakerOnsetDoesNotRestart)
{
    Engine e(48000);
    // A silent chunk first makes the loud sine a jump up from nothing.
    e.analyse(std::vector<double>(960, 0.0));
    const Token onset = e.analyse(sine(960, 60, 48000, 0.9));
    EXPECT_EQ(onset[1], 1.0); // the largest jump so far

    // The kick plays the hat-shaped pulse (minimum -1) at the kick's gain over
    // its duration at full level: 0.061 s, about 2928 samples at 48 kHz.
    Engine played(48000), interrupted(48000), restarted(48000);
    std::vector<double> a, b, c;
    // Only the second token value is set, the one the analysis above produced for the bass onset.
    const Token plays{0, 1, 0, 0}, silent{0, 0, 0, 0}, weaker{0, 0.5, 0, 0};
    for (int chunk = 0; chunk < 5; ++chunk) {
        const auto pa = played.synthesise(chunk == 0 ? plays : silent);
        const auto pb = interrupted.synthesise(chunk == 0 ? plays : chunk == 1 ? weaker : silent);
        // restarted gets the weaker onset first and the full one a chunk later, the reverse of
        // interrupted.
        const auto pc = restarted.synthesise(chunk == 1 ? plays : chunk == 0 ? weaker : silent);
        a.insert(a.end(), pa.begin(), pa.end());
        b.insert(b.end(), pb.begin(), pb.end());
        c.insert(c.end(), pc.begin(), pc.end());
    }
    EXPECT_NEAR(*std::min_element(a.begin(), a.end()), -0.8, 1e-3); // -gain in the pulse's middle
    std::size_t last = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0.0)
            last = i;
    // 0.061 × 48000 = 2928 samples; the last non-zero sample must lie within 3 of that.
    EXPECT_NEAR(static_cast<double>(last), 0.061 * 48000, 3.0);
    EXPECT_EQ(a, b);          // the weaker onset 20 ms later changed nothing
    EXPECT_NE(a, c);          // a stronger one restarts the pulse
    EXPECT_NEAR(*std::min_element(c.begin(), c.end()), -0.8, 1e-3);
}

TEST(AshEngine, At500HzOnlyTheBassBandWorks)
{
    Engine e(500);
    // Two seconds at 500 Hz, read in 10-sample chunks: 100 tokens.
    const auto sound = music(500 * 2, 500);
    double bass = 0;
    for (std::size_t s = 0; s < sound.size(); s += 10) {
        const Token t = e.analyse(std::vector<double>(sound.begin() + static_cast<std::ptrdiff_t>(s),
                                                      sound.begin() + static_cast<std::ptrdiff_t>(s + 10)));
        EXPECT_EQ(t[0], 0.0);
        EXPECT_EQ(t[2], 0.0);
        EXPECT_EQ(t[3], 0.0);
        bass = std::max(bass, t[1]);
    }
    // At least one chunk's beat reaches the full bass value of 1.0.
    EXPECT_EQ(bass, 1.0);
}

TEST(AshEngine, PresetsShapeTheRumble)
{
    // "Smooth" has no rumble at all.
    Engine smooth(44100, ASH_PRESET_SMOOTH);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(peak(smooth.synthesise({1, 0, 0, 0})), 0.0);

    // "Sharp" ducks: pulses of 1.0 + 0.5 + 0.75 leave no headroom, so the
    // rumble is silent; "Default" does not duck.
    Engine sharpAll(44100, ASH_PRESET_SHARP), sharpPulses(44100, ASH_PRESET_SHARP);
    Engine plainAll(44100, ASH_PRESET_DEFAULT), plainPulses(44100, ASH_PRESET_DEFAULT);
    for (int i = 0; i < 3; ++i) {
        // Under Sharp, adding rumble value 1 on top of three pulses leaves the output
        // bit-identical to the pulses alone.
        EXPECT_EQ(sharpAll.synthesise({1, 1, 1, 1}), sharpPulses.synthesise({0, 1, 1, 1}));
        EXPECT_NE(plainAll.synthesise({1, 1, 1, 1}), plainPulses.synthesise({0, 1, 1, 1}));
    }
    // With no pulse the sharp rumble plays at full gain.
    Engine sharpRumble(44100, ASH_PRESET_SHARP);
    // The first chunk is discarded so the measured one is past the rumble's start.
    sharpRumble.synthesise({1, 0, 0, 0});
    EXPECT_NEAR(peak(sharpRumble.synthesise({1, 0, 0, 0})), 1.0, 1e-3);
}

TEST(AshEngine, TheRumbleAmplitudeRampsOverOneMillisecond)
{
    // "Sharp" plays a fixed 80 Hz: the same sine whatever the level, so the
    // ratio of two engines' outputs is the ratio of their amplitudes.
    Engine steady(44100, ASH_PRESET_SHARP), falling(44100, ASH_PRESET_SHARP);
    // Both engines first reach rumble level 1, so only the second chunk's level differs.
    steady.synthesise({1, 0, 0, 0});
    falling.synthesise({1, 0, 0, 0});
    const auto s = steady.synthesise({1, 0, 0, 0});
    const auto f = falling.synthesise({0.25, 0, 0, 0});
    // 0.25^0.4 ≈ 0.574.
    const double to = std::pow(0.25, 0.4); // gain 1 × level^0.4
    for (std::size_t k = 0; k < s.size(); ++k) {
        // Skips samples near the sine's zero crossings, where the ratio would divide by almost
        // nothing.
        if (std::fabs(s[k]) < 1e-3)
            continue;
        // A linear ramp over 44 samples, about 1 ms at 44.1 kHz: at k = 21 the ratio is 1 + (0.574
        // − 1) × 22/44 ≈ 0.787, and from k = 43 on it stays at 0.574.
        const double expected = k < 44 ? 1 + (to - 1) * static_cast<double>(k + 1) / 44.0 : to;
        ASSERT_NEAR(f[k] / s[k], expected, 1e-9) << k;
    }
}

TEST(AshEngine, ResetReproducesAFreshEngine)
{
    for (ash_preset_t preset : {ASH_PRESET_DEFAULT, ASH_PRESET_SHARP, ASH_PRESET_CRUNCHY, ASH_PRESET_SMOOTH}) {
        // One second at 48 kHz: exactly 50 chunks of 960.
        const auto sound = music(48000, 48000);
        Engine used(48000, preset), fresh(48000, preset);
        const auto run = [&](Engine& e) {
            std::vector<double> out;
            // The bound s + 960 <= size keeps only whole chunks.
            for (std::size_t s = 0; s + 960 <= sound.size(); s += 960) {
                const auto chunk = e.process(std::vector<double>(sound.begin() + static_cast<std::ptrdiff_t>(s),
                                                                 sound.begin() + static_cast<std::ptrdiff_t>(s + 960)));
                out.insert(out.end(), chunk.begin(), chunk.end());
            }
            return out;
        };
        const auto first = run(used);
        // Makes sure the first run produced output, so the engine has state for reset() to clear.
        EXPECT_GT(peak(first), 0.3) << preset;
        used.engine.reset();
        EXPECT_EQ(run(used), run(fresh)) << preset;
    }
}

TEST(AshEngine, HostileTokensStillGiveAFiniteSignal)
{
    Engine e(44100, ASH_PRESET_DEFAULT);
    const double inf = INFINITY;
    // Not-a-number, infinities, a huge value, a negative one and values above 1.
    for (const Token t : {Token{NAN, NAN, NAN, NAN}, Token{inf, -inf, 1e300, -5}, Token{2, 2, 2, 2}}) {
        const auto out = e.synthesise(t);
        for (double v : out)
            ASSERT_TRUE(std::isfinite(v));
        // Beyond being finite, the output of these tokens must stay within 2.5 in magnitude.
        EXPECT_LE(peak(out), 2.5);
    }
}
