#pragma once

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
