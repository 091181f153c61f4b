// Streams for 10 s to an emulated vest asking for 10 ms of signal every
// 10 ms (100 requests per second) over the real WiFi link, inside a private
// network namespace, and reports the streaming thread's CPU use and the
// answer latency seen by the vest (data request sent to stream data
// received). The source is idle, as the engine is with nothing playing.
//
// With EFFECTS > 0 the SDK itself plays that many effects through its C
// interface (the streaming back-end and its engine), and the CPU figure is
// the whole SDK's: the process's CPU time less the emulator's thread.
//
// usage: korvane_stream_bench [SECONDS] [EFFECTS]   (defaults 10 and 0)
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <KorvaneSDK.h>

#include "bench/BenchFigures.h"
#include "bench/BenchNetwork.h"
#include "bench/BenchPatterns.h"
#include "core/Logger.h"
#include "stream/AbstractCore.h"
#include "stream/StreamHid.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;

namespace {

class IdleSource : public AbstractCore {
public:
    unsigned get_channel_count() override { return 20; }
    std::size_t get_buffer_size() override { return m_size; }
    void set_buffer_size(unsigned frames) override { m_size = frames; }
    double get_sample_rate() override { return m_rate; }
    void set_sample_rate(double rate) override { m_rate = rate; }
    void compute() override {}
    double get_sample(unsigned, unsigned) override { return 0.0; }
    bool dummy_compute_allowed() const override { return true; }

private:
    std::size_t m_size = 0;
    double m_rate = 0;
};

void report(const VestCore& vest, uint64_t firstAnswer, double wall, double cpu, int result)
{
    const auto stats = vest.streamStats();
    std::vector<double> latencies;
    const auto blocks = vest.blocks();
    for (std::size_t i = firstAnswer; i < blocks.size(); ++i)
        latencies.push_back(static_cast<double>(blocks[i].latency.count()) / 1000.0);
    std::printf("streamed %.1f s at 100 requests/s: %llu requests, %llu answers, %llu late, %llu bad; result %d\n",
                wall, static_cast<unsigned long long>(stats.requests), static_cast<unsigned long long>(stats.answers),
                static_cast<unsigned long long>(stats.lateAnswers),
                static_cast<unsigned long long>(stats.badMessages), result);
    std::printf("CPU: %.2f %% of one core\n", 100.0 * cpu / wall);
    std::printf("answer latency (ms): p50 %.3f  p99 %.3f  max %.3f  (%zu answers)\n", percentile(latencies, 0.50),
                percentile(latencies, 0.99), percentile(latencies, 1.0), latencies.size());
}

// The whole SDK through its C interface, with `effects` effects playing.
int benchSdk(VestCore& vest, UdpVestServer& server, int seconds, int effects)
{
    const int sdk = kvn_createSDKInstance("");
    if (kvn_connectDevice(sdk, eWifi, vest.config().serialNumber) != 0)
        return 1;
    while (!vest.streaming())
        std::this_thread::sleep_for(1ms);
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    for (int i = 0; i < effects; ++i) {
        const int pattern = kvn_loadPatternFromJSON(sdk, benchEffectPattern(i).c_str());
        props.heading = static_cast<float>(10 * i);
        if (kvn_playEffect(sdk, pattern, props) < 0) {
            std::fprintf(stderr, "could not play effect %d\n", i);
            return 1;
        }
    }
    std::this_thread::sleep_for(200ms);
    const auto firstAnswer = vest.streamStats().answers;
    const double cpuStart = processCpuSeconds() - server.cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - server.cpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%d effects playing through the SDK\n", effects);
    report(vest, firstAnswer, wall, cpu, 0);
    kvn_disconnectDevice(sdk);
    kvn_freeSDKInstance(sdk);
    return vest.streamStats().badMessages == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int effects = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    VestNetwork network;
    if (!enterBenchNetwork(network))
        return 1;
    VestConfig config;
    config.serialNumber = 4242;
    config.stream.durations = {10000};
    VestCore vest(config);
    UdpVestServer server(vest, {.address = VestNetwork::kVestAddress});
    if (!startBenchVest(network, server))
        return 1;
    if (effects > 0)
        return benchSdk(vest, server, seconds, effects);

    IdleSource source;
    std::mutex lock;
    StreamHid stream(&source, &lock);
    if (stream.connectDevice(eWifi, config.serialNumber) != 0) {
        std::fprintf(stderr, "could not connect to the emulated vest\n");
        return 1;
    }
    int result = 0;
    std::thread loop([&] { result = stream.streamingLoop(); });
    clockid_t loopClock;
    pthread_getcpuclockid(loop.native_handle(), &loopClock);

    while (!vest.streaming())
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms); // past the start-up
    const auto firstAnswer = vest.streamStats().answers;
    const double cpuStart = threadCpuSeconds(loopClock);
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpuEnd = threadCpuSeconds(loopClock);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    stream.disconnectDevice();
    loop.join();
    std::printf("idle source, the stream alone (streaming thread's CPU)\n");
    report(vest, firstAnswer, wall, cpuEnd - cpuStart, result);
    return vest.streamStats().badMessages == 0 && result == 0 ? 0 : 1;
}
