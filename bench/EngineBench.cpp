// Rendering cost of the engine: compute() at 2000 Hz in 20-sample blocks and
// at 48000 Hz in 512-sample blocks, with 1, 16 and 64 simultaneous effects
// placed by moving vicinities and shaped by volume envelopes. Each case
// reports the real-time factor (simulated seconds per CPU second) and, in
// the summary, the ratio of compute()'s time to a bare kernel measured in
// the same run: mixing the same number of precomputed samples into 20
// actuator buffers with one gain each.
//
// usage: korvane_engine_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>


#include "bench/BenchPatterns.h"
#include "quenra-core/src/quenra_core.h"

namespace {


void Engine(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto block = static_cast<std::size_t>(state.range(1));
    const int effects = static_cast<int>(state.range(2));
    qnc::Layout layout;
    qnc::QuenraCore engine(layout, rate, block);
    for (int i = 0; i < effects; ++i) {
        const int pattern = engine.pattern_load_from_kvx(benchEffectPattern(i), -1);
        const int id = engine.sequence_new(pattern, false, -1);
        engine.property_spatial_transform(id).setRotationAngles(0, 0.1 * i, 0);
        engine.sequence_play(id, 0, 0);
    }
    for (int i = 0; i < 20; ++i)
        engine.compute();
    for (auto _ : state) {
        engine.compute();
        benchmark::DoNotOptimize(engine.buffers()[0][0]);
    }
    state.counters["rt_factor"] =
        benchmark::Counter(static_cast<double>(block) / rate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The same number of samples, already rendered, mixed into 20 buffers.
void Kernel(benchmark::State& state)
{
    const auto block = static_cast<std::size_t>(state.range(1));
    const int effects = static_cast<int>(state.range(2));
    std::vector<std::vector<float>> sources(static_cast<std::size_t>(effects), std::vector<float>(block));
    for (int e = 0; e < effects; ++e)
        for (std::size_t i = 0; i < block; ++i)
            sources[static_cast<std::size_t>(e)][i] = static_cast<float>((i * 7 + static_cast<std::size_t>(e)) % 13) / 13.0f;
    std::vector<std::vector<double>> gains(static_cast<std::size_t>(effects), std::vector<double>(20, 0.3));
    std::vector<std::vector<double>> buffers(20, std::vector<double>(block));
    for (auto _ : state) {
        for (auto& buffer : buffers)
            std::fill(buffer.begin(), buffer.end(), 0.0);
        for (int e = 0; e < effects; ++e) {
            const float* in = sources[static_cast<std::size_t>(e)].data();
            for (std::size_t k = 0; k < 20; ++k) {
                const double g = gains[static_cast<std::size_t>(e)][k];
                double* out = buffers[k].data();
                for (std::size_t i = 0; i < block; ++i)
                    out[i] += static_cast<double>(in[i]) * g;
            }
        }
        benchmark::DoNotOptimize(buffers[0][0]);
        benchmark::ClobberMemory();
    }
}

void Cases(benchmark::internal::Benchmark* b)
{
    for (auto [rate, block] : {std::pair{2000, 20}, std::pair{48000, 512}})
        for (int effects : {1, 16, 64})
            b->Args({rate, block, effects});
}

BENCHMARK(Engine)->Apply(Cases);
BENCHMARK(Kernel)->Apply(Cases);

// Collects CPU times to print compute()'s ratio to the kernel.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            m_cpu[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
            if (run.counters.count("rt_factor"))
                m_rt[name.substr(slash + 1)] = run.counters.at("rt_factor");
        }
    }
    void Summary() const
    {
        std::printf("\n%-22s %16s %18s\n", "rate/block/effects", "real-time factor", "engine / kernel");
        for (const auto& [args, engine] : m_cpu.at("Engine")) {
            const double kernel = m_cpu.at("Kernel").at(args);
            std::printf("%-22s %16.0f %18.2f\n", args.c_str(), m_rt.at(args), engine / kernel);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> m_cpu;
    std::map<std::string, double> m_rt;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}
