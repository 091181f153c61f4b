#pragma once

#include "handlers/IHandler.h"

// Stands in for a back-end that is not part of this build. It keeps the
// state machine and the callback of the base, and refuses every operation
// that needs the real back-end, with a log line that says so: scans and
// connections fail with eOutputNotSupported, pattern and effect calls with
// eOther. Queries about the vest answer "no device connected".
class HandlerUnavailable final : public IHandler {
public:
    HandlerUnavailable(HandlerType type, SerializedContext* context);
    ~HandlerUnavailable() override;

    kvn_device_info_t* getFirstScannedDevice() override { return nullptr; }
    HandlerType getHandlerType() const override { return m_type; }
    void loadSerializedContext() override {}

protected:
    int p_connectDevice(kvn_output_t output, uint32_t serialNumber) override;
    int p_scanDevices(kvn_output_t output) override;
    int p_disconnectDevice() override;
    uint32_t p_getKorvaneSerialNumber() override { return 0xFFFFFFFF; }
    std::string p_getKorvaneVersion() override { return "noDeviceConnected"; }
    kvn_device_type_t p_getKorvaneType() override { return eDeviceTypeUnknown; }
    int p_getGlobalSpatialOffsetPercent() override { return 0; }
    int p_setGlobalSpatialOffsetPercent(int percent) override;
    int p_loadPatternFromJSON(const std::string& json) override;
    int p_unloadPattern(int patternId) override;
    int p_getPatternSpatialOffsetPercent(int patternId) override;
    int p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow,
                                         int maxAccumulation) override;
    int p_eraseAccumulationWindowToPattern(int mainId) override;
    int p_playEffect(int patternId, kvn_effect_properties_t& properties) override;
    int p_stopEffect(int effectId, float fadeTime) override;
    int p_effectState(int effectId) override;
    int p_pauseAll() override;
    int p_resumeAll() override;
    int p_stopAll() override;

private:
    int refuse(const char* operation, int code) const;

    HandlerType m_type;
};
