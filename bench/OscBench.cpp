// How long an OSC level takes from the datagram's arrival at `korvane osc`'s
// socket to the vest: the bridge (OscSocket and OscBridge, as the command
// runs them) and the SDK in this process, an emulated vest that asks for
// 10 ms of signal every 10 ms over the real WiFi link, all inside a private
// network namespace.
//
// A sender thread sets /korvane/actuator/19 to 0.8, waits until the vest has
// felt it, sets it back to 0, waits for silence, and starts again after a
// random 25-45 ms gap, so that arrivals fall at every phase of the vest's
// request period. Measured: from the bridge reading the datagram to the
// arrival at the vest of the first block with a non-silent sample on
// actuator 19 (the level's volume change, not a new play: the effect exists
// from a first message before the measures). The goal: p99 at most one
// request period (10 ms) + 2 ms.
//
// usage: korvane_osc_bench [CHANGES]   (default 300)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDK.h>
#include <lo/lo.h>

#include "bench/BenchFigures.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"
#include "tools/korvane/OscBridge.h"
#include "tools/korvane/OscSocket.h"
#include "tools/korvane/SdkVestOutput.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kActuator = 19;
constexpr int kPort = 9001;
constexpr auto kRequestPeriod = 10ms;

// What the vest felt on the actuator, shared with the emulator's thread.
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    bool loud = false; // the last block carried signal
    Clock::time_point firstLoud{};
    void onBlock(const DecodedBlock& block, Clock::time_point when)
    {
        if (block.samples.size() <= kActuator)
            return;
        const auto& samples = block.samples[kActuator];
        const bool any = std::any_of(samples.begin(), samples.end(), [](double s) { return s != 0.0; });
        std::lock_guard guard(lock);
        if (any && !loud)
            firstLoud = when;
        loud = any;
        changed.notify_all();
    }
    // Waits until the vest's state is `wanted`; false after a second.
    bool waitFor(bool wanted)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 1s, [&] { return loud == wanted; });
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    if (auto error = enterPrivateNetwork(); !error.empty()) {
        std::fprintf(stderr, "no private network namespace: %s\n", error.c_str());
        return 1;
    }
    kvn_setLogCallback(nullptr);
    VestNetwork network;
    if (auto error = network.setUp(); !error.empty()) {
        std::fprintf(stderr, "network: %s\n", error.c_str());
        return 1;
    }
    VestConfig config;
    config.serialNumber = 4245;
    config.stream.durations = {10000}; // 10 ms asked for, every 10 ms
    VestCore vest(config);
    Watch watch;
    vest.setStreamObserver({[](Clock::time_point, uint32_t) {},
                            [&](const DecodedBlock& block, Clock::time_point when) { watch.onBlock(block, when); }});
    UdpVestServer server(vest, {.address = VestNetwork::kVestAddress});
    std::string error;
    network.runInVestNamespace([&] { error = server.start(); });
    if (!error.empty()) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }

    const int sdk = kvn_createSDKInstance("");
    kvn_connectDevice(sdk, eWifi, config.serialNumber);
    for (int i = 0; i < 500 && !vest.streaming(); ++i)
        std::this_thread::sleep_for(10ms);
    if (!vest.streaming()) {
        std::fprintf(stderr, "could not stream to the emulated vest\n");
        return 1;
    }

    // The bridge's loop, as korvane osc runs it: every datagram acted on as it is read.
    const std::unique_ptr<OscSocket> socket = OscSocket::open("127.0.0.1", kPort, error);
    if (!socket) {
        std::fprintf(stderr, "socket: %s\n", error.c_str());
        return 1;
    }
    const OscMapping mapping = OscMapping::defaults();
    SdkVestOutput output(sdk);
    OscBridge bridge(mapping, output);
    std::atomic<bool> stop{false};
    std::mutex arrivalLock;
    Clock::time_point arrival{};
    std::thread bridgeThread([&] {
        std::vector<unsigned char> datagram;
        while (!stop) {
            if (const std::size_t size = socket->receive(datagram, 10ms)) {
                const auto now = Clock::now();
                {
                    std::lock_guard guard(arrivalLock);
                    arrival = now;
                }
                bridge.handleDatagram(datagram.data(), size, now);
            }
        }
    });

    lo_address target = lo_address_new("127.0.0.1", std::to_string(kPort).c_str());
    const auto level = [&](float value) { lo_send(target, "/korvane/actuator/19", "f", value); };
    // The effect is made by the first level; the measures change its volume.
    level(0.8f);
    watch.waitFor(true);
    level(0.0f);
    watch.waitFor(false);

    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> gapUs(25000, 45000);
    std::vector<double> bodyMs;
    int missed = 0;
    for (int i = 0; i < changes; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        level(0.8f);
        if (!watch.waitFor(true)) {
            ++missed;
        } else {
            Clock::time_point read, felt;
            {
                std::lock_guard guard(arrivalLock);
                read = arrival;
            }
            {
                std::lock_guard guard(watch.lock);
                felt = watch.firstLoud;
            }
            bodyMs.push_back(std::chrono::duration<double, std::milli>(felt - read).count());
        }
        level(0.0f);
        if (!watch.waitFor(false))
            ++missed;
    }
    stop = true;
    bridgeThread.join();
    lo_address_free(target);
    kvn_disconnectDevice(sdk);
    kvn_freeSDKInstance(sdk);
    server.stop();

    const double period = std::chrono::duration<double, std::milli>(kRequestPeriod).count();
    const double p99 = percentile(bodyMs, 0.99);
    std::printf("OSC level to body, %d changes at random 25-45 ms gaps, vest asking every %.0f ms\n", changes, period);
    std::printf("  datagram read to first vest block carrying it (ms): p50 %.2f  p99 %.2f  max %.2f  (%d missed)\n",
                percentile(bodyMs, 0.5), p99, percentile(bodyMs, 1.0), missed);
    std::printf("  goal: p99 <= %.0f ms (one request period + 2 ms): %s\n", period + 2.0,
                p99 <= period + 2.0 && missed == 0 ? "met" : "NOT met");
    return 0;
}
