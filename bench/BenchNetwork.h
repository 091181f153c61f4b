#pragma once

#include <cstdio>

#include <KorvaneSDK.h>

#include "core/Logger.h"
#include "support/NetworkNamespace.h"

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
