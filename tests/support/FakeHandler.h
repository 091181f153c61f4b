#pragma once

#include <set>
#include <string>
#include <vector>

#include "handlers/IHandler.h"

// A scriptable back-end for testing the handler base and the facade. Scans
// and connections stay in progress until the test ends them; the engine
// calls are answered from a small in-memory model.
class FakeHandler : public IHandler {
public:
    FakeHandler(HandlerType type, SerializedContext* context) : IHandler(context), m_type(type) {}
    // The worker is shut down here, before the fields it may touch are destroyed.
    ~FakeHandler() override { shutdownWorker(); }

    kvn_device_info_t* getFirstScannedDevice() override { return nullptr; }
    HandlerType getHandlerType() const override { return m_type; }
    void loadSerializedContext() override {}

    // Test controls.
    void finishScan(std::size_t found = 0) { endScanning(found); }
    // Runs the routine on the worker thread and waits for it.
    void runOnWorker(std::function<void()> routine);
    using IHandler::setConnectionState;
    // The context the base was built with, so a test can check what the handler was given.
    SerializedContext* context() const { return m_context; }

    // Every recorded call in order, such as "connect:7", "scan:1", "play" or "stopAll".
    std::vector<std::string> calls;
    int storedPercent = 0;
    // When set, every load fails with eCoreInvalidKvx.
    bool failLoads = false;
    std::set<int> loadedPatterns;
    int nextPatternId = 0;
    // The properties of the latest play, for checking what the base passed on.
    kvn_effect_properties_t lastProperties{};
    // Reported as the vest's serial number; a test sets it before the base asks.
    uint32_t serialNumber = 0xFFFFFFFF;

protected:
    int p_connectDevice(kvn_output_t output, uint32_t serial) override;
    int p_scanDevices(kvn_output_t output) override;
    int p_disconnectDevice() override;
    uint32_t p_getKorvaneSerialNumber() override { return serialNumber; }
    std::string p_getKorvaneVersion() override { return "fake-1.0"; }
    kvn_device_type_t p_getKorvaneType() override { return eDeviceType0122FFFF; }
    int p_getGlobalSpatialOffsetPercent() override { return storedPercent; }
    int p_setGlobalSpatialOffsetPercent(int percent) override;
    int p_loadPatternFromJSON(const std::string& json) override;
    int p_unloadPattern(int patternId) override;
    int p_getPatternSpatialOffsetPercent(int patternId) override;
    int p_setAccumulationWindowToPattern(int, int, float, int) override { return record("setAccumulation"); }
    int p_eraseAccumulationWindowToPattern(int) override { return record("eraseAccumulation"); }
    int p_playEffect(int patternId, kvn_effect_properties_t& properties) override;
    int p_stopEffect(int, float) override { return record("stopEffect"); }
    // Every pattern is reported in the same state, 2.
    int p_effectState(int) override { return 2; }
    int p_pauseAll() override { return record("pauseAll"); }
    int p_resumeAll() override { return record("resumeAll"); }
    int p_stopAll() override { return record("stopAll"); }

private:
    int record(const std::string& call)
    {
        calls.push_back(call);
        return 0;
    }

    HandlerType m_type;
};
