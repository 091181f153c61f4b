// The ash_ processing calls allocate nothing once a handle is running, nor
// does the loopback capture's callback path. The allocation counter replaces
// the C allocation functions, so the test has a program of its own.
#include <gtest/gtest.h>

#include <KorvaneASH.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ash/AshLoopback.h"
#include "support/AllocationCounter.h"

namespace {

struct Free {
    void operator()(BaseASH* a) const { ash_free(a); }
};
using Handle = std::unique_ptr<BaseASH, Free>;

Handle make(ash_sample_rate_t rate, ash_buffer_t buffer, ash_compute_t compute, ash_preset_t preset)
{
    Handle h(ash_create(rate, 2, buffer, compute));
    if (h)
        ash_set_preset(h.get(), preset);
    return h;
}

// Stereo sound in [-1, 1] that sets off every band and every pulse: a bass
// beat every 0.4 s, noise bursts between the beats, a steady low tone and a
// high one that comes and goes.
std::vector<double> sound(std::size_t frames, double rate)
{
    std::vector<double> v(frames * 2);
    uint32_t state = 7;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        const double t = static_cast<double>(i) / rate;
        const double beat = std::fmod(t, 0.4);
        const double kick = std::exp(-beat * 25) * std::sin(2 * M_PI * 60 * t);
        const double burst = std::fmod(t + 0.2, 0.4) < 0.05 ? 0.6 * noise : 0.0;
        const double tone = 0.1 * std::sin(2 * M_PI * 300 * t) + (std::fmod(t, 1.0) < 0.3 ? 0.2 : 0.0) * std::sin(2 * M_PI * 6500 * t);
        v[2 * i] = 0.5 * kick + 0.3 * burst + tone;
        v[2 * i + 1] = 0.3 * kick + 0.5 * burst + 0.5 * tone;
    }
    return v;
}

// Runs every call once to warm up, then `calls` more, and returns the
// allocations of those. Calls step through the sound a stretch at a time.
template <typename Call>
long allocationsOf(std::size_t frames, std::size_t total, int calls, Call call)
{
    std::size_t at = 0;
    auto next = [&] {
        const std::size_t start = at;
        at = at + frames <= total - frames ? at + frames : 0;
        return start;
    };
    call(next());
    const long before = allocationCount();
    for (int i = 0; i < calls; ++i)
        call(next());
    return allocationCount() - before;
}

} // namespace

TEST(AshAllocation, ProcessingAllocatesNothingOnceRunning)
{
    constexpr int kCalls = 300; // 300 calls of 5 chunks: 30 s of sound per case
    for (const ash_preset_t preset : {ASH_PRESET_DEFAULT, ASH_PRESET_SHARP, ASH_PRESET_CRUNCHY, ASH_PRESET_SMOOTH}) {
        // Tokens from 48 kHz sound, played at each rate.
        const std::size_t sourceChunk = 960, sourceFrames = 5 * sourceChunk;
        const std::vector<double> source = sound(sourceFrames * 20, 48000);
        const std::vector<float> sourceFloat(source.begin(), source.end());
        const std::size_t sourceTotal = source.size() / 2;

        for (const ash_compute_t compute : {ASH_COMPUTE_FLOAT, ASH_COMPUTE_DOUBLE}) {
            SCOPED_TRACE(testing::Message() << ash_preset_to_str(preset) << ", " << ash_compute_type_to_str(compute));
            const Handle analyser = make(ASH_SR_48000, ASH_BUFFER_FLOAT, compute, preset);
            ASSERT_NE(analyser, nullptr);
            const std::size_t tokenBytes = ash_get_haptic_token_size(analyser.get(), sourceFrames);
            std::vector<uint8_t> token(tokenBytes);
            EXPECT_EQ(allocationsOf(sourceFrames, sourceTotal, kCalls,
                                    [&](std::size_t start) {
                                        EXPECT_EQ(ash_compute_haptic_token_float(analyser.get(), &sourceFloat[2 * start],
                                                                                 token.data(), sourceFrames),
                                                  ASH_SUCCESS);
                                    }),
                      0);

            for (const ash_sample_rate_t rate : {ASH_SR_44100, ASH_SR_500}) {
                SCOPED_TRACE(rate);
                const Handle player = make(rate, ASH_BUFFER_FLOAT, compute, preset);
                ASSERT_NE(player, nullptr);
                const std::size_t frames = 5 * ash_get_chunk_size(player.get());
                std::vector<float> out(frames * 2);
                float peak = 0; // the calls did synthesise something
                // Each call plays the next five chunks' tokens of the 48 kHz sound.
                EXPECT_EQ(allocationsOf(sourceFrames, sourceTotal, kCalls,
                                        [&](std::size_t start) {
                                            EXPECT_EQ(ash_compute_haptic_token_float(analyser.get(),
                                                                                     &sourceFloat[2 * start],
                                                                                     token.data(), sourceFrames),
                                                      ASH_SUCCESS);
                                            EXPECT_EQ(ash_generate_float(player.get(), token.data(), token.size(),
                                                                         out.data(), frames),
                                                      ASH_SUCCESS);
                                            for (float v : out)
                                                peak = std::max(peak, std::abs(v));
                                        }),
                          0);
                EXPECT_GT(peak, 0.1f);
            }
        }

        for (const ash_sample_rate_t rate : {ASH_SR_48000, ASH_SR_44100, ASH_SR_500}) {
            SCOPED_TRACE(testing::Message() << ash_preset_to_str(preset) << " at " << rate);
            const std::vector<double> in = sound(static_cast<std::size_t>(rate) * 2, rate);
            const std::size_t total = in.size() / 2;
            std::vector<int16_t> in16(in.size());
            for (std::size_t i = 0; i < in.size(); ++i)
                in16[i] = static_cast<int16_t>(std::lround(32767 * std::clamp(in[i], -1.0, 1.0)));

            const Handle doubles = make(rate, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE, preset);
            const Handle ints = make(rate, ASH_BUFFER_INT16, ASH_COMPUTE_FLOAT, preset);
            ASSERT_NE(doubles, nullptr);
            ASSERT_NE(ints, nullptr);
            const std::size_t chunk = ash_get_chunk_size(doubles.get());
            // Whole chunks, as a stream gives them, and a length that leaves a
            // partial last chunk to complete.
            for (const std::size_t frames : {5 * chunk, 2 * chunk + chunk / 3}) {
                SCOPED_TRACE(frames);
                std::vector<double> outDouble(frames * 2);
                std::vector<int16_t> outInt(frames * 2);
                double peak = 0;
                EXPECT_EQ(allocationsOf(frames, total, kCalls,
                                        [&](std::size_t start) {
                                            EXPECT_EQ(ash_process_double(doubles.get(), &in[2 * start],
                                                                         outDouble.data(), frames),
                                                      ASH_SUCCESS);
                                            for (double v : outDouble)
                                                peak = std::max(peak, std::abs(v));
                                        }),
                          0);
                EXPECT_GT(peak, 0.1);
                EXPECT_EQ(allocationsOf(frames, total, kCalls,
                                        [&](std::size_t start) {
                                            EXPECT_EQ(ash_process_int16(ints.get(), &in16[2 * start], outInt.data(),
                                                                        frames),
                                                      ASH_SUCCESS);
                                        }),
                          0);
            }
        }
    }
}

TEST(AshAllocation, TheCounterCounts)
{
    // Through malloc, and through operator new inside the library.
    const long beforeMalloc = allocationCount();
    void* volatile block = std::malloc(64); // kept, so the call is not optimised away
    std::free(block);
    EXPECT_EQ(allocationCount() - beforeMalloc, 1);

    const long beforeCreate = allocationCount();
    const Handle h = make(ASH_SR_48000, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE, ASH_PRESET_DEFAULT);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(allocationCount() - beforeCreate, 0);
    // A preset change rebuilds the engines.
    const long beforePreset = allocationCount();
    EXPECT_EQ(ash_set_preset(h.get(), ASH_PRESET_SHARP), ASH_SUCCESS);
    EXPECT_GT(allocationCount() - beforePreset, 0);
}

namespace {

// The capture path of the loopback without a device: the handles start makes
// (48000 Hz in, 500 Hz out) and a stereo capture.
class CaptureSteps : public AshLoopback {
public:
    using AshLoopback::init_input_ash;
    using AshLoopback::init_output_ash;
    using AshLoopback::process_input_data;
    using AshLoopback::set_capture_channel_count;
};

} // namespace

// What PortAudio's callback thread runs (mixing down, analysis, synthesis,
// queueing) and what the streaming thread runs (reading) allocate nothing
// from the first captured frame on.
TEST(AshAllocation, LoopbackCaptureAndReadAllocateNothing)
{
    CaptureSteps loopback;
    ASSERT_EQ(loopback.init_input_ash(48000), 0);
    ASSERT_EQ(loopback.init_output_ash(500), 0);
    loopback.set_capture_channel_count(2);
    const std::vector<double> source = sound(48000 * 4, 48000);
    const std::vector<float> frames(source.begin(), source.end());
    constexpr std::size_t kBlock = 441; // callbacks that cut chunks anywhere
    std::vector<double> out(20);
    double peak = 0;

    const long before = allocationCount();
    for (std::size_t at = 0; at + kBlock <= frames.size() / 2; at += kBlock) {
        loopback.process_input_data(&frames[2 * at], kBlock);
        if (loopback.queued_samples() >= out.size()) {
            loopback.read_ash_data(out);
            for (double v : out)
                peak = std::max(peak, std::abs(v));
        }
    }
    EXPECT_EQ(allocationCount() - before, 0);
    EXPECT_GT(peak, 0.1); // chunks were synthesised and read
    EXPECT_EQ(loopback.underflow_count() + loopback.overflow_count() + loopback.queue_full_count() +
                  loopback.skipped_count(),
              0u);
}
