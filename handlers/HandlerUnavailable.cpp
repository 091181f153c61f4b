/*
 * Answers every call for a back-end that is missing from the build. Pattern and effect operations
 * log a refusal naming the missing back-end and return its code. Scans and connections go through
 * the base's state machine and end as failures. A connection attempt ends on the worker thread
 * through the callback, so the application sees it end the way a failed real connection ends.
 */
#include "handlers/HandlerUnavailable.h"

#include "core/Logger.h"

namespace {

// Gives the back-end name used in refusal log lines; a value outside the three known types falls
// through to "unknown".
const char* backEndName(IHandler::HandlerType type)
{
    switch (type) {
    case IHandler::eHandlerCommands: return "legacy command";
    case IHandler::eHandlerStreaming: return "streaming";
    case IHandler::eHandlerASH: return "audio-to-haptics";
    }
    return "unknown";
}

} // namespace

HandlerUnavailable::HandlerUnavailable(HandlerType type, SerializedContext* context)
    : IHandler(context), m_type(type)
{
}

HandlerUnavailable::~HandlerUnavailable()
{
    // Joins any pending connection-failure routine while this object is still whole, since that
    // routine calls triggerCallback on it.
    shutdownWorker();
}

// Logs at error level and returns code unchanged, so each p_ operation can refuse in a single
// return statement.
int HandlerUnavailable::refuse(const char* operation, int code) const
{
    Logger(eLogErr, "Handler") << "The " << backEndName(m_type)
                               << " back-end is not part of this build: " << operation << " refused.";
    return code;
}

int HandlerUnavailable::p_scanDevices(kvn_output_t)
{
    // The base set the scanning flag before calling here, and it must be cleared, or every later
    // scan and connection would be refused as already running.
    endScanning();
    return refuse("scanDevices", eOutputNotSupported);
}

int HandlerUnavailable::p_connectDevice(kvn_output_t, uint32_t serialNumber)
{
    // The base has already set the state to connecting, so 0 is returned and the failure arrives
    // through the callback. triggerCallback then sets the state to disconnected; without that,
    // every later connect would stay refused.
    refuse("connectDevice", eOutputNotSupported);
    // A connection ends like any failed attempt: on the worker thread, through the callback.
    startWorker([this, serialNumber] { triggerCallback(eDisconnected, eOutputNotSupported, serialNumber); });
    return 0;
}

int HandlerUnavailable::p_disconnectDevice()
{
    // Never connected, so the base refuses before reaching here.
    setConnectionState(eDisconnected);
    return eNoDeviceConnected;
}

int HandlerUnavailable::p_setGlobalSpatialOffsetPercent(int)
{
    return refuse("setGlobalIntensityBoost", eOther);
}

int HandlerUnavailable::p_loadPatternFromJSON(const std::string&)
{
    return refuse("loadPatternFromJSON", eOther);
}

int HandlerUnavailable::p_unloadPattern(int)
{
    return refuse("unloadPattern", eOther);
}

int HandlerUnavailable::p_getPatternSpatialOffsetPercent(int)
{
    refuse("getPatternIntensityBoost", eOther);
    // The refusal is logged, but the query still answers 0, as the global offset query does.
    return 0;
}

int HandlerUnavailable::p_setAccumulationWindowToPattern(int, int, float, int)
{
    return refuse("setAccumulationWindowToPattern", eOther);
}

int HandlerUnavailable::p_eraseAccumulationWindowToPattern(int)
{
    return refuse("eraseAccumulationWindowToPattern", eOther);
}

int HandlerUnavailable::p_playEffect(int, kvn_effect_properties_t&)
{
    return refuse("playEffect", eOther);
}

int HandlerUnavailable::p_stopEffect(int, float)
{
    return refuse("stopEffect", eOther);
}

int HandlerUnavailable::p_effectState(int)
{
    // No log line here: a state query gets an answer rather than a refusal.
    return eEffectNotPlaying; // nothing can be playing
}

int HandlerUnavailable::p_pauseAll()
{
    return refuse("pauseAll", eOther);
}

int HandlerUnavailable::p_resumeAll()
{
    return refuse("resumeAll", eOther);
}

int HandlerUnavailable::p_stopAll()
{
    return refuse("stopAll", eOther);
}
