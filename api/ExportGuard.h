#pragma once

#include <exception>
#include <utility>

#include "api/KorvaneSDK.h"
#include "api/SDKInternal.h"
#include "core/Logger.h"
#include "core/RefusalScope.h"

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

// A C caller may pass any int where the interface takes an enum (in C++ the
// interface's enums hold any int). An output that is not one of
// kvn_output_t's values is refused here, before anything switches on it,
// and the refusal names the caller's value.
inline bool outputArgumentKnown(const char* call, kvn_output_t output) noexcept
{
    const int value = static_cast<int>(output);
    if (value >= eAutodetect && value <= eWifi)
        return true;
    try {
        Logger(eLogErr, "Korvane") << call << ": " << value << " is not a kvn_output_t.";
    } catch (...) {
    }
    return false;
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

// Runs body (which answers a kvn_error_t) on the instance; when it refuses,
// the instance keeps why, for kvn_exp_getLastRefusalReason().
template <typename Body>
int keepingReason(KorvaneSDK& sdk, Body&& body)
{
    const RefusalScope reasons;
    const int result = body();
    if (result < 0)
        sdk.keepRefusalReason(reasons.reason());
    return result;
}

// A command answering a kvn_error_t on the instance (eNoInstance for an
// unknown id): a refusal keeps its reason.
template <typename Body>
int withInstanceKeepingReason(int id, Body&& body) noexcept
{
    return withInstance<int>(id, eNoInstance, eOther,
                             [&](KorvaneSDK& sdk) { return keepingReason(sdk, [&] { return body(sdk); }); });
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
