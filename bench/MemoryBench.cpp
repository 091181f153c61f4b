// The resident memory of an application using libKorvaneSDK.so, at five
// stages: the library loaded with nothing created, one idle instance,
// connected and streaming, 64 effects playing, and after many short plays
// that have all ended. The peer is a separate korvane-vest-emulator process
// on the vests' side of a private network namespace, so that only the
// application's own memory is counted.
//
// For each stage it prints VmRSS, the anonymous memory (heap and unnamed
// mappings) and, for every mapping of libKorvaneSDK.so, its resident pages
// split into shared and private, clean and dirty. The built-in signals are
// constant data of the library: they belong in its read-only mapping, as
// clean pages that the page cache can share and drop, not on the heap.
//
// usage: korvane_memory_bench
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDK.h>

#include "bench/BenchPatterns.h"
#include "support/ChildProcess.h"
#include "support/NetworkNamespace.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kSerialNumber = 4245;
constexpr int kShortPlays = 20000;

// One mapping of the library, as /proc/self/smaps shows it (kB).
struct LibraryMapping {
    std::string perms;
    std::string offset;
    long size = 0, rss = 0, sharedClean = 0, sharedDirty = 0, privateClean = 0, privateDirty = 0;
};

struct Snapshot {
    std::string stage;
    long vmRss = 0;       // kB
    long heap = 0;        // Rss of [heap]
    long anonMaps = 0;    // Rss of mappings without a name (thread stacks, large allocations, .bss)
    long anonymous = 0;   // the Anonymous field summed over every mapping
    std::vector<LibraryMapping> library;
};

long kilobytes(const std::string& line)
{
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    fields >> key >> value;
    return value;
}

Snapshot snapshot(const std::string& stage)
{
    Snapshot s;
    s.stage = stage;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            s.vmRss = kilobytes(line);

    std::ifstream smaps("/proc/self/smaps");
    enum class Kind { Other, Library, Heap, Unnamed } kind = Kind::Other;
    LibraryMapping* mapping = nullptr;
    for (std::string line; std::getline(smaps, line);) {
        const auto colon = line.find(':');
        const auto space = line.find(' ');
        if (colon == std::string::npos || (space != std::string::npos && space < colon)) {
            // A mapping's header: address perms offset device inode [path].
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            mapping = nullptr;
            if (path.find("libKorvaneSDK.so") != std::string::npos) {
                kind = Kind::Library;
                s.library.push_back({perms, offset});
                mapping = &s.library.back();
            } else if (path == "[heap]") {
                kind = Kind::Heap;
            } else if (path.empty()) {
                kind = Kind::Unnamed;
            } else {
                kind = Kind::Other;
            }
            continue;
        }
        const std::string key = line.substr(0, colon);
        if (key == "Anonymous")
            s.anonymous += kilobytes(line);
        if (key == "Rss") {
            if (kind == Kind::Heap)
                s.heap += kilobytes(line);
            else if (kind == Kind::Unnamed)
                s.anonMaps += kilobytes(line);
        }
        if (!mapping)
            continue;
        static const std::map<std::string, long LibraryMapping::*> fields = {
            {"Size", &LibraryMapping::size},
            {"Rss", &LibraryMapping::rss},
            {"Shared_Clean", &LibraryMapping::sharedClean},
            {"Shared_Dirty", &LibraryMapping::sharedDirty},
            {"Private_Clean", &LibraryMapping::privateClean},
            {"Private_Dirty", &LibraryMapping::privateDirty}};
        if (const auto field = fields.find(key); field != fields.end())
            mapping->*(field->second) = kilobytes(line);
    }
    return s;
}

void print(const std::vector<Snapshot>& snapshots)
{
    std::printf("\nprocess (kB)                   %8s %8s %10s %10s\n", "VmRSS", "heap", "anon maps", "Anonymous");
    for (const auto& s : snapshots)
        std::printf("%-30s %8ld %8ld %10ld %10ld\n", s.stage.c_str(), s.vmRss, s.heap, s.anonMaps, s.anonymous);

    std::printf("\nlibKorvaneSDK.so mappings (kB)\n%-30s %-5s %9s %8s %7s %12s %12s %13s %13s\n", "stage", "perms",
                "offset", "Size", "Rss", "Shared_Clean", "Shared_Dirty", "Private_Clean", "Private_Dirty");
    for (const auto& s : snapshots)
        for (const auto& m : s.library)
            std::printf("%-30s %-5s %9s %8ld %7ld %12ld %12ld %13ld %13ld\n", s.stage.c_str(), m.perms.c_str(),
                        m.offset.c_str(), m.size, m.rss, m.sharedClean, m.sharedDirty, m.privateClean,
                        m.privateDirty);
    std::printf("(file pages that no other process maps count as Private_Clean: clean all the same, read from the "
                "page cache and dropped under pressure, never written to swap)\n");
}

// The emulator, started on the vests' side; it says "Running;" once it serves.
std::unique_ptr<ChildProcess> startEmulator(VestNetwork& network, std::string& error)
{
    std::unique_ptr<ChildProcess> emulator;
    network.runInVestNamespace([&] {
        try {
            emulator = std::make_unique<ChildProcess>(std::vector<std::string>{
                KORVANE_EMULATOR, "--serial", std::to_string(kSerialNumber), "--address", VestNetwork::kVestAddress});
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    if (!emulator)
        return nullptr;
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (emulator->outputSoFar().find("Running;") == std::string::npos) {
        if (std::chrono::steady_clock::now() > limit) {
            const auto result = emulator->wait(1.0);
            error = "the emulator did not start (status " + std::to_string(result.exitStatus) + "): " + result.err;
            return nullptr;
        }
        std::this_thread::sleep_for(5ms);
    }
    return emulator;
}

} // namespace

int main()
{
    if (auto error = enterPrivateNetwork(); !error.empty()) {
        std::fprintf(stderr, "no private network namespace: %s\n", error.c_str());
        return 1;
    }
    VestNetwork network;
    if (auto error = network.setUp(); !error.empty()) {
        std::fprintf(stderr, "network: %s\n", error.c_str());
        return 1;
    }
    std::string error;
    auto emulator = startEmulator(network, error);
    if (!emulator) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }

    std::vector<Snapshot> snapshots;
    snapshots.push_back(snapshot("(a) library loaded"));

    // No log file: the messages go nowhere.
    kvn_setLogCallback([](kvn_log_level_t, const char*, const char*) {});
    const int sdk = kvn_createSDKInstance("");
    std::this_thread::sleep_for(200ms);
    snapshots.push_back(snapshot("(b) one instance, idle"));

    int result = 0;
    if (kvn_connectDevice(sdk, eWifi, kSerialNumber) != 0)
        result = 1;
    for (int i = 0; result == 0 && i < 500 && kvn_connectionStatus(sdk) != eConnected; ++i)
        std::this_thread::sleep_for(10ms);
    if (kvn_connectionStatus(sdk) != eConnected) {
        std::fprintf(stderr, "could not connect to the emulated vest\n");
        result = 1;
    }
    if (result == 0) {
        // Past the stream's start delay, streaming for a while.
        std::this_thread::sleep_for(1500ms);
        snapshots.push_back(snapshot("(c) connected, streaming"));

        kvn_effect_properties_t props;
        kvn_defaultEffectProperties(&props);
        for (int i = 0; i < 64 && result == 0; ++i) {
            const int pattern = kvn_loadPatternFromJSON(sdk, benchEffectPattern(i).c_str());
            props.heading = static_cast<float>(10 * i);
            if (pattern < 0 || kvn_playEffect(sdk, pattern, props) < 0) {
                std::fprintf(stderr, "could not play effect %d\n", i);
                result = 1;
            }
        }
        std::this_thread::sleep_for(1s);
        if (result == 0)
            snapshots.push_back(snapshot("(d) 64 effects playing"));

        // A long session: many short plays, all ended. What an ended effect
        // leaves behind adds up here.
        kvn_stopAll(sdk);
        const int pattern = kvn_loadPatternFromJSON(sdk, benchEffectPattern(0).c_str());
        props.heading = 0.0f;
        props.maxDuration = 0.02f;
        for (int i = 0; i < kShortPlays && result == 0; ++i) {
            if (kvn_playEffect(sdk, pattern, props) < 0) {
                std::fprintf(stderr, "could not play short effect %d\n", i);
                result = 1;
            }
            if (i % 100 == 99) // let the stream render them, as a game's plays would be spread
                std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(1s);
        if (result == 0)
            snapshots.push_back(snapshot("(e) " + std::to_string(kShortPlays) + " short plays ended"));
        if (kvn_connectionStatus(sdk) != eConnected) {
            std::fprintf(stderr, "the connection ended during the run\n");
            result = 1;
        }
    }
    kvn_disconnectDevice(sdk);
    kvn_freeSDKInstance(sdk);
    emulator->signal(SIGINT);
    if (const auto ended = emulator->wait(10.0); ended.exitStatus != 0) {
        std::fprintf(stderr, "the emulator ended with status %d: %s\n", ended.exitStatus, ended.err.c_str());
        result = 1;
    }
    print(snapshots);
    return result;
}
