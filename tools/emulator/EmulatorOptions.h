#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

namespace korvane::emulator {

// The command line of korvane-vest-emulator.
struct EmulatorOptions {
    std::vector<uint32_t> serialNumbers; // one emulated vest per serial number
    VestConfig vest;                     // what every vest reports (its serial number aside)
    UdpVestOptions network;              // dataPort is the first vest's; the next ones count up
    std::vector<Fault> faults;
    int filledSlots = 0; // legacy firmware slots held from the start
    double dropFraction = 0.0;
    std::string recordPath;                 // decoded stream data, as text
    std::chrono::milliseconds stopAskingAfter{0}; // of streaming; 0: never
    std::chrono::milliseconds stopAfter{0};       // send the vest's stop request; 0: never
    uint32_t seed = 1;
    bool verbose = false;
    bool quiet = false;
    bool view = false; // the live view (off under quiet)
    bool help = false;
    bool showVersion = false; // print the tool's version and stop

    // Parses argv; on a mistake returns false with a message in error.
    bool parse(int argc, char** argv, std::string& error);
    static std::string usage();
};

} // namespace korvane::emulator
