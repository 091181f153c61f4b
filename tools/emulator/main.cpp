// korvane-vest-emulator: Korvane vests on the local network, for working
// without a vest.
#include <csignal>
#include <cstdio>
#include <memory>

#include <poll.h>
#include <unistd.h>

#include "tools/emulator/EmulatorOptions.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < bytes.size() && i < 24; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    if (bytes.size() > 24)
        text += "...";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    EmulatorOptions options;
    std::string error;
    if (!options.parse(argc, argv, error)) {
        std::fprintf(stderr, "korvane-vest-emulator: %s\n(see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(EmulatorOptions::usage().c_str(), stdout);
        return 0;
    }

    struct Vest {
        std::unique_ptr<VestCore> core;
        std::unique_ptr<UdpVestServer> server;
    };
    std::vector<Vest> vests;
    for (std::size_t i = 0; i < options.serialNumbers.size(); ++i) {
        VestConfig config = options.vest;
        config.serialNumber = options.serialNumbers[i];
        auto core = std::make_unique<VestCore>(config, options.seed + static_cast<uint32_t>(i));
        for (const auto& fault : options.faults)
            core->addFault(fault);
        core->setDropFraction(options.dropFraction);

        UdpVestOptions network = options.network;
        if (network.dataPort != 0)
            network.dataPort = static_cast<uint16_t>(network.dataPort + i);
        auto server = std::make_unique<UdpVestServer>(*core, network);
        if (options.verbose) {
            server->setTrace([serial = config.serialNumber](const ReceivedDatagram& datagram, bool answered) {
                std::printf("[%08X] port %u from %s: %s%s\n", serial, datagram.localPort, datagram.sender.c_str(),
                            hex(datagram.bytes).c_str(), answered ? "" : " (no answer)");
                std::fflush(stdout);
            });
        }
        if (auto failure = server->start(); !failure.empty()) {
            std::fprintf(stderr, "korvane-vest-emulator: vest %u: %s\n", config.serialNumber, failure.c_str());
            return 1;
        }
        if (!options.quiet) {
            std::string ports;
            for (uint16_t port : network.discoveryPorts)
                ports += (ports.empty() ? "" : ", ") + std::to_string(port);
            std::printf("Vest %u (0x%08X) answers from %s:%u, discovery on port %s%s%s\n", config.serialNumber,
                        config.serialNumber, network.address.c_str(), server->dataPort(), ports.c_str(),
                        network.interfaceName.empty() ? "" : " of ", network.interfaceName.c_str());
        }
        vests.push_back({std::move(core), std::move(server)});
    }
    if (!options.quiet) {
        std::printf("Running; Ctrl-C to stop.\n");
        std::fflush(stdout);
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        ::poll(nullptr, 0, 100);

    for (auto& vest : vests) {
        vest.server->stop();
        if (options.quiet)
            continue;
        const auto stats = vest.core->stats();
        std::printf("Vest %u: %llu received, %llu answered, %llu bad, %llu dropped\n", vest.core->config().serialNumber,
                    static_cast<unsigned long long>(stats.received), static_cast<unsigned long long>(stats.answered),
                    static_cast<unsigned long long>(stats.badMessages), static_cast<unsigned long long>(stats.dropped));
    }
    return 0;
}
