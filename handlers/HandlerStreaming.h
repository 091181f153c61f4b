#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "handlers/IHandler.h"
#include "handlers/UniCore.h"

class IStream;

// The default back-end: renders every effect on the host with the engine
// and streams the samples to the vest (or to a sound card). It adds
// accumulation windows, the conversion of the public play properties, and
// the worker routines that scan, connect, stream and disconnect.
class HandlerStreaming : public IHandler {
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr std::size_t kBufferSize = 512;

    explicit HandlerStreaming(SerializedContext* context);
    ~HandlerStreaming() override;

    kvn_device_info_t* getFirstScannedDevice() override;
    HandlerType getHandlerType() const override { return eHandlerStreaming; }
    void loadSerializedContext() override;

    int connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings);
    // volume in percent.
    void setEffectVolume(int effectId, float volume);
    void setEffectSpeed(int effectId, float speed);

protected:
    int p_connectDevice(kvn_output_t output, uint32_t serialNumber) override;
    int p_scanDevices(kvn_output_t output) override;
    int p_disconnectDevice() override;
    uint32_t p_getKorvaneSerialNumber() override;
    std::string p_getKorvaneVersion() override;
    kvn_device_type_t p_getKorvaneType() override;
    int p_getGlobalSpatialOffsetPercent() override;
    int p_setGlobalSpatialOffsetPercent(int percent) override;
    int p_loadPatternFromJSON(const std::string& json) override;
    int p_unloadPattern(int patternId) override;
    int p_getPatternSpatialOffsetPercent(int patternId) override;
    int p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow, int maxAccumulation) override;
    int p_eraseAccumulationWindowToPattern(int mainId) override;
    int p_playEffect(int patternId, kvn_effect_properties_t& properties) override;
    int p_stopEffect(int effectId, float fadeTime) override;
    int p_effectState(int effectId) override;
    int p_pauseAll() override;
    int p_resumeAll() override;
    int p_stopAll() override;

    // The clock of the accumulation windows; tests may move it.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

private:
    struct AccumulationWindow {
        std::chrono::steady_clock::time_point windowStart{}; // the clock's epoch until the first play
        float timeWindow = 0.0f;                              // seconds
        int accumulationCount = 0;
        int maxAccumulation = 0; // 0 or less: no limit
        int fallbackPatternId = -1;
    };

    void scanningProcess(kvn_output_t output);
    void streamingProcess(uint32_t serialNumber);
    void audioStreamProcess(kvn_audio_preset_t preset, kvn_audio_settings_t settings);
    // The effect to start for a play of patternId (under the lock).
    int processAccumulation(int patternId);

    std::shared_ptr<IStream> stream();
    void setStream(std::shared_ptr<IStream> stream);

    UniCore m_core;
    // The current stream, shared with the worker routine; replaced only at
    // the start of a routine. Its own lock: the handler lock is taken inside
    // the stream's operations.
    std::mutex m_streamSlot;
    std::shared_ptr<IStream> m_stream;
    std::map<int, AccumulationWindow> m_windows;
    kvn_output_t m_output = eAutodetect;
    std::string m_audioDeviceName;
    std::string m_audioApiName;
};
