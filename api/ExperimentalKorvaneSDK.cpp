#include "api/ExperimentalKorvaneSDK.h"

#include "api/KorvaneSDK.h"
#include "core/Logger.h"
#include "handlers/HandlerStreaming.h"

namespace {

constexpr const char* kTag = "ExperimentalKorvaneSDK";

// The sound-card and audio-to-haptics back-ends are not part of this build.
int unavailable(const char* operation)
{
    Logger(eLogErr, kTag) << operation << " is not available in this build.";
    return eOutputNotSupported;
}

} // namespace

const std::regex ExperimentalKorvaneSDK::m_dev_name_rx(R"(((vtx)[-_\s.]*(mk)[-_\s.](i|v|x)+|korvane))",
                                                       std::regex::ECMAScript | std::regex::icase);

void ExperimentalKorvaneSDK::enableLegacyBackend(bool enable)
{
    m_sdk->m_legacy = enable;
}

namespace {

HandlerStreaming* streaming(IHandler& handler)
{
    return handler.getHandlerType() == IHandler::eHandlerStreaming ? dynamic_cast<HandlerStreaming*>(&handler)
                                                                   : nullptr;
}

} // namespace

int ExperimentalKorvaneSDK::connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings)
{
    if (m_sdk->m_handler->connectionStatus() != eDisconnected)
        return eAlreadyConnected;
    if (m_sdk->m_handler->getHandlerType() != IHandler::eHandlerStreaming)
        m_sdk->replaceHandler(IHandler::eHandlerStreaming);
    if (HandlerStreaming* handler = streaming(*m_sdk->m_handler))
        return handler->connectAudio(preset, settings);
    return unavailable("connectAudio");
}

int ExperimentalKorvaneSDK::connectAsh(kvn_output_t output, uint32_t serialNumber, const char*)
{
    Logger(eLogInfo, kTag) << "Command: connectAsh(" << output << ", " << serialNumber << ")";
    if (m_sdk->m_handler->connectionStatus() != eDisconnected)
        return eAlreadyConnected;
    return unavailable("connectAsh");
}

int ExperimentalKorvaneSDK::connectAshAudio(kvn_audio_preset_t, kvn_audio_settings_t&, const char*)
{
    if (m_sdk->m_handler->connectionStatus() != eDisconnected)
        return eAlreadyConnected;
    return unavailable("connectAshAudio");
}

void ExperimentalKorvaneSDK::setAshVolume(float)
{
    // Only the audio-to-haptics back-end has a volume; no other back-end reacts.
}

float ExperimentalKorvaneSDK::getAshVolume()
{
    return 0.0f;
}

int ExperimentalKorvaneSDK::setAshPreset(int preset)
{
    if (preset < 0 || preset > 3)
        return eInvalidParam;
    if (m_sdk->m_handler->getHandlerType() != IHandler::eHandlerASH)
        return eAshError;
    return unavailable("setAshPreset");
}

int ExperimentalKorvaneSDK::getAshPreset()
{
    return 0;
}

void ExperimentalKorvaneSDK::setEffectVolume(int effectId, float volume)
{
    if (HandlerStreaming* handler = streaming(*m_sdk->m_handler))
        handler->setEffectVolume(effectId, volume);
}

void ExperimentalKorvaneSDK::setEffectSpeed(int effectId, float speed)
{
    if (HandlerStreaming* handler = streaming(*m_sdk->m_handler))
        handler->setEffectSpeed(effectId, speed);
}

int ExperimentalKorvaneSDK::listAshPresets(const char**&, int&)
{
    return unavailable("listAshPresets");
}

int ExperimentalKorvaneSDK::getOutputDevicesNames(const char**&, int&)
{
    return unavailable("getOutputDevicesNames");
}

int ExperimentalKorvaneSDK::getOutputDeviceAPIs(const char*, const char**&, int&)
{
    return unavailable("getOutputDeviceAPIs");
}

int ExperimentalKorvaneSDK::getOutputDeviceInfo(const char*, const char*, int&, float&, float&)
{
    return unavailable("getOutputDeviceInfo");
}

int ExperimentalKorvaneSDK::getSupportedStandardSampleRates(const char*, const char*, uint32_t*&, int&)
{
    return unavailable("getSupportedStandardSampleRates");
}

int ExperimentalKorvaneSDK::getLoopbackDevicesNames(const char**&, int&)
{
    return unavailable("getLoopbackDevicesNames");
}
