#pragma once

#include <cstdint>
#include <regex>

#include <KorvaneSDK.h>

class KorvaneSDK;

// The experimental view of one instance: sound-card output, audio-to-haptics,
// changes to a playing effect, the legacy switch and audio device queries.
// It only points back to its facade; copies are cheap.
class ExperimentalKorvaneSDK {
public:
    explicit ExperimentalKorvaneSDK(KorvaneSDK* sdk) : m_sdk(sdk) {}

    void enableLegacyBackend(bool enable);
    int connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings);
    int connectAsh(kvn_output_t output, uint32_t serialNumber, const char* loopbackDevice);
    int connectAshAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings, const char* loopbackDevice);
    void setAshVolume(float volume);
    float getAshVolume();
    int setAshPreset(int preset);
    int getAshPreset();
    void setEffectVolume(int effectId, float volume);
    void setEffectSpeed(int effectId, float speed);

    static int listAshPresets(const char**& names, int& count);
    static int getOutputDevicesNames(const char**& names, int& count);
    static int getOutputDeviceAPIs(const char* outputName, const char**& apis, int& count);
    static int getOutputDeviceInfo(const char* outputName, const char* apiName, int& maxChannels,
                                   float& defaultLowLatency, float& defaultHighLatency);
    static int getSupportedStandardSampleRates(const char* outputName, const char* apiName, uint32_t*& rates,
                                               int& count);
    static int getLoopbackDevicesNames(const char**& names, int& count);

    // Recognises the names of the maker's own audio devices.
    static const std::regex m_dev_name_rx;

private:
    // What both audio-to-haptics connections do first: refuse unless
    // disconnected, find the capture device, select the audio-to-haptics
    // back-end and give it the device. closeFirst ends PortAudio before the
    // device is set rather than after.
    int prepareAsh(const char* loopbackDevice, bool closeFirst);

    KorvaneSDK* m_sdk;
};
