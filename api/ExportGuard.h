#pragma once

#include <cstring>
#include <exception>
#include <utility>

#include "api/KorvaneSDK.h"
#include "api/SDKInternal.h"
#include "core/Logger.h"

// Helpers of the exported functions: no exception leaves the library.

template <typename R, typename Body>
R guarded(R onFailure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            Logger(eLogErr, "Korvane") << "Internal error: " << e.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            Logger(eLogErr, "Korvane") << "Internal error.";
        } catch (...) {
        }
    }
    return onFailure;
}

// A C caller may pass any int where the interface takes an enum, and reading
// a value outside the enum's range as the enum is undefined in C++: the
// argument's bits are read as an int and checked before it is used.
template <typename Enum>
int enumBits(const Enum& value) noexcept
{
    static_assert(sizeof(Enum) == sizeof(int));
    int bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// True for one of kvn_output_t's values; anything else is logged as the
// refusal of call.
inline bool outputArgumentKnown(const char* call, const kvn_output_t& output) noexcept
{
    const int bits = enumBits(output);
    if (bits >= eAutodetect && bits <= eWifi)
        return true;
    try {
        Logger(eLogErr, "Korvane") << call << ": " << bits << " is not a kvn_output_t.";
    } catch (...) {
    }
    return false;
}

// An audio preset that is not one of the enumerators becomes 7: still a
// value of the enum (its values span 0 to 7), and refused further on as any
// preset outside the list is.
inline kvn_audio_preset_t audioPresetArgument(const kvn_audio_preset_t& preset) noexcept
{
    const int bits = enumBits(preset);
    return bits >= eCustomDevice && bits <= eVtxDeviceC ? static_cast<kvn_audio_preset_t>(bits)
                                                         : static_cast<kvn_audio_preset_t>(7);
}

// Runs body on the instance, or returns unknown when the id is not
// registered. The instance is not freed while body runs.
template <typename R, typename Body>
R withInstance(int id, R unknown, R onFailure, Body&& body) noexcept
{
    return guarded(onFailure, [&]() -> R {
        const SDKInternal::Lease lease = SDKInternal::getInstance(id);
        KorvaneSDK* sdk = lease.get();
        return sdk ? body(*sdk) : unknown;
    });
}

template <typename Body>
void withInstance(int id, Body&& body) noexcept
{
    guarded(0, [&] {
        const SDKInternal::Lease lease = SDKInternal::getInstance(id);
        if (KorvaneSDK* sdk = lease.get())
            body(*sdk);
        return 0;
    });
}
