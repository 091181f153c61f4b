// The exported ash_ interface: handles, sizes, types, conversions, tokens and
// the process-wide last error.
#include <gtest/gtest.h>

#include <KorvaneASH.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ash/ASH.h"

namespace {

// Deleter that hands a handle back to ash_free when its unique_ptr goes out of scope, including
// after an ASSERT returns early.
struct Free {
    void operator()(BaseASH* a) const { ash_free(a); }
};
using Handle = std::unique_ptr<BaseASH, Free>;

// The Handle holds nullptr when ash_create refuses the parameters.
Handle make(ash_sample_rate_t rate, unsigned channels, ash_buffer_t buffer, ash_compute_t compute)
{
    return Handle(ash_create(rate, channels, buffer, compute));
}

// Stereo music-like test sound: a bass beat on the left, hats on the right.
std::vector<double> stereo(std::size_t frames, double rate)
{
    // Interleaved stereo: frame i has its left sample at 2i and its right at 2i + 1.
    std::vector<double> v(frames * 2);
    // A fixed seed makes every call with the same arguments produce the same sound.
    uint32_t state = 99;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        const double t = static_cast<double>(i) / rate;
        // The beat lasts 60 ms out of every 300 ms.
        const bool beat = std::fmod(t, 0.3) < 0.06;
        // Left: a 55 Hz sine at 0.8 during the beat and 0.05 between beats.
        v[2 * i] = (beat ? 0.8 : 0.05) * std::sin(2 * M_PI * 55 * t);
        // Right: noise at 0.5 during the beat and 0.02 between beats.
        v[2 * i + 1] = (beat ? 0.5 : 0.02) * noise;
    }
    return v;
}

} // namespace

TEST(AshInterface, ChunkAndTokenSizes)
{
    auto d = make(ASH_SR_44100, 2, ASH_BUFFER_INT16, ASH_COMPUTE_DOUBLE);
    ASSERT_NE(d, nullptr);
    // 882 frames is 20 ms at 44.1 kHz.
    EXPECT_EQ(ash_get_chunk_size(d.get()), 882u);
    // One chunk of two channels at 32 bytes each is 64 bytes; 883 frames need two chunks (128
    // bytes) and 0 frames need none.
    EXPECT_EQ(ash_get_haptic_token_size(d.get(), 882), 64u);
    EXPECT_EQ(ash_get_haptic_token_size(d.get(), 883), 128u);
    EXPECT_EQ(ash_get_haptic_token_size(d.get(), 0), 0u);
    // The size queries above succeeded, so the process-wide last error reads success.
    EXPECT_EQ(ash_last_error(nullptr), ASH_SUCCESS);
    auto f = make(ASH_SR_44100, 2, ASH_BUFFER_INT16, ASH_COMPUTE_FLOAT);
    // Float compute halves the token: 2 channels × 16 bytes = 32.
    EXPECT_EQ(ash_get_haptic_token_size(f.get(), 882), 32u);

    // A frame count whose tokens need 4 GiB or more fails clearly instead of wrapping.
    EXPECT_EQ(ash_get_haptic_token_size(d.get(), std::size_t{882} * 67108864u), 0u); // 2^26 chunks of 64 bytes
    EXPECT_EQ(ash_last_error(nullptr), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_get_haptic_token_size(d.get(), SIZE_MAX), 0u);
    EXPECT_EQ(ash_last_error(nullptr), ASH_ERROR_INVALID_PARAMETER);
    // One chunk fewer gives 64 × (2^26 − 1) = 2^32 − 64 bytes, which is returned exactly.
    EXPECT_EQ(ash_get_haptic_token_size(d.get(), std::size_t{882} * 67108863u), std::size_t{64} * 67108863u);
    // A successful call after failures sets the last error back to success.
    EXPECT_EQ(ash_last_error(nullptr), ASH_SUCCESS);
}

TEST(AshInterface, CreationRefusesWhatItCannotServe)
{
    // Plain int fields let the cases hold enum values outside the valid ranges, such as -1 or 4.
    struct Case {
        int rate;
        unsigned channels;
        int buffer, compute;
    } const cases[] = {{22050, 1, 0, 0}, {0, 1, 0, 0},      {-500, 1, 0, 0}, {48000, 0, 0, 0},
                       {48000, 1, 4, 0}, {48000, 1, -1, 0}, {48000, 1, 0, 2}, {48000, 1, 0, -1},
                       {48000, BaseASH::kMaxChannels + 1, 0, 0}};
    for (const Case& c : cases) {
        // Clearing the error first means the check below can only pass if this particular
        // ash_create set the invalid-parameter error.
        ash_free(nullptr); // last error 0 before each
        EXPECT_EQ(ash_create(static_cast<ash_sample_rate_t>(c.rate), c.channels, static_cast<ash_buffer_t>(c.buffer),
                             static_cast<ash_compute_t>(c.compute)),
                  nullptr)
            << c.rate << " " << c.channels << " " << c.buffer << " " << c.compute;
        EXPECT_EQ(ash_last_error(nullptr), ASH_ERROR_INVALID_PARAMETER);
    }
    // Three channels, int32 buffers and float compute are accepted, and a new handle starts with
    // the default preset.
    auto h = make(ASH_SR_96000, 3, ASH_BUFFER_INT32, ASH_COMPUTE_FLOAT);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ash_last_error(h.get()), ASH_SUCCESS);
    EXPECT_EQ(ash_get_sample_rate(h.get()), ASH_SR_96000);
    EXPECT_EQ(ash_get_channel_count(h.get()), 3u);
    EXPECT_EQ(ash_get_buffer_type(h.get()), ASH_BUFFER_INT32);
    EXPECT_EQ(ash_get_compute_type(h.get()), ASH_COMPUTE_FLOAT);
    EXPECT_EQ(ash_get_preset(h.get()), ASH_PRESET_DEFAULT);
}

TEST(AshInterface, NullHandlesAndTheLastErrorAcrossCalls)
{
    // A null handle gives -1 for the rate and records an invalid-parameter error.
    EXPECT_EQ(ash_get_sample_rate(nullptr), -1);
    EXPECT_EQ(ash_last_error(nullptr), ASH_ERROR_INVALID_PARAMETER);
    auto h = make(ASH_SR_48000, 2, ASH_BUFFER_FLOAT, ASH_COMPUTE_DOUBLE);
    EXPECT_EQ(ash_get_channel_count(h.get()), 2u);
    // A successful call on a real handle clears the earlier error.
    EXPECT_EQ(ash_last_error(nullptr), ASH_SUCCESS);

    EXPECT_EQ(ash_reset(nullptr), ASH_ERROR_INVALID_PARAMETER);
    // Each getter on a null handle returns its own neutral value: 0, the undefined enum, or the
    // default preset.
    EXPECT_EQ(ash_get_chunk_size(nullptr), 0u);
    EXPECT_EQ(ash_get_channel_count(nullptr), 0u);
    EXPECT_EQ(ash_get_buffer_type(nullptr), ASH_BUFFER_UNDEFINED);
    EXPECT_EQ(ash_get_compute_type(nullptr), ASH_COMPUTE_UNDEFINED);
    EXPECT_EQ(ash_get_preset(nullptr), ASH_PRESET_DEFAULT);
    EXPECT_EQ(ash_set_preset(nullptr, ASH_PRESET_SHARP), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_get_haptic_token_size(nullptr, 960), 0u);
    float sample = 0;
    uint8_t token[32];
    EXPECT_EQ(ash_process_float(nullptr, &sample, &sample, 1), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_compute_haptic_token_float(nullptr, &sample, token, 1), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_generate_float(nullptr, token, 32, &sample, 1), ASH_ERROR_INVALID_PARAMETER);
    // The last error still holds invalid-parameter after the failing null-handle calls.
    EXPECT_EQ(ash_last_error(nullptr), ASH_ERROR_INVALID_PARAMETER);
    // Null buffers are refused too, unless there is nothing to do.
    EXPECT_EQ(ash_process_float(h.get(), nullptr, &sample, 1), ASH_ERROR_INVALID_PARAMETER);
    // Zero frames succeed even with both buffers null, and clear the last error.
    EXPECT_EQ(ash_process_float(h.get(), nullptr, nullptr, 0), ASH_SUCCESS);
    EXPECT_EQ(ash_last_error(nullptr), ASH_SUCCESS);
    EXPECT_EQ(ash_reset(h.get()), ASH_SUCCESS);
}

TEST(AshInterface, PresetsAndTexts)
{
    auto h = make(ASH_SR_48000, 1, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    // Preset values 4 and -1 are out of range and leave the handle's preset unchanged.
    EXPECT_EQ(ash_set_preset(h.get(), static_cast<ash_preset_t>(4)), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_set_preset(h.get(), static_cast<ash_preset_t>(-1)), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_get_preset(h.get()), ASH_PRESET_DEFAULT);
    EXPECT_EQ(ash_set_preset(h.get(), ASH_PRESET_CRUNCHY), ASH_SUCCESS);
    EXPECT_EQ(ash_get_preset(h.get()), ASH_PRESET_CRUNCHY);

    // Values outside each enum fall back to "Unknown error" or "Invalid".
    EXPECT_STREQ(ash_error_to_str(static_cast<ash_error_t>(-5)), "Unknown error");
    EXPECT_STREQ(ash_error_to_str(ASH_ERROR_OTHER), "Other error");
    EXPECT_STREQ(ash_error_to_str(ASH_ERROR_MEMORY), "Memory allocation failed");
    EXPECT_STREQ(ash_error_to_str(ASH_ERROR_INVALID_PARAMETER), "Invalid parameter");
    EXPECT_STREQ(ash_error_to_str(ASH_SUCCESS), "Success");
    EXPECT_STREQ(ash_preset_to_str(static_cast<ash_preset_t>(7)), "Invalid");
    EXPECT_STREQ(ash_preset_to_str(ASH_PRESET_SMOOTH), "Smooth");
    EXPECT_STREQ(ash_buffer_type_to_str(ASH_BUFFER_UNDEFINED), "Undefined");
    EXPECT_STREQ(ash_buffer_type_to_str(ASH_BUFFER_INT32), "32-bit integer");
    EXPECT_STREQ(ash_buffer_type_to_str(static_cast<ash_buffer_t>(9)), "Invalid");
    EXPECT_STREQ(ash_compute_type_to_str(ASH_COMPUTE_DOUBLE), "64-bit float");
    EXPECT_STREQ(ash_compute_type_to_str(static_cast<ash_compute_t>(2)), "Invalid");
    // Major, minor and micro combine to 100, matching the string "1.0.0".
    EXPECT_EQ(ash_version_major() * 100 + ash_version_minor() * 10 + ash_version_micro(), 100);
    EXPECT_STREQ(ash_version_string(), "1.0.0");
    EXPECT_STREQ(ash_version_details(), "1.0.0");
}

TEST(AshInterface, ConversionsScaleAndClamp)
{
    using I16 = ASH<int16_t, double>;
    using I32 = ASH<int32_t, double>;
    using I32F = ASH<int32_t, float>;
    using F = ASH<float, double>;
    // int16 input is scaled by 1/32767, so ±32767 maps to exactly ±1.0.
    EXPECT_EQ(I16::toInternal(32767), 1.0);
    EXPECT_EQ(I16::toInternal(-32767), -1.0);
    // Output is clamped before conversion, and the negative side reaches -32768 while the positive
    // side stops at 32767.
    EXPECT_EQ(I16::toIO(1.5), 32767);
    EXPECT_EQ(I16::toIO(-1.5), -32768);
    EXPECT_EQ(I16::toIO(0.5), 16384); // round(16383.5)
    // NaN converts to 0, not to an arbitrary integer.
    EXPECT_EQ(I16::toIO(NAN), 0);
    EXPECT_EQ(I32::toInternal(INT32_MAX), 1.0);
    EXPECT_EQ(I32F::toInternal(INT32_MIN), -1.0f); // divided by 2^31 in float
    EXPECT_EQ(I32::toIO(1.5), INT32_MAX);
    EXPECT_EQ(I32::toIO(-1.5), INT32_MIN);
    // Float output clamps to ±FLT_MAX instead of overflowing to infinity.
    EXPECT_EQ(F::toIO(1e300), FLT_MAX);
    EXPECT_EQ(F::toIO(-INFINITY), -FLT_MAX);
    // A sample that is not finite is silence; an absurdly loud one is limited.
    EXPECT_EQ(F::toInternal(NAN), 0.0);
    EXPECT_EQ(F::toInternal(INFINITY), 0.0);
    // A huge finite float input is limited to -1e12, computed in float and then widened to double.
    EXPECT_EQ(F::toInternal(-3e38f), static_cast<double>(-1e12f));
}

TEST(AshInterface, EveryBufferTypeGivesTheSameSignal)
{
    // The same sound as int16, int32, float and double: the same haptics,
    // within each type's quantisation.
    const auto sound = stereo(48000, 48000);
    std::vector<double> reference(sound.size());
    auto d = make(ASH_SR_48000, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    ASSERT_EQ(ash_process_double(d.get(), sound.data(), reference.data(), 48000), ASH_SUCCESS);
    double peak = 0;
    for (double v : reference)
        peak = std::max(peak, std::fabs(v));
    // Guards against a silent reference, which would let every comparison below pass trivially.
    EXPECT_GT(peak, 0.3);

    std::vector<float> f(sound.begin(), sound.end()), fo(sound.size());
    auto hf = make(ASH_SR_48000, 2, ASH_BUFFER_FLOAT, ASH_COMPUTE_DOUBLE);
    ASSERT_EQ(ash_process_float(hf.get(), f.data(), fo.data(), 48000), ASH_SUCCESS);
    std::vector<int16_t> s(sound.size()), so(sound.size());
    for (std::size_t i = 0; i < sound.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(sound[i] * 32767));
    auto h16 = make(ASH_SR_48000, 2, ASH_BUFFER_INT16, ASH_COMPUTE_DOUBLE);
    ASSERT_EQ(ash_process_int16(h16.get(), s.data(), so.data(), 48000), ASH_SUCCESS);
    std::vector<float> ff(sound.size());
    auto floatEngine = make(ASH_SR_48000, 2, ASH_BUFFER_FLOAT, ASH_COMPUTE_FLOAT);
    ASSERT_EQ(ash_process_float(floatEngine.get(), f.data(), ff.data(), 48000), ASH_SUCCESS);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        // Tolerances grow with coarser types: 1e-3 for float buffers, 2e-3 for int16 after
        // clamping, and 2e-2 for float compute.
        ASSERT_NEAR(fo[i], reference[i], 1e-3) << i;
        // int16 clamps what reaches beyond full scale.
        ASSERT_NEAR(so[i] / 32767.0, std::clamp(reference[i], -32768 / 32767.0, 1.0), 2e-3) << i;
        ASSERT_NEAR(ff[i], reference[i], 2e-2) << i;
    }
}

TEST(AshInterface, TokensCarryTheAnalysisToTheSynthesis)
{
    // 44100 frames at 44.1 kHz are exactly 50 chunks.
    const auto sound = stereo(44100, 44100);
    auto whole = make(ASH_SR_44100, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    auto analysis = make(ASH_SR_44100, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    auto synthesis = make(ASH_SR_44100, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    std::vector<double> direct(sound.size()), apart(sound.size());
    ASSERT_EQ(ash_process_double(whole.get(), sound.data(), direct.data(), 44100), ASH_SUCCESS);
    // 50 chunks × 64 bytes of stereo double tokens = 3200 bytes.
    std::vector<uint8_t> tokens(ash_get_haptic_token_size(analysis.get(), 44100));
    ASSERT_EQ(tokens.size(), 50u * 64u);
    ASSERT_EQ(ash_compute_haptic_token_double(analysis.get(), sound.data(), tokens.data(), 44100), ASH_SUCCESS);
    ASSERT_EQ(ash_generate_double(synthesis.get(), tokens.data(), tokens.size(), apart.data(), 44100), ASH_SUCCESS);
    // Processing directly must equal, bit for bit, analysing on one handle and synthesising on
    // another.
    EXPECT_EQ(direct, apart);

    // In place: the same buffer in and out.
    auto inPlace = make(ASH_SR_44100, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    std::vector<double> buffer = sound;
    // Passing the same pointer as input and output must give the same result as separate buffers.
    ASSERT_EQ(ash_process_double(inPlace.get(), buffer.data(), buffer.data(), 44100), ASH_SUCCESS);
    EXPECT_EQ(buffer, direct);

    // A token buffer one byte short of the last chunk's tokens: that chunk's
    // second channel has no whole token and is silent; the first still plays.
    auto shortOne = make(ASH_SR_44100, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    // The prefill of 5.0 shows that every frame gets overwritten, including the silent ones.
    std::vector<double> cut(sound.size(), 5.0);
    // 3199 bytes: the last chunk's second-channel token, its final 32 bytes, is incomplete.
    ASSERT_EQ(ash_generate_double(shortOne.get(), tokens.data(), tokens.size() - 1, cut.data(), 44100), ASH_SUCCESS);
    // The last chunk starts at frame 49 × 882 = 43218.
    const std::size_t lastChunk = 49 * 882;
    for (std::size_t i = 0; i < 44100; ++i) {
        ASSERT_EQ(cut[2 * i], direct[2 * i]) << i;
        ASSERT_EQ(cut[2 * i + 1], i < lastChunk ? direct[2 * i + 1] : 0.0) << i;
    }
}

TEST(AshInterface, ATokenFromAnotherRateSynthesisesAtThisRate)
{
    const auto sound = stereo(48000, 48000);
    auto analysis = make(ASH_SR_48000, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    // A 500 Hz handle has 10-frame chunks, so 500 frames make 50 chunks, as many as 48000 frames
    // at 48 kHz.
    auto at500 = make(ASH_SR_500, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    std::vector<uint8_t> tokens(ash_get_haptic_token_size(analysis.get(), 48000));
    ASSERT_EQ(ash_compute_haptic_token_double(analysis.get(), sound.data(), tokens.data(), 48000), ASH_SUCCESS);
    // The same chunk count, channel count and compute type give equal token sizes across the two
    // rates.
    ASSERT_EQ(ash_get_haptic_token_size(at500.get(), 500), tokens.size());
    // 500 stereo frames are 1000 values; the prefill of 9.0 would show any value left unwritten.
    std::vector<double> out(1000, 9.0);
    ASSERT_EQ(ash_generate_double(at500.get(), tokens.data(), tokens.size(), out.data(), 500), ASH_SUCCESS);
    double left = 0, right = 0;
    for (std::size_t i = 0; i < 500; ++i) {
        left = std::max(left, std::fabs(out[2 * i]));
        right = std::max(right, std::fabs(out[2 * i + 1]));
    }
    EXPECT_GT(left, 0.3);  // the bass beat's kicks
    EXPECT_GT(right, 0.1); // the noise's hats and snares
}

TEST(AshInterface, AWrongTypeCallLeavesTheOutputUntouched)
{
    // An int16 handle refuses every float entry point.
    auto h = make(ASH_SR_44100, 1, ASH_BUFFER_INT16, ASH_COMPUTE_DOUBLE);
    std::vector<float> in(882, 0.5f), out(882, 3.0f);
    std::vector<uint8_t> token(32, 0x11);
    EXPECT_EQ(ash_process_float(h.get(), in.data(), out.data(), 882), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_compute_haptic_token_float(h.get(), in.data(), token.data(), 882), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_generate_float(h.get(), token.data(), token.size(), out.data(), 882), ASH_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ash_last_error(nullptr), ASH_ERROR_INVALID_PARAMETER);
    // Neither the output buffer nor the token bytes were touched by the refused calls.
    EXPECT_EQ(out, std::vector<float>(882, 3.0f));
    EXPECT_EQ(token, std::vector<uint8_t>(32, 0x11));
}

TEST(AshInterface, NonFiniteInputDoesNotSpoilTheStream)
{
    // One burst of NaN and infinities: afterwards the output equals that of
    // the same stream with silence in their place.
    auto sound = stereo(48000, 48000);
    std::vector<double> spoiled = sound, silenced = sound;
    // Values 4800–4999 are frames 2400–2499 on both channels, cycling through NaN, +∞ and −∞.
    for (std::size_t i = 4800; i < 5000; ++i) {
        spoiled[i] = i % 3 == 0 ? NAN : (i % 3 == 1 ? INFINITY : -INFINITY);
        silenced[i] = 0.0;
    }
    auto a = make(ASH_SR_48000, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    auto b = make(ASH_SR_48000, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    std::vector<double> outA(sound.size()), outB(sound.size());
    ASSERT_EQ(ash_process_double(a.get(), spoiled.data(), outA.data(), 48000), ASH_SUCCESS);
    ASSERT_EQ(ash_process_double(b.get(), silenced.data(), outB.data(), 48000), ASH_SUCCESS);
    // Identical output shows non-finite input is handled exactly like silence, the same as
    // toInternal's 0 above, with no lasting effect on engine state.
    EXPECT_EQ(outA, outB);
    for (double v : outA)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AshInterface, APartialLastChunkIsCompletedWithSilence)
{
    // 1000 frames at 48 kHz: one chunk and 40 frames; the engines then are
    // where 1920 frames (the 40 and 920 of silence) would have left them.
    const auto sound = stereo(1000, 48000);
    // 1920 frames are two whole chunks, the second mostly silence.
    std::vector<double> padded(1920 * 2, 0.0);
    std::copy(sound.begin(), sound.end(), padded.begin());
    auto a = make(ASH_SR_48000, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    auto b = make(ASH_SR_48000, 2, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE);
    // Two extra values, one frame past the 1000, carry a sentinel of 7.0.
    std::vector<double> outA(sound.size() + 2, 7.0), outB(padded.size());
    ASSERT_EQ(ash_process_double(a.get(), sound.data(), outA.data(), 1000), ASH_SUCCESS);
    ASSERT_EQ(ash_process_double(b.get(), padded.data(), outB.data(), 1920), ASH_SUCCESS);
    // The first 2000 values are the 1000 frames that were given.
    EXPECT_TRUE(std::equal(outA.begin(), outA.begin() + 2000, outB.begin()));
    EXPECT_EQ(outA[2000], 7.0); // nothing written past the frames given
    const auto next = stereo(960, 48000);
    std::vector<double> nextA(next.size()), nextB(next.size());
    // Equal output on the next chunk shows the padded partial chunk left both handles in the same
    // state.
    ash_process_double(a.get(), next.data(), nextA.data(), 960);
    ash_process_double(b.get(), next.data(), nextB.data(), 960);
    EXPECT_EQ(nextA, nextB);
}
