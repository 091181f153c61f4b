/*
 * Implements the SDK object behind one instance. Most commands are logged, then forwarded to the
 * current back-end handler, with argument checks and boost conversions done here first. The
 * injected factory builds every handler, and each one gets the same serialized context. Scans and
 * connections first pass through selectBackend, which swaps the handler only while disconnected
 * and never from inside the connection callback. The application's callback is stored under a lock
 * and reached through relayConnection, which marks the running thread so that re-entrant
 * replacement can be detected.
 */
#include "api/KorvaneSDK.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/Logger.h"
#include "core/RefusalScope.h"
#include "core/SerialNumber.h"
#include "handlers/PatternChecker.h"
#include "quenra-core/src/korvane_capsule_positions.h"

namespace {

constexpr const char* kTag = "Korvane";

Logger command()
{
    return Logger(eLogInfo, kTag);
}

// Converts the callback to an object pointer so that it is logged as an address.
const void* asPointer(kvn_connection_callback_t callback)
{
    return reinterpret_cast<const void*>(callback);
}

// The instance whose connection callback this thread is running.
thread_local const KorvaneSDK* t_inCallback = nullptr;

} // namespace

KorvaneSDK::KorvaneSDK(const char* logFilePath, BackendFactory factory)
    : m_factory(std::move(factory))
{
    Logger::setMaxLevel(eLogInfo);
    const bool noPath = logFilePath == nullptr || *logFilePath == '\0';
    Logger::makeLogger(noPath ? kDefaultLogPath : logFilePath);
    // The context must exist before the first handler, because the factory hands each handler a
    // pointer to it.
    m_context = std::make_unique<SerializedContext>();
    m_handler = m_factory(IHandler::eHandlerStreaming, m_context.get());
    // Every forwarded call dereferences m_handler, so construction fails rather than leave it
    // null.
    if (!m_handler)
        throw std::runtime_error("no streaming back-end could be created");
}

KorvaneSDK::~KorvaneSDK()
{
    // The handler's threads read the context: release the handler first.
    m_handler.reset();
    // Reverse declaration order would also free the handler first, since m_context is declared
    // first. The explicit resets keep this order even if the declarations move.
    m_context.reset();
}

// The commands back-end is wanted when m_legacy is set, and the streaming one otherwise. A handler
// that is not disconnected is never replaced from here.
int KorvaneSDK::selectBackend()
{
    if (m_handler->connectionStatus() != eDisconnected) {
        Logger(eLogWarn, kTag) << "A device is already connected.";
        return eAlreadyConnected;
    }
    const int wanted = m_legacy ? IHandler::eHandlerCommands : IHandler::eHandlerStreaming;
    if (m_handler->getHandlerType() != wanted)
        return replaceHandler(wanted);
    return eNoError;
}

int KorvaneSDK::replaceHandler(int type)
{
    // Checked before anything is built, so a refused call leaves the current handler untouched.
    if (inConnectionCallback()) {
        Logger(eLogErr, kTag) << "Cannot change back-end from the connection callback.";
        return eProcessRunning;
    }
    auto replacement = m_factory(type, m_context.get());
    if (!replacement)
        throw std::runtime_error("back-end could not be created");
    // The new back-end exists before the old one is released.
    std::swap(m_handler, replacement);
    // The old handler is destroyed only after m_handler points at the new one, so m_handler is not
    // null even during that teardown.
    replacement.reset();
    return eNoError;
}

// True only on the thread that relayConnection marked for this instance. Callbacks of other
// instances leave it false.
bool KorvaneSDK::inConnectionCallback() const
{
    return t_inCallback == this;
}

void KorvaneSDK::relayConnection(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber, void* self)
{
    auto* sdk = static_cast<KorvaneSDK*>(self);
    kvn_connection_callback_t callback;
    void* userData;
    {
        // Copied under the lock and called outside it. The callback may therefore call
        // setConnectionCallback without deadlocking on the non-recursive mutex.
        std::lock_guard lock(sdk->m_callbackLock);
        callback = sdk->m_callback;
        userData = sdk->m_userData;
    }
    if (callback == nullptr)
        return;
    // Saves the previous mark and restores it on exit, even if the callback throws. A relay nested
    // inside another instance's callback leaves the outer mark intact.
    struct Mark {
        const KorvaneSDK* outer;
        explicit Mark(const KorvaneSDK* sdk) : outer(std::exchange(t_inCallback, sdk)) {}
        ~Mark() { t_inCallback = outer; }
    } mark(sdk);
    callback(state, error, serialNumber, userData);
}

int KorvaneSDK::scanDevices(kvn_output_t output)
{
    command() << "Command: scanDevices(" << output << ")";
    if (int refused = selectBackend(); refused != eNoError)
        return refused;
    return m_handler->scanDevices(output);
}

int KorvaneSDK::scanStatus()
{
    return m_handler->scanStatus();
}

kvn_device_info_t* KorvaneSDK::getFirstScannedDevice()
{
    command() << "Command: getFirstScannedDevice()";
    return m_handler->getFirstScannedDevice();
}

int KorvaneSDK::connect(kvn_output_t output, uint32_t serialNumber)
{
    command() << "Command: connect(" << output << ", " << serialNumber << ")";
    if (int refused = selectBackend(); refused != eNoError)
        return refused;
    return m_handler->connectDevice(output, serialNumber);
}

int KorvaneSDK::disconnect()
{
    command() << "Command: disconnectDevice()";
    return m_handler->disconnectDevice();
}

kvn_connection_state_t KorvaneSDK::connectionStatus()
{
    return m_handler->connectionStatus();
}

int KorvaneSDK::setConnectionCallback(kvn_connection_callback_t callback, void* userData)
{
    command() << "Command: setConnectionCallback (" << asPointer(callback) << ")";
    {
        // Set under the lock that relayConnection reads with, so the relay never pairs a callback
        // with another callback's user data.
        std::lock_guard lock(m_callbackLock);
        m_callback = callback;
        m_userData = userData;
    }
    // The handlers call the relay, which knows which instance it serves.
    const kvn_connection_callback_t relay = callback ? &KorvaneSDK::relayConnection : nullptr;
    // Stored in the shared context as well as given to the current handler. In both places the
    // user data is this instance, which the relay casts back.
    m_context->storeCallbackPtrs(relay, this);
    return m_handler->setConnectionCallback(relay, this);
}

std::string KorvaneSDK::getSDKVersion()
{
    command() << "Command: getSDKVersion()";
    return IHandler::getSDKVersion();
}

uint32_t KorvaneSDK::getKorvaneSerialNumber()
{
    command() << "Command: getKorvaneSerialNumber()";
    return m_handler->getKorvaneSerialNumber();
}

std::string KorvaneSDK::getKorvaneSerialNumberAsString()
{
    command() << "Command: getKorvaneSerialNumberAsString()";
    return m_handler->getKorvaneSerialNumberAsString();
}

std::string KorvaneSDK::getKorvaneVersion()
{
    command() << "Command: getKorvaneVersion()";
    return m_handler->getKorvaneVersion();
}

kvn_device_type_t KorvaneSDK::getKorvaneType()
{
    command() << "Command: getKorvaneType()";
    return m_handler->getKorvaneType();
}

int KorvaneSDK::boostToPercent(int boost)
{
    // Beyond a boost of 100 the percent would exceed what an effect can take
    // (and, far beyond, what an int holds): it stays at 100 either way.
    constexpr float kLargest = 100.0f;
    // Computes 10^(boost/50), truncated: 50 gives 10, 100 gives 100, and 25 gives 3 (from 3.16).
    // Since 1 gives 1, no positive boost rounds down to 0.
    if (boost > 0)
        return static_cast<int>(std::min(std::pow(10.0f, static_cast<float>(boost) * 0.02f), kLargest));
    if (boost < 0)
        return -static_cast<int>(std::min(std::pow(10.0f, static_cast<float>(boost) * -0.02f), kLargest));
    // Zero maps to 0 rather than the curve's 10^0 = 1, so a boost of 0 is the only input giving a
    // percent of 0.
    return 0;
}

int KorvaneSDK::percentToBoost(int percent)
{
    // The inverse curve is 50·log10(percent), truncated toward zero. 10 gives 50 and 100 gives
    // 100, but 3 gives 23, so a boost of 25 set earlier reads back as 23.
    if (percent > 0)
        return static_cast<int>(50.0 * std::log10(static_cast<double>(percent)));
    if (percent < 0)
        return -static_cast<int>(50.0 * std::log10(-static_cast<double>(percent)));
    return 0;
}

int KorvaneSDK::getGlobalIntensityBoost()
{
    command() << "Command: getGlobalIntensityBoost()";
    // The handler keeps only the percent. The boost is recomputed from it and can differ from the
    // last boost set.
    return percentToBoost(m_handler->getGlobalSpatialOffsetPercent());
}

int KorvaneSDK::setGlobalIntensityBoost(int boost)
{
    command() << "Command: setGlobalIntensityBoost(boost: " << boost << ")";
    // Out-of-range boosts are not refused here; boostToPercent caps the percent's magnitude at
    // 100.
    return m_handler->setGlobalSpatialOffsetPercent(boostToPercent(boost));
}

int KorvaneSDK::loadPatternFromJSON(const char* json)
{
    // The whole document is logged, with null shown as empty, before the null check refuses it.
    command() << "Command: loadPatternFromJSON ## " << (json ? json : "");
    if (json == nullptr) {
        Logger(eLogWarn, kTag) << "Invalid parameter: the JSON text is null.";
        return eInvalidParam;
    }
    const int patternId = m_handler->loadPatternFromJSON(json);
    // A non-negative id means the handler accepted the document, which is then kept in the context
    // under that id. A refusal runs the checker instead, to note why.
    if (patternId >= 0)
        m_context->addToMap(patternId, json);
    else
        notePatternProblems(json);
    return patternId;
}

int KorvaneSDK::unloadPattern(int patternId)
{
    command() << "Command: unloadPattern(ID: " << patternId << ")";
    const int result = m_handler->unloadPattern(patternId);
    // The context entry is dropped only when the handler accepted the unload, which keeps the two
    // in step.
    if (result >= 0)
        m_context->removeFromMap(patternId);
    return result;
}

int KorvaneSDK::getPatternIntensityBoost(int patternId)
{
    command() << "Command: getPatternBoost(ID: " << patternId << ")";
    return m_handler->getPatternSpatialOffsetPercent(patternId);
}

int KorvaneSDK::setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow, int maxAccumulation)
{
    command() << "Command: setAccumulation(mainID: " << mainId << ", fallbackID: " << fallbackId
              << ", timeWin: " << timeWindow << ", maxAcc: " << maxAccumulation << ")";
    return m_handler->setAccumulationWindowToPattern(mainId, fallbackId, timeWindow, maxAccumulation);
}

int KorvaneSDK::eraseAccumulationWindowToPattern(int mainId)
{
    command() << "Command: eraseAccumulationWindow(ID: " << mainId << ")";
    return m_handler->eraseAccumulationWindowToPattern(mainId);
}

std::string KorvaneSDK::playPropertiesProblem(const kvn_effect_properties_t& p)
{
    // NaN would pass every bound below and poison the rendering (sample
    // counts, gains), and an infinity means nothing in any field (an effect
    // that never starts, or weights that are NaN): both are refused.
    const std::pair<const char*, float> numbers[] = {
        {"volume", p.volume},          {"speed", p.speed},     {"repeatDelay", p.repeatDelay},
        {"playAtTime", p.playAtTime},  {"maxDuration", p.maxDuration}, {"height", p.height},
        {"heading", p.heading},        {"tilting", p.tilting}};
    for (const auto& [name, value] : numbers)
        if (!std::isfinite(value))
            return fmt::format("{} must be a finite number, not {}", name, value);
    // All bounds are inclusive: priority 1 and 10, speed 0.01 and 100, volume 0 and 250 all pass.
    if (p.priority < 1 || p.priority > 10)
        return fmt::format("priority {} is out of 1..10", p.priority);
    if (p.speed > 100.0f || p.speed < 0.01f)
        return fmt::format("speed {:g} is out of 0.01..100", p.speed);
    if (p.volume > 250.0f || p.volume < 0.0f)
        return fmt::format("volume {:g} is out of 0..250", p.volume);
    const float boost = static_cast<float>(p.effectBoost);
    // effectBoost is bounded only when the effect overrides the pattern's own boost.
    if (p.overridePatternBoost && (boost < -100.0f || boost > 100.0f))
        return fmt::format("effectBoost {} is out of -100..100 with overridePatternBoost", p.effectBoost);
    // The first failing check wins, so at most one problem is reported.
    return {};
}

int KorvaneSDK::playEffect(int patternId, kvn_effect_properties_t p)
{
    // Every play is logged; built without a stream, as plays come often.
    if (Logger::enabled(eLogInfo)) {
        fmt::memory_buffer line;
        fmt::format_to(std::back_inserter(line),
                       "Command: playEffect(ID: {}, pr : {}, vol: {:g}, spd: {:g}, rpc: {}, rpd: {:g}, pat: {:g}, "
                       "md: {:g}, boost: {}, override: {:d}, height: {:g}, head: {:g}, tilt: {:g}, frInv: {:d}, "
                       "upInv: {:d}, riInv: {:d}, frAdd: {:d}, upAdd: {:d}, riAdd: {:d})",
                       patternId, p.priority, p.volume, p.speed, p.repeatCount, p.repeatDelay, p.playAtTime,
                       p.maxDuration, p.effectBoost, p.overridePatternBoost, p.height, p.heading, p.tilting,
                       p.frontBackInversion, p.upDownInversion, p.rightLeftInversion, p.frontBackAddition,
                       p.upDownAddition, p.rightLeftAddition);
        // fmt's memory buffer has no terminator of its own, and deliver receives only a bare
        // pointer.
        line.push_back('\0');
        Logger::deliver(eLogInfo, kTag, line.data());
    }
    // Checked after logging, so refused plays still appear in the log with their values.
    if (const std::string problem = playPropertiesProblem(p); !problem.empty()) {
        Logger(eLogInfo, kTag) << "Invalid parameter: one of the parameter is out of bound.";
        // The precise reason goes to RefusalScope, while the log line stays generic.
        RefusalScope::note(problem);
        return eInvalidParam;
    }
    return m_handler->playEffect(patternId, p);
}

int KorvaneSDK::stopEffect(int effectId, float fadeTime)
{
    command() << "Command: stopEffect(ID: " << effectId << ", fadeTime: " << fadeTime << ")";
    return m_handler->stopEffect(effectId, fadeTime);
}

int KorvaneSDK::effectState(int effectId)
{
    return m_handler->effectState(effectId);
}

int KorvaneSDK::pauseAll()
{
    command() << "Command: pauseAll()";
    return m_handler->pauseAll();
}

int KorvaneSDK::resumeAll()
{
    command() << "Command: resumeAll()";
    return m_handler->resumeAll();
}

int KorvaneSDK::stopAll()
{
    command() << "Command: stopAll()";
    return m_handler->stopAll();
}

int KorvaneSDK::setLogCallback(kvn_log_callback_t callback)
{
    return Logger::setLogCallback(callback);
}

std::string KorvaneSDK::serialNumberToString(uint32_t serialNumber)
{
    return serialNumberText(serialNumber, 4);
}

void KorvaneSDK::notePatternProblems(const char* json)
{
    // The checker that korvane validate uses says where the document goes
    // wrong; the engine's own reasons stay in the log.
    const PatternChecker checker(qnc::capsule::kActuatorCount);
    const PatternChecker::Report report = checker.check(json);
    // A syntax error yields a single note giving the line and column where parsing failed.
    if (report.syntaxError) {
        const JsonSyntaxError& error = *report.syntaxError;
        RefusalScope::note("line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " +
                           error.reason);
        return;
    }
    // Otherwise each error-severity problem gets its own note, prefixed by its document path when
    // it has one. Other severities are skipped.
    for (const auto& problem : report.problems) {
        if (problem.severity != PatternChecker::Severity::Error)
            continue;
        RefusalScope::note(problem.path.empty() ? problem.message : problem.path + ": " + problem.message);
    }
}

void KorvaneSDK::keepRefusalReason(std::string reason)
{
    m_context->keepRefusalReason(std::move(reason));
}

std::string KorvaneSDK::lastRefusalReason() const
{
    return m_context->lastRefusalReason();
}
