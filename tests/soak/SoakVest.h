#pragma once

#include <chrono>
#include <string>

#include "soak/Fault.h"

// The vest of one soak cycle, on either link.
class SoakVest {
public:
    virtual ~SoakVest() = default;

    // Starts a fresh vest carrying the fault's standing part (drops, spoiled
    // or late answers, no free slot, and the stops the emulator schedules
    // itself). Returns an empty string, or what went wrong.
    virtual std::string start(const Fault& fault) = 0;
    // Whether the vest strikes with this fault by itself (at fault.afterMs
    // into its stream); otherwise the soak calls strike().
    virtual bool strikesByItself(const Fault& fault) const = 0;
    // Whether a fault the vest strikes by itself has struck yet.
    virtual bool struck() = 0;
    // Makes the fault happen, and returns when it did: now, or for a vest
    // that can only end a running stream, once its stream runs.
    virtual std::chrono::steady_clock::time_point strike(const Fault& fault) = 0;
    // Ends the vest once the SDK's instance is freed. Returns an empty
    // string, or what went wrong (the vest process failed, a USB handle was
    // left open).
    virtual std::string stop() = 0;
};
