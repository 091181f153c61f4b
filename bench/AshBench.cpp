// Cost of the audio-to-haptics library on 48 kHz stereo float audio: a
// music-like sound (bass beats and a bass line, snare noise bursts, hats
// ticks, a chord) walked through in calls of 100 ms.
//
//   process/<precision>  ash_process_float(): analysis and synthesis
//   tokens/<precision>   ash_compute_haptic_token_float() at 48 kHz, then
//                        ash_generate_float() of those tokens at 500 Hz
//   bare/<precision>     the four band filters alone, as a straightforward
//                        implementation runs them: per chunk and channel the
//                        channel's samples, then each filter after the other
//                        over a copy of them, with the power of its output
//
// Each reports the real-time factor (seconds of audio per CPU second); the
// summary gives each path's CPU time over the bare cost of its precision,
// measured in the same run.
//
// usage: korvane_ash_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <KorvaneASH.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ash/ButterworthDesigns.h"
#include "ash/IIRFilter.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kChunk = kRate / 50;
constexpr std::size_t kCallFrames = 5 * kChunk; // 100 ms
constexpr std::size_t kSoundFrames = 8 * kRate; // a multiple of kCallFrames

// Eight seconds at 120 beats per minute, deterministic: a kick falling from
// 150 Hz to 50 Hz on every beat, a bass line, snare noise on beats 2 and 4,
// hats ticks (differenced noise) on every eighth and a slowly swelling chord;
// the two channels mix them differently.
const std::vector<float>& sound()
{
    static const std::vector<float> samples = [] {
        std::vector<float> v(kSoundFrames * kChannels);
        uint32_t state = 12345;
        double previousNoise = 0;
        double kickPhase = 0;
        for (std::size_t i = 0; i < kSoundFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            const double beat = std::fmod(t, 0.5);
            const int beatIndex = static_cast<int>(t / 0.5);
            const double eighth = std::fmod(t, 0.25);

            kickPhase += 2 * M_PI * (50 + 100 * std::exp(-beat * 30)) / kRate;
            const double kick = std::exp(-beat * 12) * std::sin(kickPhase);
            const double bassNote = (beatIndex / 2) % 2 == 0 ? 55.0 : 73.4;
            const double bass = 0.3 * std::sin(2 * M_PI * bassNote * t);
            const double snare = beatIndex % 2 == 1 ? std::exp(-beat * 20) * noise : 0.0;
            const double hats = std::exp(-eighth * 120) * (noise - previousNoise);
            previousNoise = noise;
            const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.25 * t);
            const double chord = 0.08 * swell *
                                 (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) +
                                  std::sin(2 * M_PI * 329.6 * t) + std::sin(2 * M_PI * 7040 * t));
            v[i * kChannels] = static_cast<float>(0.5 * kick + bass + 0.25 * snare + 0.15 * hats + chord);
            v[i * kChannels + 1] = static_cast<float>(0.4 * kick + 0.8 * bass + 0.35 * snare + 0.25 * hats + chord);
        }
        return v;
    }();
    return samples;
}

struct Free {
    void operator()(BaseASH* a) const { ash_free(a); }
};
using Handle = std::unique_ptr<BaseASH, Free>;

Handle make(ash_sample_rate_t rate, ash_compute_t compute)
{
    Handle h(ash_create(rate, kChannels, ASH_BUFFER_FLOAT, compute));
    ash_set_preset(h.get(), ASH_PRESET_SHARP); // every voice, rumble included
    return h;
}

// The next call's first frame, walking round the sound.
std::size_t advance(std::size_t& at)
{
    const std::size_t start = at;
    at = (at + kCallFrames) % kSoundFrames;
    return start;
}

void setRealTimeFactor(benchmark::State& state)
{
    state.counters["rt_factor"] = benchmark::Counter(
        static_cast<double>(kCallFrames) / kRate * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void Process(benchmark::State& state, ash_compute_t compute)
{
    const std::vector<float>& in = sound();
    std::vector<float> out(kCallFrames * kChannels);
    const Handle ash = make(ASH_SR_48000, compute);
    std::size_t at = 0;
    for (auto _ : state) {
        const std::size_t start = advance(at);
        if (ash_process_float(ash.get(), &in[start * kChannels], out.data(), kCallFrames) != ASH_SUCCESS)
            state.SkipWithError("ash_process_float failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRealTimeFactor(state);
}

void Tokens(benchmark::State& state, ash_compute_t compute)
{
    const std::vector<float>& in = sound();
    const Handle analyser = make(ASH_SR_48000, compute);
    const Handle player = make(ASH_SR_500, compute);
    std::vector<uint8_t> token(ash_get_haptic_token_size(analyser.get(), kCallFrames));
    const std::size_t outFrames = kCallFrames / kChunk * ash_get_chunk_size(player.get());
    std::vector<float> out(outFrames * kChannels);
    std::size_t at = 0;
    for (auto _ : state) {
        const std::size_t start = advance(at);
        if (ash_compute_haptic_token_float(analyser.get(), &in[start * kChannels], token.data(), kCallFrames) !=
                ASH_SUCCESS ||
            ash_generate_float(player.get(), token.data(), token.size(), out.data(), outFrames) != ASH_SUCCESS)
            state.SkipWithError("the token path failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRealTimeFactor(state);
}

template <typename T>
void Bare(benchmark::State& state)
{
    const std::vector<float>& in = sound();
    std::array<std::array<ash::IIRFilter<T>, 4>, kChannels> filters;
    for (auto& channel : filters)
        channel = {ash::IIRFilter<T>(ash::butter_lp_2_1000<T>(kRate)), ash::IIRFilter<T>(ash::butter_lp_2_150<T>(kRate)),
                   ash::IIRFilter<T>(ash::butter_bp_1_5500to7500<T>(kRate)),
                   ash::IIRFilter<T>(ash::butter_hp_2_10000<T>(kRate))};
    std::vector<T> chunk(kChunk), band(kChunk);
    std::array<T, 4> power{};
    std::size_t at = 0;
    for (auto _ : state) {
        const std::size_t start = advance(at);
        for (std::size_t first = start; first < start + kCallFrames; first += kChunk) {
            for (std::size_t c = 0; c < kChannels; ++c) {
                for (std::size_t k = 0; k < kChunk; ++k)
                    chunk[k] = static_cast<T>(in[(first + k) * kChannels + c]);
                for (std::size_t b = 0; b < 4; ++b) {
                    band = chunk;
                    filters[c][b].filter(band);
                    T sum = 0;
                    for (const T y : band)
                        sum += y * y;
                    power[b] = sum / static_cast<T>(kChunk);
                }
                benchmark::DoNotOptimize(power.data());
            }
        }
        benchmark::ClobberMemory();
    }
    setRealTimeFactor(state);
}

// Collects CPU times (the median when repeated) to print each path's ratio
// to the bare cost of its precision.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!single && run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.function_name;
            m_cpu[name] = run.GetAdjustedCPUTime();
            if (run.counters.count("rt_factor"))
                m_rt[name] = run.counters.at("rt_factor");
        }
    }
    void Summary() const
    {
        std::printf("\n%-16s %16s %14s\n", "path", "real-time factor", "path / bare");
        for (const auto& [name, cpu] : m_cpu) {
            const std::string precision = name.substr(name.find('/') + 1);
            const auto bare = m_cpu.find("bare/" + precision);
            const double rt = m_rt.count(name) ? m_rt.at(name) : 0.0;
            if (bare == m_cpu.end())
                std::printf("%-16s %16.0f %14s\n", name.c_str(), rt, "-");
            else
                std::printf("%-16s %16.0f %14.2f\n", name.c_str(), rt, cpu / bare->second);
        }
    }

private:
    std::map<std::string, double> m_cpu;
    std::map<std::string, double> m_rt;
};

} // namespace

int main(int argc, char** argv)
{
    sound(); // made before any timing
    benchmark::RegisterBenchmark("process/float", Process, ASH_COMPUTE_FLOAT);
    benchmark::RegisterBenchmark("process/double", Process, ASH_COMPUTE_DOUBLE);
    benchmark::RegisterBenchmark("tokens/float", Tokens, ASH_COMPUTE_FLOAT);
    benchmark::RegisterBenchmark("tokens/double", Tokens, ASH_COMPUTE_DOUBLE);
    benchmark::RegisterBenchmark("bare/float", Bare<float>);
    benchmark::RegisterBenchmark("bare/double", Bare<double>);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}
