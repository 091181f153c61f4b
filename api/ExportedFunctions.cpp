// The exported kvn_ functions: registry lookup, then the facade.
#include <array>
#include <string>

#include <KorvaneSDK.h>
#include "api/ExportGuard.h"
#include "core/Error.h"

namespace {

constexpr int kUnknownId = eNoInstance;

// Every result code lies between these two.
constexpr int kLowestCode = eCoreInvalidArgument;
// These bounds size the ErrorTexts table; any code outside them gets the shared unknown text.
constexpr int kHighestCode = eNoError;

// The log's texts of the result codes, copied once and never changed, so that
// kvn_getErrorText() can hand out pointers valid for the whole process.
struct ErrorTexts {
    // One slot per code, at index code - kLowestCode; kLowestCode itself goes to slot 0.
    std::array<std::string, kHighestCode - kLowestCode + 1> codes;
    std::string unknown;

    ErrorTexts()
    {
        for (int code = kLowestCode; code <= kHighestCode; ++code)
            codes[code - kLowestCode] = Error::toString(code);
        unknown = Error::toString(kHighestCode + 1); // not a result code
    }

    const std::string& of(int code) const
    {
        // Any code outside the range, for example kHighestCode + 5, gets the single unknown text.
        return code < kLowestCode || code > kHighestCode ? unknown : codes[code - kLowestCode];
    }
};

} // namespace

extern "C" {

KVN_API int kvn_createSDKInstance(const char* logFileName)
{
    // Whatever createKorvane answers is passed through; an exception becomes eOther.
    return guarded<int>(eOther, [&] { return SDKInternal::createKorvane(logFileName); });
}

KVN_API void kvn_freeSDKInstance(int id)
{
    // An exception while freeing is logged by guarded and goes no further.
    guarded<int>(0, [&] {
        SDKInternal::freeKorvane(id);
        return 0;
    });
}

KVN_API int kvn_scanDevices(int id, kvn_output_t output)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) {
        // The output is checked after the lookup, so an unknown id answers eNoInstance first.
        return outputArgumentKnown("scanDevices", output) ? sdk.scanDevices(output) : static_cast<int>(eInvalidParam);
    });
}

KVN_API int kvn_scanStatus(int id)
{
    return withInstance<int>(id, kUnknownId, eOther, [&](KorvaneSDK& sdk) { return sdk.scanStatus(); });
}

KVN_API kvn_device_info_t* kvn_getFirstScannedDevice(int id)
{
    return withInstance<kvn_device_info_t*>(id, nullptr, nullptr,
                                            [&](KorvaneSDK& sdk) { return sdk.getFirstScannedDevice(); });
}

KVN_API int kvn_connectDevice(int id, kvn_output_t output, uint32_t serialNumber)
{
    // A refusal shows in the log, the state and the callback, not here.
    return withInstance<int>(id, kUnknownId, eOther, [&](KorvaneSDK& sdk) {
        // The refusal reason is kept for kvn_exp_getLastRefusalReason, but the result is dropped:
        // a known id always answers 0.
        keepingReason(sdk, [&] {
            return outputArgumentKnown("connect", output) ? sdk.connect(output, serialNumber)
                                                          : static_cast<int>(eInvalidParam);
        });
        return 0;
    });
}

KVN_API int kvn_disconnectDevice(int id)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.disconnect(); });
}

KVN_API kvn_connection_state_t kvn_connectionStatus(int id)
{
    // An unknown id or an exception reads as eDisconnected.
    return withInstance<kvn_connection_state_t>(id, eDisconnected, eDisconnected,
                                                [&](KorvaneSDK& sdk) { return sdk.connectionStatus(); });
}

KVN_API int kvn_setConnectionCallback(int id, kvn_connection_callback_t callback, void* userData)
{
    return withInstanceKeepingReason(id,
                                     [&](KorvaneSDK& sdk) { return sdk.setConnectionCallback(callback, userData); });
}

// The texts handed out live in buffers of each thread's own: two threads may
// call at once, and a pointer stays valid until the same thread calls the
// same function again.

KVN_API const char* kvn_getSDKVersion(void)
{
    thread_local std::string buffer;
    guarded<int>(0, [&] {
        // Filled once per thread, on the first call; if getSDKVersion throws, buffer stays empty
        // and the next call tries again.
        if (buffer.empty())
            buffer = KorvaneSDK::getSDKVersion();
        return 0;
    });
    return buffer.c_str();
}

KVN_API const char* kvn_getErrorText(int code)
{
    // A throwing construction (out of memory) is retried by the next call.
    return guarded<const char*>("", [&] {
        static const ErrorTexts texts;
        // The pointer refers to a static string that is never changed, unlike the per-thread
        // buffers of the other text functions.
        return texts.of(code).c_str();
    });
}

KVN_API uint32_t kvn_getKorvaneSerialNumber(int id)
{
    // 0xFFFFFFFF is answered both for an unknown id and for an exception.
    return withInstance<uint32_t>(id, 0xFFFFFFFF, 0xFFFFFFFF,
                                  [&](KorvaneSDK& sdk) { return sdk.getKorvaneSerialNumber(); });
}

KVN_API const char* kvn_getKorvaneSerialNumberAsString(int id)
{
    // The initial text lasts only until this thread's first successful call; after that, an
    // unknown id returns whatever the buffer last held.
    thread_local std::string buffer = "noDeviceConnected";
    withInstance(id, [&](KorvaneSDK& sdk) { buffer = sdk.getKorvaneSerialNumberAsString(); });
    return buffer.c_str();
}

KVN_API const char* kvn_getKorvaneVersion(int id)
{
    // Like the serial-number buffer, it is not reset, so an unknown id returns this thread's last
    // answer.
    thread_local std::string buffer = "noDeviceConnected";
    withInstance(id, [&](KorvaneSDK& sdk) { buffer = sdk.getKorvaneVersion(); });
    return buffer.c_str();
}

KVN_API kvn_device_type_t kvn_getKorvaneType(int id)
{
    return withInstance<kvn_device_type_t>(id, eDeviceTypeUnknown, eDeviceTypeUnknown,
                                           [&](KorvaneSDK& sdk) { return sdk.getKorvaneType(); });
}

KVN_API int kvn_getGlobalIntensityBoost(int id)
{
    // A boost, not a code: a negative one is no refusal.
    return withInstance<int>(id, kUnknownId, eOther, [&](KorvaneSDK& sdk) { return sdk.getGlobalIntensityBoost(); });
}

KVN_API int kvn_setGlobalIntensityBoost(int id, int boost)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) {
        sdk.setGlobalIntensityBoost(boost);
        // Always 0 for a known id; the setter reports nothing.
        return 0;
    });
}

KVN_API int kvn_loadPatternFromJSON(int id, const char* json)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.loadPatternFromJSON(json); });
}

KVN_API int kvn_unloadPattern(int id, int patternId)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.unloadPattern(patternId); });
}

KVN_API int kvn_getPatternIntensityBoost(int id, int patternId)
{
    // 0 for an unknown id or an exception, the same value as a pattern boost of 0.
    return withInstance<int>(id, 0, 0, [&](KorvaneSDK& sdk) { return sdk.getPatternIntensityBoost(patternId); });
}

KVN_API int kvn_setAccumulationWindowToPattern(int id, int mainPatternId, int fallbackPatternId, float timeWindow,
                                               int maxAccumulation)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) {
        return sdk.setAccumulationWindowToPattern(mainPatternId, fallbackPatternId, timeWindow, maxAccumulation);
    });
}

KVN_API int kvn_eraseAccumulationWindowToPattern(int id, int mainPatternId)
{
    return withInstanceKeepingReason(
        id, [&](KorvaneSDK& sdk) { return sdk.eraseAccumulationWindowToPattern(mainPatternId); });
}

KVN_API void kvn_defaultEffectProperties(kvn_effect_properties_t* properties)
{
    if (properties == nullptr)
        return;
    *properties = kvn_effect_properties_t{};
    properties->priority = 5;
    properties->volume = 100.0f;
    properties->speed = 1.0f;
    properties->repeatCount = 1;
}

KVN_API int kvn_playEffect(int id, int patternId, kvn_effect_properties_t properties)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.playEffect(patternId, properties); });
}

KVN_API int kvn_stopEffect(int id, int effectId, float fadeTime)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.stopEffect(effectId, fadeTime); });
}

KVN_API int kvn_effectState(int id, int effectId)
{
    // An unknown id or an exception reads as eEffectNotPlaying.
    return withInstance<int>(id, eEffectNotPlaying, eEffectNotPlaying,
                             [&](KorvaneSDK& sdk) { return sdk.effectState(effectId); });
}

KVN_API int kvn_pauseAll(int id)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.pauseAll(); });
}

KVN_API int kvn_resumeAll(int id)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.resumeAll(); });
}

KVN_API int kvn_stopAll(int id)
{
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return sdk.stopAll(); });
}

KVN_API int kvn_setLogCallback(kvn_log_callback_t callback)
{
    // Called directly, with no registry lookup and no guarded wrapper.
    return KorvaneSDK::setLogCallback(callback);
}

KVN_API const char* kvn_serialNumberToString(uint32_t serialNumber)
{
    thread_local std::string buffer;
    guarded<int>(0, [&] {
        // Overwritten on every call, so a pointer from an earlier call on the same thread now
        // shows the new text.
        buffer = KorvaneSDK::serialNumberToString(serialNumber);
        return 0;
    });
    return buffer.c_str();
}

} // extern "C"
