#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <KorvaneSDK.h>
#include "api/ExperimentalKorvaneSDK.h"
#include "api/HandlerFactory.h"
#include "handlers/IHandler.h"
#include "handlers/SerializedContext.h"

// The object behind one instance id. Logs every command, checks the play
// properties, converts intensity boosts, keeps loaded patterns and the
// connection callback in the serialized context, and picks the back-end that
// serves the next scan or connection. Everything else goes to the handler.
class KorvaneSDK {
public:
    using BackendFactory = std::function<std::unique_ptr<IHandler>(int type, SerializedContext*)>;

    static constexpr const char* kDefaultLogPath = "KorvaneLogs/KorvaneSDK.log";

    // An empty or null path selects kDefaultLogPath. The factory builds the
    // back-ends; tests give their own.
    explicit KorvaneSDK(const char* logFilePath, BackendFactory factory = &HandlerFactory::make);
    ~KorvaneSDK();

    KorvaneSDK(const KorvaneSDK&) = delete;
    KorvaneSDK& operator=(const KorvaneSDK&) = delete;

    ExperimentalKorvaneSDK ExperimentalAPI() { return ExperimentalKorvaneSDK(this); }

    int scanDevices(kvn_output_t output);
    int scanStatus();
    kvn_device_info_t* getFirstScannedDevice();
    int connect(kvn_output_t output, uint32_t serialNumber);
    int disconnect();
    kvn_connection_state_t connectionStatus();
    int setConnectionCallback(kvn_connection_callback_t callback, void* userData);

    static std::string getSDKVersion();
    uint32_t getKorvaneSerialNumber();
    std::string getKorvaneSerialNumberAsString();
    std::string getKorvaneVersion();
    kvn_device_type_t getKorvaneType();

    int getGlobalIntensityBoost();
    int setGlobalIntensityBoost(int boost);

    // A null text is refused with eInvalidParam.
    int loadPatternFromJSON(const char* json);
    int unloadPattern(int patternId);
    int getPatternIntensityBoost(int patternId);
    int setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow, int maxAccumulation);
    int eraseAccumulationWindowToPattern(int mainId);

    int playEffect(int patternId, kvn_effect_properties_t properties);
    int stopEffect(int effectId, float fadeTime);
    int effectState(int effectId);
    int pauseAll();
    int resumeAll();
    int stopAll();

    static int setLogCallback(kvn_log_callback_t callback);

    // Why the instance last refused a call, a scan or a connection; empty
    // when it gave no more than the code.
    void keepRefusalReason(std::string reason);
    std::string lastRefusalReason() const;
    static std::string serialNumberToString(uint32_t serialNumber);

    // Public boost (-100..100, logarithmic) to the handler's percent and back.
    static int boostToPercent(int boost);
    static int percentToBoost(int percent);
    // What is wrong with a play's properties (a bound, a float that is not
    // finite), empty when nothing is.
    static std::string playPropertiesProblem(const kvn_effect_properties_t& properties);

    IHandler& handler() { return *m_handler; }

    // True while this thread runs this instance's connection callback. The
    // callback runs on a thread of the back-end: replacing the back-end or
    // freeing the instance from there would join the thread it runs on.
    bool inConnectionCallback() const;

private:
    friend class ExperimentalKorvaneSDK;

    // Notes, for the refusal's reason, where a refused pattern document goes wrong.
    static void notePatternProblems(const char* json);

    // eNoError, or eAlreadyConnected when the handler is not disconnected.
    // Replaces the handler when the wanted back-end differs.
    int selectBackend();
    // Replaces the handler; refused with eProcessRunning from the connection
    // callback.
    int replaceHandler(int type);
    // Calls the application's callback, marking the thread as inside it.
    static void relayConnection(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber,
                                void* self);

    // The context is declared first so that it outlives every handler.
    std::unique_ptr<SerializedContext> m_context;
    BackendFactory m_factory;
    std::unique_ptr<IHandler> m_handler;
    bool m_legacy = false;

    // The application's callback; the handlers call relayConnection.
    std::mutex m_callbackLock;
    kvn_connection_callback_t m_callback = nullptr;
    void* m_userData = nullptr;
};
