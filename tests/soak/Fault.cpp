/*
 * Turns back-ends, links and faults into the names and one-line descriptions printed in soak
 * reports, and sorts faults by when they strike and whether the SDK learns of them only through
 * its time-out.
 */
#include "soak/Fault.h"

#include <cstdio>

const char* backendName(Backend backend)
{
    switch (backend) {
    case Backend::Streaming:
        return "streaming";
    case Backend::Legacy:
        return "legacy";
    case Backend::Ash:
        return "ash";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

const char* linkName(Link link)
{
    return link == Link::Wifi ? "wifi" : "usb";
}

const char* faultKindName(FaultKind kind, Link link)
{
    switch (kind) {
    case FaultKind::Drop:
        return "drop";
    case FaultKind::BadCrc:
        return "bad-crc";
    case FaultKind::Silent:
        return "silent";
    case FaultKind::Late:
        return "late";
    case FaultKind::VestStops:
        return "vest-stops";
    case FaultKind::LinkLost:
        // The same kind reads "killed" on WiFi and "unplugged" on USB.
        return link == Link::Wifi ? "killed" : "unplugged";
    case FaultKind::NoFreeSlot:
        return "no-free-slot";
    }
    return "?";
}

bool Fault::strikesDuringPlay() const
{
    return kind == FaultKind::Silent || kind == FaultKind::VestStops || kind == FaultKind::LinkLost;
}

bool Fault::needsTimeOut() const
{
    // VestStops is left out: the vest asks for the end itself, so the SDK need not wait out its
    // time-out.
    return kind == FaultKind::Silent || kind == FaultKind::LinkLost;
}

std::string Fault::name(Link link) const
{
    return faultKindName(kind, link);
}

std::string Fault::text(Link link) const
{
    // snprintf cuts any text longer than 95 characters rather than overrun the buffer.
    char buffer[96];
    switch (kind) {
    case FaultKind::Drop:
        // The fraction is fixed at 0.2, the value FakeUsbVest::start() sets; only the seed varies.
        std::snprintf(buffer, sizeof buffer, "drop(0.2, seed %u)", seed);
        break;
    case FaultKind::BadCrc:
        std::snprintf(buffer, sizeof buffer, "bad-crc(0x%02X)", command);
        break;
    case FaultKind::Late:
        std::snprintf(buffer, sizeof buffer, "late(0x%02X, %d ms)", command, delayMs);
        break;
    case FaultKind::Silent:
        // Example: keepsAnswering with afterMs 400 gives "silent(stops asking, 400 ms in)";
        // without it the text reads "no answers".
        std::snprintf(buffer, sizeof buffer, "silent(%s, %d ms in)", keepsAnswering ? "stops asking" : "no answers",
                      afterMs);
        break;
    case FaultKind::VestStops:
    case FaultKind::LinkLost:
        // Example: LinkLost on USB with afterMs 800 gives "unplugged(800 ms in)".
        std::snprintf(buffer, sizeof buffer, "%s(%d ms in)", faultKindName(kind, link), afterMs);
        break;
    case FaultKind::NoFreeSlot:
        std::snprintf(buffer, sizeof buffer, "no-free-slot");
        break;
    }
    return buffer;
}
