#pragma once

#include "handlers/AshCore.h"
#include "handlers/SampleSourceHandler.h"

// The audio-to-haptics back-end: streams the haptic signal of the sound the
// computer plays (an AshCore) to the vest or a sound card, with the routines
// of the streaming back-end. Patterns and effects are inert here: their calls
// do nothing and return 0, or -1 for playing, stopping and effect state.
class HandlerASH : public SampleSourceHandler {
public:
    // The vest stream's rate once a device has connected.
    static constexpr double kDeviceSampleRate = 500.0;

    explicit HandlerASH(SerializedContext* context);
    ~HandlerASH() override;

    HandlerType getHandlerType() const override { return eHandlerASH; }
    // Patterns are never reloaded here.
    void loadSerializedContext() override {}

    // The capture device, volume and preset of the core, under the handler lock.
    void setLoopbackInterface(int index);
    int getLoopbackInterface();
    void setVolume(float volume);
    float getVolume();
    int setPreset(int preset);
    int getPreset();

protected:
    void onDeviceConnected() override;

    int p_getGlobalSpatialOffsetPercent() override { return 0; }
    int p_setGlobalSpatialOffsetPercent(int) override { return 0; }
    int p_loadPatternFromJSON(const std::string&) override { return 0; }
    int p_unloadPattern(int) override { return 0; }
    int p_getPatternSpatialOffsetPercent(int) override { return 0; }
    int p_setAccumulationWindowToPattern(int, int, float, int) override { return 0; }
    int p_eraseAccumulationWindowToPattern(int) override { return 0; }
    int p_playEffect(int, kvn_effect_properties_t&) override { return -1; }
    int p_stopEffect(int, float) override { return -1; }
    int p_effectState(int) override { return -1; }
    int p_pauseAll() override { return 0; }
    int p_resumeAll() override { return 0; }
    int p_stopAll() override { return 0; }

private:
    AshCore m_core;
};
