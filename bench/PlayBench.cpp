// What a play costs the caller and how long it takes to reach the body, with
// the streaming back-end behind the public C interface, against an emulated
// vest that asks for 10 ms of signal every 10 ms over the real WiFi link
// inside a private network namespace.
//
// Each scenario keeps BACKGROUND endless effects playing on actuators 0 to
// 18, then plays PLAYS times a short effect placed on actuator 19 alone, at
// random 25-45 ms gaps so that the plays fall at every phase of the vest's
// request period. Each measured effect is stopped once the vest has seen it,
// and the next play waits for actuator 19 to be silent again. Reported per
// scenario:
//   - kvn_playEffect's own time (steady clock around the call);
//   - play to body: from kvn_playEffect returning to the arrival at the vest
//     of the first block with a non-silent sample on actuator 19;
//   - what explains it: the wait from the return to the vest's next data
//     request, the answer time, which request's answer carried the sample
//     and where the sample sat in its block.
// Then kvn_playEffect alone: back to back (caches warm), and with the log
// silenced, after idle gaps and back to back.
//
// usage: korvane_play_bench [PLAYS] [BACKGROUND...]   (defaults 300, and the
//        scenarios 0 and 32)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDK.h>

#include "bench/BenchFigures.h"
#include "bench/BenchNetwork.h"
#include "bench/PlacedEffect.h"
#include "stream/StreamHid.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMeasuredActuator = 19;

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// What the vest sees of actuator 19, shared with the emulator's thread.
struct Watch {
    enum class Phase { Idle, Playing, Stopping };

    std::mutex lock;
    std::condition_variable changed;
    Phase phase = Phase::Idle;
    // Playing: the first block with a non-silent sample on actuator 19.
    bool seen = false;
    Clock::time_point arrival{};
    Clock::time_point requestSent{}; // of the request that block answered
    std::size_t index = 0;           // of the first non-silent sample in the block
    double sampleRate = 0;
    std::size_t blockSize = 0;
    // Stopping: a silent block arrived after the stop returned.
    Clock::time_point stopReturned{};
    bool quiet = false;
    // Non-silent blocks on actuator 19 with no measured effect playing.
    std::size_t strayBlocks = 0;
    std::vector<Clock::time_point> requests; // every data request sent, in order

    void onRequest(Clock::time_point sent)
    {
        std::lock_guard guard(lock);
        requests.push_back(sent);
    }

    void onBlock(const DecodedBlock& block, Clock::time_point when)
    {
        if (block.samples.size() <= kMeasuredActuator)
            return;
        const auto& samples = block.samples[kMeasuredActuator];
        const auto loud = std::find_if(samples.begin(), samples.end(), [](double s) { return s != 0.0; });
        std::lock_guard guard(lock);
        switch (phase) {
        case Phase::Idle:
            if (loud != samples.end())
                ++strayBlocks;
            return;
        case Phase::Playing:
            if (seen || loud == samples.end())
                return;
            seen = true;
            arrival = when;
            requestSent = when - block.latency;
            index = static_cast<std::size_t>(loud - samples.begin());
            sampleRate = block.sampleRate;
            blockSize = samples.size();
            break;
        case Phase::Stopping:
            if (quiet || loud != samples.end() || when < stopReturned)
                return;
            quiet = true;
            break;
        }
        changed.notify_all();
    }
};

struct ScenarioFigures {
    int background = 0;
    int plays = 0;
    int missed = 0; // plays never seen at the vest within a second
    int refused = 0;
    std::size_t strayBlocks = 0;
    std::vector<double> callUs, bodyMs, nextRequestMs, answerMs, indexMs;
    std::vector<double> indices;
    int inFlight = 0, firstAfter = 0, later = 0, unmatched = 0; // which request's answer carried the sample
    double sampleRate = 0;
    std::size_t blockSize = 0;
};

// PLAYS plays of the measured effect with `background` endless effects on the other actuators.
ScenarioFigures runScenario(int sdk, Watch& watch, int measured, int background, int plays, std::mt19937& random)
{
    ScenarioFigures figures;
    figures.background = background;
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);

    kvn_effect_properties_t endless = props;
    endless.repeatCount = 0;
    for (int i = 0; i < background; ++i) {
        const auto actuator = static_cast<std::size_t>(i) % kMeasuredActuator;
        const int pattern = kvn_loadPatternFromJSON(sdk, placedEffect(actuator, (i * 37) % 204, 1.0, true, 30).c_str());
        if (pattern < 0 || kvn_playEffect(sdk, pattern, endless) < 0) {
            std::fprintf(stderr, "could not play background effect %d\n", i);
            ++figures.refused;
        }
    }
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard guard(watch.lock);
        watch.strayBlocks = 0;
        watch.requests.clear();
    }

    std::uniform_int_distribution<int> gapUs(25000, 45000);
    std::vector<Clock::time_point> returns;
    for (int p = 0; p < plays; ++p) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        {
            std::lock_guard guard(watch.lock);
            watch.phase = Watch::Phase::Playing;
            watch.seen = false;
        }
        const auto before = Clock::now();
        const int effect = kvn_playEffect(sdk, measured, props);
        const auto returned = Clock::now();
        if (effect < 0) {
            ++figures.refused;
            std::lock_guard guard(watch.lock);
            watch.phase = Watch::Phase::Idle;
            continue;
        }
        figures.callUs.push_back(micros(returned - before));

        std::unique_lock guard(watch.lock);
        if (watch.changed.wait_for(guard, 1s, [&] { return watch.seen; })) {
            figures.bodyMs.push_back(millis(watch.arrival - returned));
            figures.answerMs.push_back(millis(watch.arrival - watch.requestSent));
            figures.indices.push_back(static_cast<double>(watch.index));
            figures.indexMs.push_back(1000.0 * static_cast<double>(watch.index) / watch.sampleRate);
            figures.sampleRate = watch.sampleRate;
            figures.blockSize = watch.blockSize;
            // The first request the vest sent at or after the return, and the
            // one whose answer carried the sample (the block's latency is in
            // whole µs, so its send time is found within 2 µs).
            const auto& requests = watch.requests;
            const auto next = std::lower_bound(requests.begin(), requests.end(), returned);
            const auto carried = std::lower_bound(requests.begin(), requests.end(), watch.requestSent - 2us);
            if (next != requests.end())
                figures.nextRequestMs.push_back(millis(*next - returned));
            if (carried == requests.end())
                ++figures.unmatched;
            else if (*carried < returned)
                ++figures.inFlight;
            else if (carried == next)
                ++figures.firstAfter;
            else
                ++figures.later;
        } else {
            ++figures.missed;
        }
        // Stop it (it may have ended already) and wait for actuator 19 to fall silent.
        watch.phase = Watch::Phase::Stopping;
        watch.quiet = false;
        guard.unlock();
        kvn_stopEffect(sdk, effect, 0.0f);
        guard.lock();
        watch.stopReturned = Clock::now();
        if (!watch.changed.wait_for(guard, 1s, [&] { return watch.quiet; }))
            std::fprintf(stderr, "actuator 19 did not fall silent after play %d\n", p);
        watch.phase = Watch::Phase::Idle;
        ++figures.plays;
    }
    {
        std::lock_guard guard(watch.lock);
        figures.strayBlocks = watch.strayBlocks;
    }
    kvn_stopAll(sdk);
    std::this_thread::sleep_for(100ms);
    return figures;
}

// kvn_playEffect's own time for `count` plays, each stopped at once, with
// random gaps of minGapUs to maxGapUs between them (0, 0: back to back,
// caches warm).
std::vector<double> timedPlays(int sdk, int pattern, int count, int minGapUs, int maxGapUs, std::mt19937& random)
{
    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    std::uniform_int_distribution<int> gapUs(minGapUs, maxGapUs);
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        if (maxGapUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        const auto before = Clock::now();
        const int effect = kvn_playEffect(sdk, pattern, props);
        const auto returned = Clock::now();
        if (effect < 0)
            continue;
        us.push_back(micros(returned - before));
        kvn_stopEffect(sdk, effect, 0.0f);
    }
    return us;
}

void printTable(const std::vector<ScenarioFigures>& scenarios)
{
    auto triple = [](const std::vector<double>& v) {
        char text[48];
        std::snprintf(text, sizeof text, "%7.1f %7.1f %7.1f", percentile(v, 0.50), percentile(v, 0.99),
                      percentile(v, 1.0));
        return std::string(text);
    };
    auto triple3 = [](const std::vector<double>& v) {
        char text[48];
        std::snprintf(text, sizeof text, "%6.2f %6.2f %6.2f", percentile(v, 0.50), percentile(v, 0.99),
                      percentile(v, 1.0));
        return std::string(text);
    };
    std::printf("\n%-10s %5s %5s | %-23s | %-20s | %-20s | %-13s | %-20s\n", "background", "plays", "seen",
                "kvn_playEffect (us)", "play to body (ms)", "return to next", "answer (ms)", "sample index");
    std::printf("%-10s %5s %5s | %-23s | %-20s | %-20s | %-13s | %-20s\n", "effects", "", "", "  p50     p99     max",
                "  p50    p99    max", "request (ms) p50 max", "  p50    p99", "p50 max (p50 ms)");
    for (const auto& s : scenarios) {
        std::printf("%-10d %5d %5zu | %-23s | %-20s | %6.2f %6.2f       | %6.2f %6.2f | %3.0f %3.0f (%.2f ms)\n",
                    s.background, s.plays, s.bodyMs.size(), triple(s.callUs).c_str(), triple3(s.bodyMs).c_str(),
                    percentile(s.nextRequestMs, 0.50), percentile(s.nextRequestMs, 1.0),
                    percentile(s.answerMs, 0.50), percentile(s.answerMs, 0.99), percentile(s.indices, 0.50),
                    percentile(s.indices, 1.0), percentile(s.indexMs, 0.50));
    }
    std::printf("\nwhich data request's answer first carried the effect:\n");
    for (const auto& s : scenarios)
        std::printf("  background %d: the first sent after the return %d, one already in flight at the return %d, "
                    "a later one %d (not found %d); missed %d, refused %d; blocks of %zu samples at %.0f Hz; non-silent blocks "
                    "on actuator 19 with nothing measured playing: %zu\n",
                    s.background, s.firstAfter, s.inFlight, s.later, s.unmatched, s.missed, s.refused, s.blockSize,
                    s.sampleRate, s.strayBlocks);
}

} // namespace

int main(int argc, char** argv)
{
    const int plays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::vector<int> backgrounds;
    for (int i = 2; i < argc; ++i)
        backgrounds.push_back(std::max(0, std::atoi(argv[i])));
    if (backgrounds.empty())
        backgrounds = {0, 32};

    VestNetwork network;
    if (!enterBenchNetwork(network))
        return 1;
    VestConfig config;
    config.serialNumber = 4244;
    config.stream.durations = {10000}; // 10 ms asked for, every 10 ms
    VestCore vest(config);
    Watch watch;
    vest.setStreamObserver({[&](Clock::time_point sent, uint32_t) { watch.onRequest(sent); },
                            [&](const DecodedBlock& block, Clock::time_point when) { watch.onBlock(block, when); }});
    UdpVestServer server(vest, {.address = VestNetwork::kVestAddress});
    if (!startBenchVest(network, server))
        return 1;

    const int sdk = kvn_createSDKInstance("");
    // 110 Hz sine on actuator 19 alone, 0.1 s.
    const int measured = kvn_loadPatternFromJSON(sdk, placedEffect(kMeasuredActuator, 123, 0.1, false, 100).c_str());
    if (measured < 0 || kvn_connectDevice(sdk, eWifi, config.serialNumber) != 0) {
        std::fprintf(stderr, "could not load the effect or connect\n");
        return 1;
    }
    for (int i = 0; i < 500 && kvn_connectionStatus(sdk) != eConnected; ++i)
        std::this_thread::sleep_for(10ms);
    while (kvn_connectionStatus(sdk) == eConnected && !vest.streaming())
        std::this_thread::sleep_for(1ms);
    if (!vest.streaming()) {
        std::fprintf(stderr, "could not stream to the emulated vest\n");
        return 1;
    }
    std::this_thread::sleep_for(200ms);

    std::mt19937 random(20240611);
    std::vector<ScenarioFigures> scenarios;
    for (int background : backgrounds)
        scenarios.push_back(runScenario(sdk, watch, measured, background, plays, random));
    // What the call costs by itself: back to back (caches warm), and with the
    // log line silenced, which takes the formatting and the file out.
    struct Alone {
        const char* what;
        std::vector<double> us;
    };
    std::vector<Alone> alone;
    alone.push_back({"back to back, log on", timedPlays(sdk, measured, 2000, 0, 0, random)});
    kvn_setLogCallback(nullptr);
    alone.push_back({"after 25-45 ms idle, log silenced", timedPlays(sdk, measured, plays, 25000, 45000, random)});
    alone.push_back({"back to back, log silenced", timedPlays(sdk, measured, 2000, 0, 0, random)});

    const auto stats = vest.streamStats();
    kvn_disconnectDevice(sdk);
    kvn_freeSDKInstance(sdk);

    std::printf("streaming back-end, vest asking for 10 ms every 10 ms; %llu requests, %llu answers, %llu late, "
                "%llu bad\n",
                static_cast<unsigned long long>(stats.requests), static_cast<unsigned long long>(stats.answers),
                static_cast<unsigned long long>(stats.lateAnswers), static_cast<unsigned long long>(stats.badMessages));
    kvn_effect_properties_t defaults;
    kvn_defaultEffectProperties(&defaults);
    std::printf("delays applied on purpose: the streaming back-end starts a played sequence with a start latency of "
                "0 s (HandlerStreaming::p_playEffect),\nat the default start offset playAtTime %.3f s; the stream's "
                "%lld ms start delay (StreamHid::kStartDelay) comes only before a stream starts\n",
                static_cast<double>(defaults.playAtTime), static_cast<long long>(StreamHid::kStartDelay.count()));
    printTable(scenarios);
    std::printf("\nkvn_playEffect alone, nothing behind, each play stopped at once (us):\n");
    for (const auto& a : alone)
        std::printf("  %-36s p50 %7.1f  p99 %7.1f  max %7.1f  (%zu plays)\n", a.what, percentile(a.us, 0.50),
                    percentile(a.us, 0.99), percentile(a.us, 1.0), a.us.size());

    bool sound = stats.badMessages == 0;
    for (const auto& s : scenarios)
        sound = sound && s.missed == 0 && s.refused == 0 && s.strayBlocks == 0;
    return sound ? 0 : 1;
}
