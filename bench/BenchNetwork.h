#pragma once

#include <cstdio>
#include <string>

#include <KorvaneSDK.h>

#include "core/Logger.h"
#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"

// The network benchmarks' start: the process in a private network namespace
// (nothing is sent on the machine's interfaces), the SDK's log silenced, and
// the veth link to the vests' side. False, after saying why on stderr, when
// that cannot be done.
inline bool enterBenchNetwork(VestNetwork& network)
{
    if (auto error = enterPrivateNetwork(); !error.empty()) {
        std::fprintf(stderr, "no private network namespace: %s\n", error.c_str());
        return false;
    }
    Logger::setLogCallback([](kvn_log_level_t, const char*, const char*) {});
    Logger::setMaxLevel(eLogInfo);
    if (auto error = network.setUp(); !error.empty()) {
        std::fprintf(stderr, "network: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Starts the emulated vest's server on the vests' side of the link. False,
// after saying why on stderr, when it cannot start.
inline bool startBenchVest(VestNetwork& network, korvane::emulator::UdpVestServer& server)
{
    std::string error;
    network.runInVestNamespace([&] { error = server.start(); });
    if (!error.empty()) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return false;
    }
    return true;
}
