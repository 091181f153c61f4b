#pragma once

#include <cstdint>
#include <string>

// What a soak cycle runs on.
enum class Backend { Streaming, Legacy, Ash };
enum class Link { Wifi, Usb };

const char* backendName(Backend backend);
const char* linkName(Link link);

enum class FaultKind {
    Drop,       // 20 % of what the vest receives is lost
    BadCrc,     // the answers to one request carry a wrong checksum
    Silent,     // the vest goes quiet mid-connection
    Late,       // the answers to one request come late
    VestStops,  // the vest asks the host to end the stream
    LinkLost,   // WiFi: the emulator process is killed; USB: the vest is unplugged
    NoFreeSlot, // legacy firmware: every play is answered "no free slot"
};

// One cycle's fault. Drop, BadCrc, Late and NoFreeSlot hold from the vest's
// start, and the cycle ends with kvn_disconnectDevice(); Silent, VestStops
// and LinkLost strike during the play, and the cycle waits for the SDK to
// notice on its own.
struct Fault {
    FaultKind kind = FaultKind::Drop;
    int command = -1;        // BadCrc, Late: the request identifier
    int delayMs = 0;         // Late: how late
    bool keepsAnswering = false; // Silent: the vest only stops asking for data
    int afterMs = 0;         // Silent, VestStops, LinkLost: when, counted from the connection
                             // (from the stream's start where the emulator strikes by itself)
    int playMs = 0;          // the others: how long the effect plays before the disconnect request
    uint32_t seed = 1;       // the vest's random draw (Drop)

    bool strikesDuringPlay() const;
    // Whether the SDK learns of it only through its time-out (a slow cycle).
    bool needsTimeOut() const;
    std::string name(Link link) const;
    std::string text(Link link) const; // name and parameters, e.g. "late(0x15, 700 ms)"
};

const char* faultKindName(FaultKind kind, Link link);
