// The exported kvn_exp_ functions: registry lookup, then the experimental view.
#include <string>

#include <KorvaneSDKExperimental.h>
#include "api/ExportGuard.h"

namespace {

int withExperimental(int id, auto&& body) noexcept
{
    // Wraps body in withInstanceKeepingReason: an unknown id answers eNoInstance, an exception
    // answers eOther, and a negative result keeps its refusal reason on the instance.
    return withInstanceKeepingReason(id, [&](KorvaneSDK& sdk) { return body(sdk.ExperimentalAPI()); });
}

bool anyNull(auto*... pointers)
{
    // A fold over ||, true when any argument is null; for example, anyNull(names, nullptr) is
    // true.
    return ((pointers == nullptr) || ...);
}

} // namespace

extern "C" {

KVN_API void kvn_exp_enableLegacyBackend(int id, bool enable)
{
    // Void commands give no feedback: an unknown id or an exception passes silently.
    withInstance(id, [&](KorvaneSDK& sdk) { sdk.ExperimentalAPI().enableLegacyBackend(enable); });
}

KVN_API void kvn_exp_setEffectVolume(int id, int effectId, float volume)
{
    withInstance(id, [&](KorvaneSDK& sdk) { sdk.ExperimentalAPI().setEffectVolume(effectId, volume); });
}

KVN_API void kvn_exp_setEffectSpeed(int id, int effectId, float speed)
{
    withInstance(id, [&](KorvaneSDK& sdk) { sdk.ExperimentalAPI().setEffectSpeed(effectId, speed); });
}

KVN_API void kvn_exp_defaultAudioSettings(kvn_audio_settings_t* settings)
{
    if (settings == nullptr)
        return;
    // Only string literals are stored, and they have static storage, so these pointers stay valid
    // for the whole process.
    settings->deviceName = "default_output";
    settings->audioAPI = "any_API";
    settings->sampleRate = 48000;
    settings->bufferSize = 256;
    settings->nbStreamChannels = -1;
    settings->suggestedOutputLatency = 0.0f;
}

KVN_API int kvn_exp_connectAudio(int id, kvn_audio_preset_t preset, kvn_audio_settings_t settings)
{
    // A preset outside the list goes on as given: the audio stream refuses it
    // with its value in the message.
    return withExperimental(id, [&](ExperimentalKorvaneSDK view) { return view.connectAudio(preset, settings); });
}

KVN_API int kvn_exp_connectAsh(int id, kvn_output_t output, uint32_t serialNumber, const char* loopbackDevice)
{
    return withExperimental(id, [&](ExperimentalKorvaneSDK view) {
        // The check runs after the instance lookup, so an unknown id answers eNoInstance before
        // the output is examined.
        if (!outputArgumentKnown("connectAsh", output))
            return static_cast<int>(eInvalidParam);
        return view.connectAsh(output, serialNumber, loopbackDevice);
    });
}

KVN_API int kvn_exp_connectAshAudio(int id, kvn_audio_preset_t preset, const char* loopbackDevice,
                                    kvn_audio_settings_t settings)
{
    return withExperimental(id, [&](ExperimentalKorvaneSDK view) {
        return view.connectAshAudio(preset, settings, loopbackDevice);
    });
}

KVN_API int kvn_exp_setAshVolume(int id, float volume)
{
    return withExperimental(id, [&](ExperimentalKorvaneSDK view) {
        // Always 0 for a known id, even when no audio-to-haptics handler is active.
        view.setAshVolume(volume);
        return 0;
    });
}

KVN_API float kvn_exp_getAshVolume(int id)
{
    // -9.0 is answered both for an unknown id and for an exception; a known id without the handler
    // answers 0 through getAshVolume.
    return withInstance<float>(id, -9.0f, -9.0f,
                               [&](KorvaneSDK& sdk) { return sdk.ExperimentalAPI().getAshVolume(); });
}

KVN_API int kvn_exp_setAshPreset(int id, int preset)
{
    return withExperimental(id, [&](ExperimentalKorvaneSDK view) { return view.setAshPreset(preset); });
}

KVN_API int kvn_exp_getAshPreset(int id)
{
    // An unknown id answers eNoInstance through this path, a value a caller must tell apart from a
    // preset.
    return withExperimental(id, [&](ExperimentalKorvaneSDK view) { return view.getAshPreset(); });
}

KVN_API int kvn_exp_listAshPresets(const char*** names, int* count)
{
    // Null outputs are refused before anything runs. These static queries need no id, so only
    // guarded wraps them.
    if (anyNull(names, count))
        return eInvalidParam;
    return guarded<int>(eOther, [&] { return ExperimentalKorvaneSDK::listAshPresets(*names, *count); });
}

KVN_API int kvn_exp_getOutputDevicesNames(const char*** names, int* count)
{
    if (anyNull(names, count))
        return eInvalidParam;
    return guarded<int>(eOther, [&] { return ExperimentalKorvaneSDK::getOutputDevicesNames(*names, *count); });
}

KVN_API int kvn_exp_getLoopbackDevicesNames(const char*** names, int* count)
{
    if (anyNull(names, count))
        return eInvalidParam;
    return guarded<int>(eOther, [&] { return ExperimentalKorvaneSDK::getLoopbackDevicesNames(*names, *count); });
}

KVN_API int kvn_exp_getOutputDeviceAPIs(const char* outputName, const char*** apis, int* count)
{
    if (anyNull(outputName, apis, count))
        return eInvalidParam;
    return guarded<int>(eOther,
                        [&] { return ExperimentalKorvaneSDK::getOutputDeviceAPIs(outputName, *apis, *count); });
}

KVN_API int kvn_exp_getOutputDeviceInfo(const char* outputName, const char* apiName, int* maxChannels,
                                        float* defaultLowLatency, float* defaultHighLatency)
{
    if (anyNull(outputName, apiName, maxChannels, defaultLowLatency, defaultHighLatency))
        return eInvalidParam;
    return guarded<int>(eOther, [&] {
        return ExperimentalKorvaneSDK::getOutputDeviceInfo(outputName, apiName, *maxChannels, *defaultLowLatency,
                                                           *defaultHighLatency);
    });
}

KVN_API int kvn_exp_getSupportedStandardSampleRates(const char* outputName, const char* apiName, uint32_t** rates,
                                                    int* count)
{
    if (anyNull(outputName, apiName, rates, count))
        return eInvalidParam;
    return guarded<int>(eOther, [&] {
        return ExperimentalKorvaneSDK::getSupportedStandardSampleRates(outputName, apiName, *rates, *count);
    });
}

KVN_API const char* kvn_exp_getLastRefusalReason(int id)
{
    thread_local std::string buffer;
    // Cleared first, so an unknown id yields an empty string rather than this thread's previous
    // answer.
    buffer.clear();
    withInstance(id, [&](KorvaneSDK& sdk) { buffer = sdk.lastRefusalReason(); });
    return buffer.c_str();
}

} // extern "C"
