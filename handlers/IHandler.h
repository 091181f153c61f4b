#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <KorvaneSDK.h>

class SerializedContext;

// Base of every back-end. It owns what they share: the connection state
// machine and its refusals, the scanning flag, the connection callback and
// the worker thread slot, all guarded by one lock. Each public operation
// checks the state, then calls the back-end's p_ operation.
class IHandler {
public:
    enum HandlerType : int {
        eHandlerCommands = 0,  // legacy: the vest firmware plays commands
        eHandlerStreaming = 1, // host rendering streamed to the vest or a sound card
        eHandlerASH = 2,       // captured audio turned into haptics
    };

    static std::string getSDKVersion();

    explicit IHandler(SerializedContext* context);
    virtual ~IHandler();

    IHandler(const IHandler&) = delete;
    IHandler& operator=(const IHandler&) = delete;

    virtual kvn_device_info_t* getFirstScannedDevice() = 0;
    virtual HandlerType getHandlerType() const = 0;
    // Reloads the context's patterns into the back-end under their ids.
    virtual void loadSerializedContext() = 0;

    int scanStatus();
    kvn_connection_state_t connectionStatus();
    int setConnectionCallback(kvn_connection_callback_t callback, void* userData);

    int scanDevices(kvn_output_t output);
    int connectDevice(kvn_output_t output, uint32_t serialNumber);
    int disconnectDevice();

    uint32_t getKorvaneSerialNumber() { return p_getKorvaneSerialNumber(); }
    // "noDeviceConnected", or the serial number with five digits for the low 16 bits.
    std::string getKorvaneSerialNumberAsString();
    std::string getKorvaneVersion() { return p_getKorvaneVersion(); }
    kvn_device_type_t getKorvaneType() { return p_getKorvaneType(); }
    int getGlobalSpatialOffsetPercent() { return p_getGlobalSpatialOffsetPercent(); }
    int setGlobalSpatialOffsetPercent(int percent) { return p_setGlobalSpatialOffsetPercent(percent); }
    int loadPatternFromJSON(const std::string& json) { return p_loadPatternFromJSON(json); }
    int unloadPattern(int patternId) { return p_unloadPattern(patternId); }
    int getPatternSpatialOffsetPercent(int patternId) { return p_getPatternSpatialOffsetPercent(patternId); }
    int setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow, int maxAccumulation)
    {
        return p_setAccumulationWindowToPattern(mainId, fallbackId, timeWindow, maxAccumulation);
    }
    int eraseAccumulationWindowToPattern(int mainId) { return p_eraseAccumulationWindowToPattern(mainId); }
    int playEffect(int patternId, kvn_effect_properties_t& properties) { return p_playEffect(patternId, properties); }
    int stopEffect(int effectId, float fadeTime) { return p_stopEffect(effectId, fadeTime); }
    int effectState(int effectId) { return p_effectState(effectId); }
    int pauseAll() { return p_pauseAll(); }
    int resumeAll() { return p_resumeAll(); }
    int stopAll() { return p_stopAll(); }

    // Ends a connection or disconnection routine: sets the state, then calls
    // the application's callback outside the lock. Back-ends call it from
    // their worker thread. True when the application had set a callback.
    bool triggerCallback(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber);

protected:
    virtual int p_connectDevice(kvn_output_t output, uint32_t serialNumber) = 0;
    virtual int p_scanDevices(kvn_output_t output) = 0;
    virtual int p_disconnectDevice() = 0;
    virtual uint32_t p_getKorvaneSerialNumber() = 0;
    virtual std::string p_getKorvaneVersion() = 0;
    virtual kvn_device_type_t p_getKorvaneType() = 0;
    virtual int p_getGlobalSpatialOffsetPercent() = 0;
    virtual int p_setGlobalSpatialOffsetPercent(int percent) = 0;
    virtual int p_loadPatternFromJSON(const std::string& json) = 0;
    virtual int p_unloadPattern(int patternId) = 0;
    virtual int p_getPatternSpatialOffsetPercent(int patternId) = 0;
    virtual int p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow,
                                                 int maxAccumulation) = 0;
    virtual int p_eraseAccumulationWindowToPattern(int mainId) = 0;
    virtual int p_playEffect(int patternId, kvn_effect_properties_t& properties) = 0;
    virtual int p_stopEffect(int effectId, float fadeTime) = 0;
    virtual int p_effectState(int effectId) = 0;
    virtual int p_pauseAll() = 0;
    virtual int p_resumeAll() = 0;
    virtual int p_stopAll() = 0;

    // The decision to start a connection, taken under the lock: 0 with the
    // state set to connecting, or the refusal's code after logging it under
    // tag (a scan running, a connection or disconnection ongoing, a device
    // already connected, or a call from the connection callback).
    int beginConnection(const char* tag);
    // Joins the previous routine, then runs this one on the worker thread.
    void startWorker(std::function<void()> routine);
    // Joins the worker thread if one was started; true if one was joined.
    bool joinWorker();
    // For destructors: state 2, join the worker, state -1.
    void shutdownWorker();
    // A scanning routine calls this when it ends, with the number of vests it
    // found: a scan that found none keeps the reasons its links gave.
    void endScanning(std::size_t found);
    void setConnectionState(kvn_connection_state_t state);

    SerializedContext* m_context;
    // Guards the state, the scanning flag and the callback; back-ends also
    // serialise their engine and stream calls with it.
    std::mutex m_lock;

private:
    bool onWorkerThread() const;

    kvn_connection_callback_t m_callback = nullptr;
    void* m_userData = nullptr;
    std::thread m_worker;
    // The running routine's thread, set by the routine itself (reading
    // m_worker from the routine would race with its assignment) and cleared
    // when it ends, so a later thread reusing the id is not mistaken for it.
    std::atomic<std::thread::id> m_workerId{};
    kvn_connection_state_t m_state = eDisconnected;
    bool m_scanning = false;
};
