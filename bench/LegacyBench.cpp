// Keeps EFFECTS effects (default 10, the vest's slots) playing for SECONDS
// (default 10) through the legacy command back-end and the public C
// interface, against an emulated vest whose firmware plays them, over the
// real WiFi link inside a private network namespace. Each effect is one
// 0.25 s sample; as one ends, the next is played. Reports:
//   - the SDK's CPU use: the process's CPU time less the emulator's thread
//     and the benchmark's own thread (which only plays and polls states);
//   - the delay from kvn_playEffect being called to its play command
//     arriving at the vest (the kernel's receive time), p50 and p99.
//
// usage: korvane_legacy_bench [SECONDS] [EFFECTS]   (EFFECTS at most 20)
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>

#include "bench/BenchFigures.h"
#include "bench/BenchNetwork.h"
#include "core/Logger.h"
#include "protocol/MessageId.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// One 0.25 s sample of the steady sine on one actuator.
std::string shortEffect(int actuator)
{
    std::vector<int> weights(20, 0);
    weights[static_cast<std::size_t>(actuator % 20)] = 100;
    const json sample = {{"timestamp", 0},      {"maxDuration", 0},   {"preDelay", 0},     {"postDelay", 0},
                         {"repeatCount", 1},    {"repeatSpat", false}, {"signalIndex", 123}, {"speed", 1},
                         {"startCrop", 0},      {"stopCrop", 0.25},
                         {"spatKeyframes", {{{"timestamp", 0}, {"weights", weights}}}},
                         {"volumeKeyframes", json::array()}};
    return json{{"duration", 0.25}, {"tracks", {{{"volume", 100}, {"samples", {sample}}}}}}.dump();
}

std::chrono::nanoseconds systemNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int effects = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 20) : 10;
    VestNetwork network;
    if (!enterBenchNetwork(network))
        return 1;
    VestConfig config;
    config.serialNumber = 4243;
    VestCore vest(config);
    UdpVestServer server(vest, {.address = VestNetwork::kVestAddress});
    // Arrival times of the play commands per actuator (effect i plays on
    // actuator i, the one its first key lights): plays started in one turn
    // of the back-end's loop leave in priority order, not in call order.
    std::mutex arrivalsLock;
    std::vector<std::deque<std::chrono::nanoseconds>> arrivals(20);
    server.setTrace([&](const ReceivedDatagram& datagram, bool) {
        constexpr std::size_t kFirstKeyIntensities = 40;
        if (datagram.bytes.size() < kFirstKeyIntensities + 20 || !is(datagram.bytes[0], MessageId::PlaySlot))
            return;
        const auto first = datagram.bytes.begin() + kFirstKeyIntensities;
        const auto actuator = static_cast<std::size_t>(std::max_element(first, first + 20) - first);
        std::lock_guard lock(arrivalsLock);
        arrivals[actuator].push_back(datagram.arrival);
    });
    if (!startBenchVest(network, server))
        return 1;

    const int sdk = kvn_createSDKInstance("");
    kvn_exp_enableLegacyBackend(sdk, true);
    std::vector<int> patterns;
    for (int i = 0; i < effects; ++i)
        patterns.push_back(kvn_loadPatternFromJSON(sdk, shortEffect(i).c_str()));
    if (kvn_connectDevice(sdk, eWifi, config.serialNumber) != 0)
        return 1;
    for (int i = 0; i < 500 && kvn_connectionStatus(sdk) != eConnected; ++i)
        std::this_thread::sleep_for(10ms);
    if (kvn_connectionStatus(sdk) != eConnected) {
        std::fprintf(stderr, "could not connect to the emulated vest\n");
        return 1;
    }
    std::this_thread::sleep_for(200ms);

    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    std::vector<int> playing(static_cast<std::size_t>(effects), -1);
    std::vector<std::vector<std::chrono::nanoseconds>> playTimes(20);
    std::size_t plays = 0;
    int refused = 0;
    {
        std::lock_guard lock(arrivalsLock);
        for (auto& actuator : arrivals)
            actuator.clear();
    }

    clockid_t ownClock;
    pthread_getcpuclockid(pthread_self(), &ownClock);
    const double cpuStart = processCpuSeconds() - server.cpuSeconds() - threadCpuSeconds(ownClock);
    const auto wallStart = std::chrono::steady_clock::now();
    const auto end = wallStart + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < effects; ++i) {
            int& effect = playing[static_cast<std::size_t>(i)];
            if (effect >= 0 && kvn_effectState(sdk, effect) == eEffectPlaying)
                continue;
            const auto before = systemNow();
            effect = kvn_playEffect(sdk, patterns[static_cast<std::size_t>(i)], props);
            if (effect < 0) {
                ++refused;
            } else {
                playTimes[static_cast<std::size_t>(i % 20)].push_back(before);
                ++plays;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    const double cpu = processCpuSeconds() - server.cpuSeconds() - threadCpuSeconds(ownClock) - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::this_thread::sleep_for(300ms); // the last commands arrive

    std::vector<double> delays;
    {
        std::lock_guard lock(arrivalsLock);
        for (std::size_t a = 0; a < 20; ++a)
            for (std::size_t i = 0; i < playTimes[a].size() && i < arrivals[a].size(); ++i)
                delays.push_back(std::chrono::duration<double, std::milli>(arrivals[a][i] - playTimes[a][i]).count());
    }
    const auto slotStatus = vest.stats().byCommand[toByte(MessageId::SlotStatus)];
    kvn_disconnectDevice(sdk);
    for (int i = 0; i < 600 && kvn_connectionStatus(sdk) != eDisconnected; ++i)
        std::this_thread::sleep_for(10ms);
    kvn_freeSDKInstance(sdk);

    std::printf("%d effects kept playing for %.1f s through the legacy back-end: %zu plays, %zu play commands "
                "received, %d plays refused, %llu slot status requests\n",
                effects, wall, plays, delays.size(), refused,
                static_cast<unsigned long long>(slotStatus));
    std::printf("CPU (SDK threads): %.2f %% of one core\n", 100.0 * cpu / wall);
    std::printf("kvn_playEffect to play command at the vest (ms): p50 %.3f  p99 %.3f  max %.3f\n",
                percentile(delays, 0.50), percentile(delays, 0.99), percentile(delays, 1.0));
    return delays.size() == plays && refused == 0 ? 0 : 1;
}
