/**
 * \file KorvaneSDK.hpp
 * \brief The C++17 interface of libKorvaneSDK.so: RAII classes over the C
 *        interface of KorvaneSDK.h, header-only.
 *
 * korvane::Sdk owns an SDK instance, korvane::Pattern a loaded pattern,
 * korvane::Effect names one play of a pattern. Failures throw
 * korvane::Error, which carries the library's code, its text, the C
 * function and the reason the library gave (kvn_exp_getLastRefusalReason()).
 * Every call that can fail has a second form that takes a korvane::Error&
 * as its last parameter and reports the failure there instead of throwing,
 * for programs built without exceptions (Unreal Engine modules, by
 * default). Times are std::chrono durations; callbacks are std::function.
 *
 *     #include <KorvaneSDK.hpp>
 *     using namespace std::chrono_literals;
 *
 *     korvane::Sdk sdk;                                  // kvn_createSDKInstance
 *     sdk.connect(eWifi);                                // the first vest that answers
 *     sdk.waitConnected(10s);
 *     korvane::Pattern pattern = sdk.loadPatternFile("heartbeat.json");
 *     korvane::EffectProperties properties;              // kvn_defaultEffectProperties
 *     properties.volume = 80.0f;
 *     pattern.play(properties).wait(30s);
 *     // the destructors unload the pattern and free the instance
 *
 * Threads: the rules of KorvaneSDK.h apply. One application thread at a time
 * uses an Sdk together with its Patterns and Effects; the connection handler
 * runs on the instance's worker thread and the log handler on whichever
 * thread writes a line. From a handler, the calls that would wait for the
 * handler's own thread, or for a lock the library holds while it logs, fail
 * with eProcessRunning instead (see Sdk::onConnection() and
 * korvane::setLogHandler()).
 *
 * Without exceptions (no -fexceptions, or KORVANE_NO_EXCEPTIONS defined
 * before the include) the forms without korvane::Error& print the failure
 * on standard error and abort: use the forms with korvane::Error& there.
 */
#ifndef KORVANE_SDK_HPP
#define KORVANE_SDK_HPP

#include "KorvaneSDK.h"
#include "KorvaneSDKExperimental.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if !defined(KORVANE_NO_EXCEPTIONS) && !defined(__cpp_exceptions) && !defined(__EXCEPTIONS) && !defined(_CPPUNWIND)
/** Defined when the program is built without exceptions; may also be defined before the include. */
#define KORVANE_NO_EXCEPTIONS
#endif

/** The C++ interface of the Korvane SDK. */
namespace korvane {

/** A result code of the library (kvn_error_t): eNoError, or a negative failure. */
using ErrorCode = kvn_error_t;
/** The link a scan or connection uses (kvn_output_t): eAutodetect, eBluetooth, eUsb or eWifi. */
using Link = kvn_output_t;
/** The connection state of an instance (kvn_connection_state_t). */
using ConnectionState = kvn_connection_state_t;
/** Whether an effect plays (kvn_effect_state_t): eEffectPlaying or eEffectNotPlaying. */
using EffectState = kvn_effect_state_t;
/** The severity of a log line (kvn_log_level_t), eLogInfo to eLogCritical. */
using LogLevel = kvn_log_level_t;
/** A vest model (kvn_device_type_t). */
using DeviceType = kvn_device_type_t;

/** A time in seconds; any std::chrono duration converts to it (2s, 250ms, 0.5s). */
using Seconds = std::chrono::duration<double>;

/**
 * Receives the outcome of a connection: (eConnected, eNoError, serial number)
 * once it is made, (eDisconnected, why, serial number) once it fails or ends.
 * See kvn_connection_callback_t for the values.
 */
using ConnectionHandler = std::function<void(ConnectionState state, ErrorCode error, uint32_t serialNumber)>;

/**
 * Receives one line of the library's log: its severity, the part of the
 * library that wrote it ("Korvane", "QuenraCore", ...) and the text. Both
 * views are valid only during the call.
 */
using LogHandler = std::function<void(LogLevel level, std::string_view tag, std::string_view message)>;

/**
 * A failed call: the library's code, its text, the C function and why.
 *
 * Thrown by the calls without an Error& parameter; the calls with one store
 * it there. A default-constructed Error is "no error" and converts to false.
 * what() reads "FUNCTION: TEXT (CODE): DETAIL".
 */
class Error : public std::runtime_error {
public:
    /** No error: code() is eNoError. */
    Error() : std::runtime_error("no error") {}

    /**
     * A failure.
     *
     * \param code the result code, a negative kvn_error_t.
     * \param function the C function that failed or was refused, "kvn_playEffect".
     * \param detail why, beyond the code; "" when nothing more is known.
     */
    Error(ErrorCode code, std::string function, std::string detail = std::string())
        : std::runtime_error(compose(code, function, detail)), m_code(code), m_text(textOf(code)),
          m_function(std::move(function)), m_detail(std::move(detail))
    {
    }

    /** \returns the result code; eNoError for no error. */
    ErrorCode code() const noexcept { return m_code; }

    /** \returns the library's text for the code (kvn_getErrorText): "Invalid parameter". */
    const std::string& text() const noexcept { return m_text; }

    /** \returns the C function that failed or was refused; "" for no error. */
    const std::string& function() const noexcept { return m_function; }

    /**
     * \returns why, beyond the code: the reason the library gave for its
     *          refusal (kvn_exp_getLastRefusalReason(), read right after the
     *          failed call: a pattern's line and column, a vest with another
     *          serial number), or what this layer refused and why; "" when
     *          nothing more is known.
     */
    const std::string& detail() const noexcept { return m_detail; }

    /** \returns true for a failure, false for no error. */
    explicit operator bool() const noexcept { return m_code != eNoError; }

private:
    static std::string textOf(ErrorCode code)
    {
        const char* text = kvn_getErrorText(code);
        return text != nullptr ? text : "Unknown error";
    }

    static std::string compose(ErrorCode code, const std::string& function, const std::string& detail)
    {
        std::string message = function + ": " + textOf(code) + " (" + std::to_string(static_cast<int>(code)) + ")";
        return detail.empty() ? message : message + ": " + detail;
    }

    ErrorCode m_code = eNoError;
    std::string m_text = "No error";
    std::string m_function;
    std::string m_detail;
};

/** One vest found by a scan, copied out of the instance's list (kvn_device_info_t). */
struct Device {
    Link link = eAutodetect;                     /**< the link the vest was found on: eBluetooth, eUsb or eWifi */
    uint32_t serialNumber = 0;                   /**< the vest's serial number, for Sdk::connect() */
    DeviceType deviceType = eDeviceTypeUnknown;  /**< the vest's model */
    std::string firmwareVersion;                 /**< the firmware version the vest reported */
};

/**
 * How one effect is played: kvn_effect_properties_t with std::chrono
 * durations. A new record holds the library's defaults
 * (kvn_defaultEffectProperties()): priority 5, volume 100, speed 1, one
 * play, everything else 0 or false. Sdk::play() passes the values as they
 * are; the library refuses a value out of range, NaN or infinite with
 * eInvalidParam, and Error::detail() names it.
 */
struct EffectProperties {
    /** The library's defaults (kvn_defaultEffectProperties()). */
    EffectProperties()
    {
        kvn_effect_properties_t defaults;
        kvn_defaultEffectProperties(&defaults);
        *this = fromC(defaults);
    }

    /**
     * The C record as a C++ one.
     *
     * \param c a record of the C interface.
     * \returns the same values, times as durations.
     */
    static EffectProperties fromC(const kvn_effect_properties_t& c)
    {
        EffectProperties p(Uninitialised{});
        p.priority = c.priority;
        p.volume = c.volume;
        p.speed = c.speed;
        p.repeatCount = c.repeatCount;
        p.repeatDelay = Seconds(c.repeatDelay);
        p.playAtTime = Seconds(c.playAtTime);
        p.maxDuration = Seconds(c.maxDuration);
        p.effectBoost = c.effectBoost;
        p.overridePatternBoost = c.overridePatternBoost;
        p.height = c.height;
        p.heading = c.heading;
        p.tilting = c.tilting;
        p.frontBackInversion = c.frontBackInversion;
        p.upDownInversion = c.upDownInversion;
        p.rightLeftInversion = c.rightLeftInversion;
        p.frontBackAddition = c.frontBackAddition;
        p.upDownAddition = c.upDownAddition;
        p.rightLeftAddition = c.rightLeftAddition;
        return p;
    }

    /** \returns the record kvn_playEffect() takes, times in seconds as float. */
    kvn_effect_properties_t toC() const
    {
        kvn_effect_properties_t c;
        kvn_defaultEffectProperties(&c);
        c.priority = priority;
        c.volume = volume;
        c.speed = speed;
        c.repeatCount = repeatCount;
        c.repeatDelay = static_cast<float>(repeatDelay.count());
        c.playAtTime = static_cast<float>(playAtTime.count());
        c.maxDuration = static_cast<float>(maxDuration.count());
        c.effectBoost = effectBoost;
        c.overridePatternBoost = overridePatternBoost;
        c.height = height;
        c.heading = heading;
        c.tilting = tilting;
        c.frontBackInversion = frontBackInversion;
        c.upDownInversion = upDownInversion;
        c.rightLeftInversion = rightLeftInversion;
        c.frontBackAddition = frontBackAddition;
        c.upDownAddition = upDownAddition;
        c.rightLeftAddition = rightLeftAddition;
        return c;
    }

    int32_t priority = 0;              /**< 1 (highest) to 10; only the legacy back-end uses it */
    float volume = 0.0f;               /**< percent of the pattern's level, 0 to 250 */
    float speed = 0.0f;                /**< speed factor of the pattern's timeline, 0.01 to 100 */
    int32_t repeatCount = 0;           /**< plays of the whole pattern; 0 repeats until stopped */
    Seconds repeatDelay{0.0};          /**< pause between two plays */
    Seconds playAtTime{0.0};           /**< start offset into the pattern; not negative */
    Seconds maxDuration{0.0};          /**< playing time after which the effect ends, repetitions included; 0 for none */
    int32_t effectBoost = 0;           /**< -100 to 100, used with overridePatternBoost */
    bool overridePatternBoost = false; /**< effectBoost instead of the pattern's "patternBoost" */
    float height = 0.0f;               /**< vertical shift over the body, metres, up positive */
    float heading = 0.0f;              /**< rotation about the vertical axis, degrees */
    float tilting = 0.0f;              /**< tilt about the right/left axis, degrees */
    bool frontBackInversion = false;   /**< legacy back-end: the mirror image across the front/back plane instead */
    bool upDownInversion = false;      /**< legacy back-end: the mirror image across the horizontal mid-plane instead */
    bool rightLeftInversion = false;   /**< legacy back-end: the mirror image across the right/left plane instead */
    bool frontBackAddition = false;    /**< also the mirror image across the front/back plane */
    bool upDownAddition = false;       /**< also the mirror image across the horizontal mid-plane */
    bool rightLeftAddition = false;    /**< also the mirror image across the right/left plane */

private:
    struct Uninitialised {};
    explicit EffectProperties(Uninitialised) {}
};

class Sdk;
class Pattern;
class Effect;

/// \cond INTERNAL
namespace detail {

// The state of one instance, shared by its Sdk (owner) and, weakly, by its
// Patterns and Effects. Its address is the connection callback's userData:
// it lives until kvn_freeSDKInstance() has returned.
struct Instance {
    int id = -1;
    std::atomic<bool> open{false}; // false once the Sdk is being destroyed

    // Guards what follows; taken only briefly, never across a library call or
    // a handler.
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<const ConnectionHandler> handler;
    int handlersRunning = 0;
    uint64_t events = 0; // connection callbacks so far
    ConnectionState lastState = eDisconnected;
    ErrorCode lastError = eNoError;
    uint32_t lastSerial = 0;
    std::string lastReason; // the refusal reason of a failed connection, read in the callback
    bool connectStarted = false;
    uint64_t connectMark = 0; // events before the latest connect()
    bool attemptOpen = false; // the latest connect()'s eDisconnected has not come yet
};

// The connection handlers running on this thread, innermost first: a stack
// of frames on the thread's own stack, so that entering one allocates nothing.
class ConnectionScope {
public:
    explicit ConnectionScope(const Instance* instance) noexcept : m_instance(instance), m_outer(top()) { top() = this; }
    ~ConnectionScope() { top() = m_outer; }
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

    static bool inside(const Instance* instance) noexcept
    {
        for (const ConnectionScope* scope = top(); scope != nullptr; scope = scope->m_outer)
            if (scope->m_instance == instance)
                return true;
        return false;
    }
    static bool any() noexcept { return top() != nullptr; }

private:
    static ConnectionScope*& top() noexcept
    {
        thread_local ConnectionScope* innermost = nullptr;
        return innermost;
    }

    const Instance* m_instance;
    ConnectionScope* m_outer;
};

// Whether this thread runs a log handler: the library may hold an instance's
// lock meanwhile, so no call may go back into it.
class LogScope {
public:
    LogScope() noexcept { ++depth(); }
    ~LogScope() { --depth(); }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    static bool inside() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept
    {
        thread_local int running = 0;
        return running;
    }
};

constexpr const char* kFromLogHandler = "not from a log handler: the library may hold the instance's lock";
constexpr const char* kEmptySdk = "the Sdk is empty (moved from)";
constexpr const char* kSdkGone = "its Sdk was destroyed";
constexpr uint32_t kNoSerialNumber = 0xFFFFFFFFu;

[[noreturn]] inline void fail(const Error& error)
{
#if defined(KORVANE_NO_EXCEPTIONS)
    std::fprintf(stderr, "korvane: %s\n", error.what());
    std::abort();
#else
    throw error;
#endif
}

inline void raise(const Error& error)
{
    if (error)
        fail(error);
}

inline std::string refusalReason(int id)
{
    const char* reason = kvn_exp_getLastRefusalReason(id);
    return reason != nullptr ? reason : "";
}

// A failed call: its code, and the reason the instance gives for it.
inline Error refused(int code, const char* function, int id)
{
    return Error(static_cast<ErrorCode>(code), function, refusalReason(id));
}

inline std::string seconds(Seconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", time.count());
    return text;
}

// A point in time `time` from now; negative times are now, huge ones a century.
inline std::chrono::steady_clock::time_point deadline(Seconds time)
{
    const Seconds clamped = time.count() > 0.0 ? std::min(time, Seconds(3.2e9)) : Seconds(0.0);
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(clamped);
}

// Whether a call may go to the instance; otherwise error says why.
inline bool reach(const std::shared_ptr<Instance>& instance, const char* function, const char* missing,
                  Error& error)
{
    error = Error();
    if (!instance || !instance->open.load())
        error = Error(eNoInstance, function, missing);
    else if (LogScope::inside())
        error = Error(eProcessRunning, function, kFromLogHandler);
    return !error;
}

// Whether a query may go to the instance; a query that may not answers as
// the C interface answers an unknown id.
inline bool queryable(const std::shared_ptr<Instance>& instance) noexcept
{
    return instance && instance->open.load() && !LogScope::inside();
}

inline bool refuseInOwnCallback(const Instance& instance, const char* function, const char* why, Error& error)
{
    if (!ConnectionScope::inside(&instance))
        return false;
    error = Error(eProcessRunning, function, why);
    return true;
}

// --- the log ------------------------------------------------------------------

struct LogState {
    std::mutex lock; // guards the three fields below
    std::condition_variable idle;
    std::shared_ptr<const LogHandler> handler;
    int running = 0;
    bool installed = false;
};

// Never destroyed: the library's threads may write a line while the process
// exits, after static objects are gone.
inline LogState& logState()
{
    static LogState* state = new LogState;
    return *state;
}

// Delivers a line to the application's handler; false when there is none.
inline bool deliver(LogLevel level, std::string_view tag, std::string_view message) noexcept
{
    LogState& state = logState();
    std::shared_ptr<const LogHandler> handler;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.handler || !*state.handler)
            return false;
        handler = state.handler;
        ++state.running;
    }
    {
        const LogScope scope;
#if defined(KORVANE_NO_EXCEPTIONS)
        (*handler)(level, tag, message);
#else
        try {
            (*handler)(level, tag, message);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvane: a log handler threw (%s); it was ignored\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "korvane: a log handler threw; it was ignored\n");
        }
#endif
    }
    handler.reset(); // the last reference may be this one: release it before saying the call is over
    std::lock_guard<std::mutex> guard(state.lock);
    if (--state.running == 0)
        state.idle.notify_all();
    return true;
}

inline void onLogLine(kvn_log_level_t level, const char* tag, const char* message) noexcept
{
    deliver(level, tag != nullptr ? tag : "", message != nullptr ? message : "");
}

// A line of this layer's own (tag "Cpp"): to the log handler, or standard error.
inline void logOwn(LogLevel level, const std::string& message) noexcept
{
    if (!deliver(level, "Cpp", message))
        std::fprintf(stderr, "Cpp: %s\n", message.c_str());
}

// --- connection events --------------------------------------------------------

inline void onConnectionEvent(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber,
                              void* userData) noexcept
{
    auto* instance = static_cast<Instance*>(userData);
    std::string reason;
#if !defined(KORVANE_NO_EXCEPTIONS)
    try {
#endif
        // Set before the callback runs; read here, before another call replaces it.
        if (state == eDisconnected && error != eNoError)
            reason = refusalReason(instance->id);
#if !defined(KORVANE_NO_EXCEPTIONS)
    } catch (...) {
        // Out of memory: the event goes on without its reason.
    }
#endif
    std::shared_ptr<const ConnectionHandler> handler;
    {
        std::lock_guard<std::mutex> guard(instance->lock);
        handler = instance->handler;
        ++instance->handlersRunning;
    }
    if (handler && *handler) {
        const ConnectionScope scope(instance);
#if defined(KORVANE_NO_EXCEPTIONS)
        (*handler)(state, error, serialNumber);
#else
        try {
            (*handler)(state, error, serialNumber);
        } catch (const std::exception& e) {
            logOwn(eLogErr, std::string("a connection handler threw (") + e.what() + "); it was ignored");
        } catch (...) {
            logOwn(eLogErr, "a connection handler threw; it was ignored");
        }
#endif
    }
    handler.reset();
    // The waiters learn of the event once the handler has returned, so that
    // what it did is done when they wake.
    std::lock_guard<std::mutex> guard(instance->lock);
    --instance->handlersRunning;
    ++instance->events;
    instance->lastState = state;
    instance->lastError = error;
    instance->lastSerial = serialNumber;
    instance->lastReason.swap(reason);
    if (state == eDisconnected)
        instance->attemptOpen = false;
    instance->changed.notify_all();
}

// Replaces the handler; unless called from one of this instance's handlers,
// returns once no call of the previous one is under way.
inline std::shared_ptr<const ConnectionHandler> swapHandler(Instance& instance,
                                                            std::shared_ptr<const ConnectionHandler> next)
{
    std::unique_lock<std::mutex> guard(instance.lock);
    std::shared_ptr<const ConnectionHandler> previous = std::exchange(instance.handler, std::move(next));
    if (!ConnectionScope::inside(&instance))
        instance.changed.wait(guard, [&] { return instance.handlersRunning == 0; });
    return previous; // destroyed by the caller, outside the lock
}

// Frees the instance. From inside a callback of the library,
// kvn_freeSDKInstance() would wait for the thread it runs on: a thread of its
// own frees it then, once the callback has returned.
inline void release(std::shared_ptr<Instance> instance) noexcept
{
    if (!instance)
        return;
    instance->open.store(false);
    const bool deferred = ConnectionScope::any() || LogScope::inside();
    {
        // Nothing of the application's runs once the destruction has started.
        std::shared_ptr<const ConnectionHandler> previous;
        std::unique_lock<std::mutex> guard(instance->lock);
        previous = std::move(instance->handler);
        if (!deferred)
            instance->changed.wait(guard, [&] { return instance->handlersRunning == 0; });
        guard.unlock();
    }
    if (instance->id < 0)
        return;
    if (!deferred) {
        kvn_freeSDKInstance(instance->id);
        return;
    }
#if !defined(KORVANE_NO_EXCEPTIONS)
    try {
#endif
        std::thread([instance] { kvn_freeSDKInstance(instance->id); }).detach();
#if !defined(KORVANE_NO_EXCEPTIONS)
    } catch (...) {
        // No thread: the instance stays, and so does its state, which the
        // library may still hand to the connection callback.
        static_cast<void>(new std::shared_ptr<Instance>(std::move(instance)));
    }
#endif
}

} // namespace detail
/// \endcond

/**
 * Send every line of the library's log to a handler instead of the log file.
 *
 * Process-wide, for all instances (kvn_setLogCallback()). Set before the
 * first Sdk is created, no log file is written; set later, the file stays
 * open but receives nothing more. An empty handler discards every line;
 * there is no way back to the log file. The lines this layer writes itself
 * (a connection handler that threw) carry the tag "Cpp", and go to standard
 * error while no handler is set.
 *
 * The handler runs on the thread that writes the line, an application
 * thread or a library thread, several at once: it must be thread-safe. It
 * may run while the library holds an instance's lock, so the calls of this
 * layer that would go back into the library fail from it with
 * eProcessRunning, queries answer as for an unknown instance, and a Pattern
 * destroyed there stays loaded until its Sdk is destroyed. An exception it
 * throws is written to standard error and goes no further.
 *
 * \param handler the receiver; empty to discard every line.
 *
 * \threadsafety Any thread. Once it returns, no call of the previous
 *               handler is under way and none follows (called from a log
 *               handler, the handlers already running finish as they are).
 *               The handler is held in storage of this header's own: set it
 *               from one module of a program.
 *
 * \sa LogHandler, Sdk::Sdk()
 */
inline void setLogHandler(LogHandler handler)
{
    detail::LogState& state = detail::logState();
    std::shared_ptr<const LogHandler> next;
    if (handler)
        next = std::make_shared<const LogHandler>(std::move(handler));
    std::shared_ptr<const LogHandler> previous;
    bool install = false;
    {
        std::unique_lock<std::mutex> guard(state.lock);
        previous = std::exchange(state.handler, std::move(next));
        install = !state.installed;
        state.installed = true;
        if (!detail::LogScope::inside())
            state.idle.wait(guard, [&] { return state.running == 0; });
    }
    // Outside the lock: the library may log while it installs the callback.
    if (install)
        kvn_setLogCallback(&detail::onLogLine);
}

/**
 * One play of a pattern: an effect id of its Sdk (kvn_playEffect()).
 *
 * A handle that owns nothing: copying it names the same effect, and
 * destroying it leaves the effect playing to its end, so that a game may
 * start an effect and forget it. stop() ends it. Once its Sdk is destroyed,
 * state() reads eEffectNotPlaying and the calls fail with eNoInstance; the
 * freed instance is never touched.
 */
class Effect {
public:
    /** An empty effect, which never plays. */
    Effect() = default;

    /** \returns the effect id from kvn_playEffect(); -1 for an empty effect. */
    int id() const noexcept { return m_id; }

    /** \returns the id of the pattern it plays; -1 for an empty effect. */
    int patternId() const noexcept { return m_patternId; }

    /** \returns true unless the effect is empty. */
    explicit operator bool() const noexcept { return m_id >= 0; }

    /**
     * Tell whether the effect plays (kvn_effectState()).
     *
     * \returns eEffectPlaying while it plays, which includes waiting for the
     *          stream, being paused and fading out; eEffectNotPlaying once
     *          it has ended or was stopped, for an empty effect, once its Sdk
     *          is destroyed, and from a log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    EffectState state() const
    {
        const std::shared_ptr<detail::Instance> instance = m_instance.lock();
        if (m_id < 0 || !detail::queryable(instance))
            return eEffectNotPlaying;
        return kvn_effectState(instance->id, m_id) == eEffectPlaying ? eEffectPlaying : eEffectNotPlaying;
    }

    /** \returns state() == eEffectPlaying. */
    bool playing() const { return state() == eEffectPlaying; }

    /**
     * Wait until the effect no longer plays, looking every 20 ms.
     *
     * \param timeout how long to wait at most.
     * \returns true once it no longer plays; false if it still plays after
     *          the timeout.
     *
     * \threadsafety The Sdk's thread. Effects advance only while the
     *               instance streams: an effect played with no vest
     *               connected waits.
     */
    bool wait(Seconds timeout) const
    {
        const auto until = detail::deadline(timeout);
        while (playing()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    /**
     * Stop the effect, with a fade-out (kvn_stopEffect()).
     *
     * \param fade the fade-out time; 0 stops it at once, a negative time at
     *             the next rendered block.
     * \throws Error eCoreSequenceNotAllocated for an id the instance never
     *         gave (legacy back-end: eInvalidParam, also for an effect that
     *         has ended); eInvalidParam for an empty effect; eNoInstance
     *         once its Sdk is destroyed; eProcessRunning from a log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     *
     * \sa Sdk::stopAll()
     */
    void stop(Seconds fade = Seconds(0.0))
    {
        Error error;
        stop(fade, error);
        detail::raise(error);
    }

    /**
     * Stop the effect, with a fade-out, without throwing.
     *
     * \param fade as for stop(Seconds).
     * \param error receives the failure stop(Seconds) would throw, or no error.
     */
    void stop(Seconds fade, Error& error)
    {
        const std::shared_ptr<detail::Instance> instance = reach("kvn_stopEffect", error);
        if (!instance)
            return;
        const int result = kvn_stopEffect(instance->id, m_id, static_cast<float>(fade.count()));
        if (result < 0)
            error = detail::refused(result, "kvn_stopEffect", instance->id);
    }

    /**
     * Change the volume of the playing effect (kvn_exp_setEffectVolume()).
     *
     * Applies from the next rendered block; without effect with the legacy
     * back-end, and for an effect that has ended.
     *
     * \param volume percent of the pattern's level, 0 to 250, as at play.
     * \throws Error eInvalidParam for a volume outside 0 to 250 or NaN (the
     *         library would silence the effect), or for an empty effect;
     *         eNoInstance once its Sdk is destroyed; eProcessRunning from a
     *         log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void setVolume(float volume)
    {
        Error error;
        setVolume(volume, error);
        detail::raise(error);
    }

    /**
     * Change the volume of the playing effect without throwing.
     *
     * \param volume as for setVolume(float).
     * \param error receives the failure setVolume(float) would throw, or no error.
     */
    void setVolume(float volume, Error& error)
    {
        change("kvn_exp_setEffectVolume", "volume", volume, 0.0f, 250.0f, &kvn_exp_setEffectVolume, error);
    }

    /**
     * Change the speed of the playing effect (kvn_exp_setEffectSpeed()).
     *
     * Applies from the next rendered block; without effect with the legacy
     * back-end, and for an effect that has ended.
     *
     * \param speed speed factor of the pattern's timeline, 0.01 to 100, as at play.
     * \throws Error eInvalidParam for a speed outside 0.01 to 100 or NaN,
     *         or for an empty effect; eNoInstance once its Sdk is destroyed;
     *         eProcessRunning from a log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void setSpeed(float speed)
    {
        Error error;
        setSpeed(speed, error);
        detail::raise(error);
    }

    /**
     * Change the speed of the playing effect without throwing.
     *
     * \param speed as for setSpeed(float).
     * \param error receives the failure setSpeed(float) would throw, or no error.
     */
    void setSpeed(float speed, Error& error)
    {
        change("kvn_exp_setEffectSpeed", "speed", speed, 0.01f, 100.0f, &kvn_exp_setEffectSpeed, error);
    }

private:
    friend class Sdk;
    friend class Pattern;

    Effect(std::weak_ptr<detail::Instance> instance, int id, int patternId)
        : m_instance(std::move(instance)), m_id(id), m_patternId(patternId)
    {
    }

    std::shared_ptr<detail::Instance> reach(const char* function, Error& error) const
    {
        if (m_id < 0) {
            error = Error(eInvalidParam, function, "the effect is empty");
            return nullptr;
        }
        std::shared_ptr<detail::Instance> instance = m_instance.lock();
        return detail::reach(instance, function, detail::kSdkGone, error) ? instance : nullptr;
    }

    // The C setters check nothing: the value is checked here as kvn_playEffect() checks it.
    void change(const char* function, const char* name, float value, float low, float high,
                void (*set)(int, int, float), Error& error)
    {
        error = Error();
        if (!(value >= low && value <= high)) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %g is outside %g to %g", name, static_cast<double>(value),
                          static_cast<double>(low), static_cast<double>(high));
            error = Error(eInvalidParam, function, text);
            return;
        }
        if (const std::shared_ptr<detail::Instance> instance = reach(function, error))
            set(instance->id, m_id, value);
    }

    std::weak_ptr<detail::Instance> m_instance;
    int m_id = -1;
    int m_patternId = -1;
};

/**
 * A loaded pattern, owned by the Sdk that loaded it (kvn_loadPatternFromJSON()).
 *
 * Move-only. The destructor unloads the pattern (kvn_unloadPattern());
 * effects already playing it go on to their end. Once its Sdk is destroyed
 * the pattern is gone with the instance: the destructor does nothing, and
 * the calls fail with eNoInstance, without touching the freed instance.
 */
class Pattern {
public:
    /** An empty pattern, which plays nothing. */
    Pattern() = default;

    /** Unloads the pattern, unless it is empty or its Sdk is gone. */
    ~Pattern() { unloadQuietly(); }

    /**
     * Take over a pattern; other is left empty.
     *
     * \param other the pattern to take over.
     */
    Pattern(Pattern&& other) noexcept
        : m_instance(std::move(other.m_instance)), m_id(std::exchange(other.m_id, -1))
    {
    }

    /**
     * Unload this pattern and take over another; other is left empty.
     *
     * \param other the pattern to take over.
     * \returns this pattern.
     */
    Pattern& operator=(Pattern&& other) noexcept
    {
        if (this != &other) {
            unloadQuietly();
            m_instance = std::move(other.m_instance);
            m_id = std::exchange(other.m_id, -1);
        }
        return *this;
    }

    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    /** \returns the pattern id from kvn_loadPatternFromJSON(); -1 for an empty pattern. */
    int id() const noexcept { return m_id; }

    /** \returns true unless the pattern is empty (moved from or unloaded). */
    explicit operator bool() const noexcept { return m_id >= 0; }

    /**
     * Play an effect of this pattern: Sdk::play() on the Sdk that loaded it.
     *
     * \param properties how to play it.
     * \returns the new effect.
     * \throws Error as Sdk::play(); eInvalidParam for an empty pattern;
     *         eNoInstance once the Sdk is destroyed.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    Effect play(const EffectProperties& properties = EffectProperties()) const
    {
        Error error;
        Effect effect = play(properties, error);
        detail::raise(error);
        return effect;
    }

    /**
     * Play an effect of this pattern without throwing.
     *
     * \param properties how to play it.
     * \param error receives the failure play(const EffectProperties&) would throw, or no error.
     * \returns the new effect; an empty one on failure.
     */
    Effect play(const EffectProperties& properties, Error& error) const
    {
        const std::shared_ptr<detail::Instance> instance = reach("kvn_playEffect", error);
        if (!instance)
            return Effect();
        const int effect = kvn_playEffect(instance->id, m_id, properties.toC());
        if (effect < 0) {
            error = detail::refused(effect, "kvn_playEffect", instance->id);
            return Effect();
        }
        return Effect(instance, effect, m_id);
    }

    /**
     * Unload the pattern now (kvn_unloadPattern()); the pattern is empty after.
     *
     * \throws Error eInvalidParam with the legacy back-end for a pattern it
     *         has not loaded (the pattern then stays as it was), and for an
     *         empty pattern; eNoInstance once its Sdk is destroyed;
     *         eProcessRunning from a log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void unload()
    {
        Error error;
        unload(error);
        detail::raise(error);
    }

    /**
     * Unload the pattern now without throwing.
     *
     * \param error receives the failure unload() would throw, or no error.
     */
    void unload(Error& error)
    {
        const std::shared_ptr<detail::Instance> instance = reach("kvn_unloadPattern", error);
        if (!instance)
            return;
        const int result = kvn_unloadPattern(instance->id, m_id);
        if (result < 0) {
            error = detail::refused(result, "kvn_unloadPattern", instance->id);
            return;
        }
        m_id = -1;
        m_instance.reset();
    }

    /**
     * Get the pattern's own boost (kvn_getPatternIntensityBoost()).
     *
     * \returns the boost; 0 for an empty pattern, once its Sdk is destroyed,
     *          and from a log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    int intensityBoost() const
    {
        const std::shared_ptr<detail::Instance> instance = m_instance.lock();
        if (m_id < 0 || !detail::queryable(instance))
            return 0;
        return kvn_getPatternIntensityBoost(instance->id, m_id);
    }

private:
    friend class Sdk;

    Pattern(std::weak_ptr<detail::Instance> instance, int id) : m_instance(std::move(instance)), m_id(id) {}

    std::shared_ptr<detail::Instance> reach(const char* function, Error& error) const
    {
        if (m_id < 0) {
            error = Error(eInvalidParam, function, "the pattern is empty");
            return nullptr;
        }
        std::shared_ptr<detail::Instance> instance = m_instance.lock();
        return detail::reach(instance, function, detail::kSdkGone, error) ? instance : nullptr;
    }

    void unloadQuietly() noexcept
    {
        const std::shared_ptr<detail::Instance> instance = m_instance.lock();
        if (m_id >= 0 && detail::queryable(instance))
            kvn_unloadPattern(instance->id, m_id);
        m_id = -1;
        m_instance.reset();
    }

    std::weak_ptr<detail::Instance> m_instance;
    int m_id = -1;
};

/**
 * An SDK instance (kvn_createSDKInstance() ... kvn_freeSDKInstance()).
 *
 * Move-only; the state the library's callback reaches does not move, so an
 * Sdk may be moved at any time, also while it connects. The destructor
 * first drops the connection handler (waiting for a call of it under way),
 * then frees the instance, which stops the stream, disconnects the vest and
 * waits for the worker thread: no handler of the Sdk runs once its
 * destruction has started, and none is told of that last disconnection.
 * Destroyed inside a callback of the library, the Sdk is gone at once and
 * the instance is freed on a short-lived thread of its own once the
 * callback has returned (kvn_freeSDKInstance() would wait for itself there).
 *
 * \threadsafety One application thread at a time per Sdk, its Patterns and
 *               Effects included; different Sdks may be used from
 *               different threads. The connection handler may call the
 *               queries, disconnect() and the pattern and effect calls.
 */
class Sdk {
public:
    /**
     * Create an instance (kvn_createSDKInstance()) and take its connection callback.
     *
     * The first instance of the process opens the log file, unless
     * setLogHandler() was called before.
     *
     * \param logFile the log file's path; "" for "KorvaneLogs/KorvaneSDK.log"
     *                under the working directory. Later instances write to
     *                the first one's file.
     * \throws Error eOther when the instance cannot be created;
     *         eProcessRunning from a log handler.
     *
     * \threadsafety Any thread, while other threads use other instances.
     *
     * \sa create(), setLogHandler()
     */
    explicit Sdk(const std::string& logFile = std::string())
    {
        Error error;
        *this = create(logFile, error);
        detail::raise(error);
    }

    /**
     * Create an instance without throwing.
     *
     * \param logFile as for Sdk(const std::string&).
     * \param error receives the failure the constructor would throw, or no error.
     * \returns the new Sdk; an empty one (operator bool false) on failure.
     */
    static Sdk create(const std::string& logFile, Error& error)
    {
        static constexpr const char* function = "kvn_createSDKInstance";
        error = Error();
        if (detail::LogScope::inside()) {
            error = Error(eProcessRunning, function, detail::kFromLogHandler);
            return Sdk(Adopt{}, nullptr);
        }
        auto instance = std::make_shared<detail::Instance>();
        instance->id = kvn_createSDKInstance(logFile.c_str());
        if (instance->id < 0) {
            error = Error(static_cast<ErrorCode>(instance->id), function);
            return Sdk(Adopt{}, nullptr);
        }
        instance->open.store(true);
        const int result = kvn_setConnectionCallback(instance->id, &detail::onConnectionEvent, instance.get());
        if (result < 0) {
            error = detail::refused(result, "kvn_setConnectionCallback", instance->id);
            detail::release(std::move(instance));
            return Sdk(Adopt{}, nullptr);
        }
        return Sdk(Adopt{}, std::move(instance));
    }

    /** Drops the connection handler, then frees the instance (see the class). */
    ~Sdk() { detail::release(std::move(m_instance)); }

    /**
     * Take over an instance; other is left empty.
     *
     * \param other the Sdk to take over.
     */
    Sdk(Sdk&& other) noexcept : m_instance(std::move(other.m_instance)) {}

    /**
     * Free this instance and take over another; other is left empty.
     *
     * \param other the Sdk to take over.
     * \returns this Sdk.
     */
    Sdk& operator=(Sdk&& other) noexcept
    {
        if (this != &other) {
            detail::release(std::move(m_instance));
            m_instance = std::move(other.m_instance);
        }
        return *this;
    }

    Sdk(const Sdk&) = delete;
    Sdk& operator=(const Sdk&) = delete;

    /** \returns the instance id, for the C functions this class does not cover; -1 when empty. */
    int id() const noexcept { return m_instance ? m_instance->id : -1; }

    /** \returns true unless the Sdk is empty (moved from, or a failed create()). */
    explicit operator bool() const noexcept { return m_instance != nullptr; }

    /** \returns the version of the loaded library, "1.6.2" (kvn_getSDKVersion()). */
    static std::string version() { return kvn_getSDKVersion(); }

    /**
     * \param code a result code, or any int.
     * \returns the library's text for the code (kvn_getErrorText()).
     */
    static std::string errorText(int code) { return kvn_getErrorText(code); }

    /**
     * \param serialNumber any value.
     * \returns the serial number as the library writes it
     *          (kvn_serialNumberToString()); compare numbers, not these texts.
     */
    static std::string formatSerialNumber(uint32_t serialNumber) { return kvn_serialNumberToString(serialNumber); }

    // --- scanning and connection ---------------------------------------------

    /**
     * Start a scan and return at once (kvn_scanDevices()).
     *
     * scanning() reads true until it ends, then devices() gives what it
     * found. USB is quick, WiFi takes about a second, Bluetooth tens of seconds.
     *
     * \param link the link to scan; eAutodetect visits USB, WiFi, then Bluetooth.
     * \throws Error eProcessRunning while a scan runs, or from the connection
     *         handler or a log handler; eAlreadyConnected unless
     *         disconnected; eInvalidParam for a link that is no kvn_output_t;
     *         eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread; not from its connection handler.
     *
     * \sa scan(), scanning(), devices()
     */
    void startScan(Link link = eAutodetect)
    {
        Error error;
        startScan(link, error);
        detail::raise(error);
    }

    /**
     * Start a scan without throwing.
     *
     * \param link as for startScan(Link).
     * \param error receives the failure startScan(Link) would throw, or no error.
     */
    void startScan(Link link, Error& error)
    {
        static constexpr const char* function = "kvn_scanDevices";
        if (!reach(function, error) ||
            detail::refuseInOwnCallback(*m_instance, function,
                                        "not from the connection handler: the scan would wait for its thread", error))
            return;
        const int result = kvn_scanDevices(m_instance->id, link);
        if (result < 0)
            error = detail::refused(result, function, m_instance->id);
    }

    /** \returns true while a scan runs (kvn_scanStatus()); false when empty or from a log handler. */
    bool scanning() const { return detail::queryable(m_instance) && kvn_scanStatus(m_instance->id) == 1; }

    /**
     * Get the vests found by the last scan (kvn_getFirstScannedDevice()), copied.
     *
     * \returns the vests, in the order the links were visited; none while a
     *          scan runs, before any scan, when the Sdk is empty and from a
     *          log handler.
     */
    std::vector<Device> devices() const
    {
        std::vector<Device> found;
        if (!detail::queryable(m_instance))
            return found;
        for (const kvn_device_info_t* d = kvn_getFirstScannedDevice(m_instance->id); d != nullptr; d = d->next)
            found.push_back(Device{d->outputType, d->serialNumber, d->deviceType,
                                   d->deviceVersion != nullptr ? d->deviceVersion : ""});
        return found;
    }

    /**
     * Scan and wait for the result: startScan(), then devices() once the scan ends.
     *
     * \param link the link to scan.
     * \param timeout how long the scan may take.
     * \returns the vests found; none found is no error.
     * \throws Error as startScan(); eProcessRunning when the scan outlasts
     *         the timeout (it goes on: devices() reads its result later).
     *
     * \threadsafety The Sdk's thread; not from its connection handler.
     */
    std::vector<Device> scan(Link link = eAutodetect, Seconds timeout = Seconds(30.0))
    {
        Error error;
        std::vector<Device> found = scan(link, timeout, error);
        detail::raise(error);
        return found;
    }

    /**
     * Scan and wait for the result without throwing.
     *
     * \param link as for scan(Link, Seconds).
     * \param timeout as for scan(Link, Seconds).
     * \param error receives the failure scan(Link, Seconds) would throw, or no error.
     * \returns the vests found; none on failure.
     */
    std::vector<Device> scan(Link link, Seconds timeout, Error& error)
    {
        startScan(link, error);
        if (error)
            return {};
        const auto until = detail::deadline(timeout);
        while (scanning()) {
            if (std::chrono::steady_clock::now() >= until) {
                error = Error(eProcessRunning, "kvn_scanDevices",
                              "the scan did not end within " + detail::seconds(timeout) + "; it goes on");
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return devices();
    }

    /**
     * Start connecting to a vest and return at once (kvn_connectDevice()).
     *
     * The connection is made on the worker thread; waitConnected() waits for
     * it and the connection handler is told of it. The library refuses a
     * connection silently; this call throws instead.
     *
     * \param link the link; eAutodetect tries USB, WiFi, then Bluetooth.
     * \param serialNumber the vest's serial number; 0 takes the first vest that answers.
     * \throws Error eProcessRunning while a scan runs, or from the connection
     *         handler or a log handler; eAlreadyConnected unless
     *         disconnected; eInvalidParam for a link that is no kvn_output_t;
     *         eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread; not from its connection handler.
     *
     * \sa waitConnected(), onConnection(), disconnect()
     */
    void connect(Link link = eAutodetect, uint32_t serialNumber = 0)
    {
        Error error;
        connect(link, serialNumber, error);
        detail::raise(error);
    }

    /**
     * Start connecting to a vest without throwing.
     *
     * \param link as for connect(Link, uint32_t).
     * \param serialNumber as for connect(Link, uint32_t).
     * \param error receives the failure connect(Link, uint32_t) would throw, or no error.
     */
    void connect(Link link, uint32_t serialNumber, Error& error)
    {
        static constexpr const char* function = "kvn_connectDevice";
        if (!reach(function, error) ||
            detail::refuseInOwnCallback(*m_instance, function,
                                        "not from the connection handler: the library refuses a connection there",
                                        error))
            return;
        const int id = m_instance->id;
        if (static_cast<int>(link) < eAutodetect || static_cast<int>(link) > eWifi) {
            error = Error(eInvalidParam, function, std::to_string(static_cast<int>(link)) + " is not a kvn_output_t");
            return;
        }
        if (kvn_scanStatus(id) == 1) {
            error = Error(eProcessRunning, function, "a scan is running");
            return;
        }
        if (const ConnectionState state = kvn_connectionStatus(id); state != eDisconnected) {
            error = Error(eAlreadyConnected, function,
                          state == eConnected ? "the instance is connected" : "a connection or disconnection is under way");
            return;
        }
        uint64_t mark;
        {
            // The state reads eDisconnected a moment before the previous
            // connection's last event reaches the handler: that event must
            // not pass for this connection's.
            std::unique_lock<std::mutex> guard(m_instance->lock);
            m_instance->changed.wait_for(guard, std::chrono::seconds(2), [&] { return !m_instance->attemptOpen; });
            mark = m_instance->events;
            m_instance->attemptOpen = true; // before the call: a quick failure may be told at once
        }
        const int result = kvn_connectDevice(id, link, serialNumber);
        if (result < 0)
            error = detail::refused(result, function, id);
        std::lock_guard<std::mutex> guard(m_instance->lock);
        if (result < 0) {
            m_instance->attemptOpen = false;
            return;
        }
        m_instance->connectStarted = true;
        m_instance->connectMark = mark;
    }

    /**
     * Start connecting to a vest a scan found, over the link it was found on.
     *
     * \param device the vest, from scan() or devices().
     * \throws Error as connect(Link, uint32_t).
     */
    void connect(const Device& device) { connect(device.link, device.serialNumber); }

    /**
     * Start connecting to a vest a scan found, without throwing.
     *
     * \param device the vest, from scan() or devices().
     * \param error receives the failure connect(const Device&) would throw, or no error.
     */
    void connect(const Device& device, Error& error) { connect(device.link, device.serialNumber, error); }

    /**
     * Wait for the connection started last by connect().
     *
     * \param timeout how long to wait at most; 0 only looks.
     * \returns the vest's serial number once connected; nothing while the
     *          connection is still being made after the timeout (it goes on).
     * \throws Error with the connection's error when it failed, such as
     *         eDeviceNotReachable, and the library's reason in detail() (a
     *         vest with another serial number); eNoDeviceConnected when no
     *         connection was started or it has already ended;
     *         eProcessRunning from the connection handler (it would wait for
     *         itself) or a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread; not from its connection handler.
     */
    std::optional<uint32_t> waitConnected(Seconds timeout = Seconds(10.0))
    {
        Error error;
        const std::optional<uint32_t> serialNumber = waitConnected(timeout, error);
        detail::raise(error);
        return serialNumber;
    }

    /**
     * Wait for the connection started last without throwing.
     *
     * \param timeout as for waitConnected(Seconds).
     * \param error receives the failure waitConnected(Seconds) would throw, or no error.
     * \returns as waitConnected(Seconds); nothing on failure.
     */
    std::optional<uint32_t> waitConnected(Seconds timeout, Error& error)
    {
        static constexpr const char* function = "kvn_connectDevice";
        if (!reach(function, error) ||
            detail::refuseInOwnCallback(*m_instance, function,
                                        "not from the connection handler: it would wait for itself", error))
            return std::nullopt;
        detail::Instance& instance = *m_instance;
        std::unique_lock<std::mutex> guard(instance.lock);
        if (!instance.connectStarted) {
            error = Error(eNoDeviceConnected, function, "no connection was started");
            return std::nullopt;
        }
        if (!instance.changed.wait_until(guard, detail::deadline(timeout),
                                         [&] { return instance.events > instance.connectMark; }))
            return std::nullopt;
        if (instance.lastState == eConnected)
            return instance.lastSerial;
        if (instance.lastError == eNoError)
            error = Error(eNoDeviceConnected, function, "the connection has ended");
        else
            error = Error(instance.lastError, function, instance.lastReason);
        return std::nullopt;
    }

    /**
     * Start disconnecting the vest and return at once (kvn_disconnectDevice()).
     *
     * Effects still playing are kept for the next connection. The connection
     * handler receives eDisconnected once the link is closed.
     *
     * \throws Error eNoDeviceConnected when nothing is connected;
     *         eProcessRunning while a connection or disconnection is under
     *         way, or from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     *
     * \sa waitDisconnected()
     */
    void disconnect()
    {
        Error error;
        disconnect(error);
        detail::raise(error);
    }

    /**
     * Start disconnecting without throwing.
     *
     * \param error receives the failure disconnect() would throw, or no error.
     */
    void disconnect(Error& error)
    {
        static constexpr const char* function = "kvn_disconnectDevice";
        if (!reach(function, error))
            return;
        const int result = kvn_disconnectDevice(m_instance->id);
        if (result < 0)
            error = detail::refused(result, function, m_instance->id);
    }

    /**
     * Wait until the connection started last has ended: its eDisconnected has
     * reached the connection handler (at once when none was started).
     *
     * \param timeout how long to wait at most; 0 only looks.
     * \returns true once disconnected; false while still connecting,
     *          connected or disconnecting after the timeout.
     * \throws Error eProcessRunning from the connection handler (it would
     *         wait for itself) or a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread; not from its connection handler.
     */
    bool waitDisconnected(Seconds timeout = Seconds(10.0))
    {
        Error error;
        const bool disconnected = waitDisconnected(timeout, error);
        detail::raise(error);
        return disconnected;
    }

    /**
     * Wait until disconnected without throwing.
     *
     * \param timeout as for waitDisconnected(Seconds).
     * \param error receives the failure waitDisconnected(Seconds) would throw, or no error.
     * \returns as waitDisconnected(Seconds); false on failure.
     */
    bool waitDisconnected(Seconds timeout, Error& error)
    {
        static constexpr const char* function = "kvn_disconnectDevice";
        if (!reach(function, error) ||
            detail::refuseInOwnCallback(*m_instance, function,
                                        "not from the connection handler: it would wait for itself", error))
            return false;
        detail::Instance& instance = *m_instance;
        std::unique_lock<std::mutex> guard(instance.lock);
        return instance.changed.wait_until(guard, detail::deadline(timeout), [&] { return !instance.attemptOpen; });
    }

    /**
     * \returns the connection state (kvn_connectionStatus()); eDisconnected
     *          when empty or from a log handler.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    ConnectionState connectionState() const
    {
        return detail::queryable(m_instance) ? kvn_connectionStatus(m_instance->id) : eDisconnected;
    }

    /**
     * Set the function told when a connection is made or ends.
     *
     * It runs on the instance's worker thread, once a connection is made
     * (eConnected) and once it fails or ends (eDisconnected, with why; the
     * library's reason is then in the Error that waitConnected() throws).
     * Keep it short: record the event and act on it from an application
     * thread. From it, scans, connections, waitConnected() and
     * waitDisconnected() fail with eProcessRunning; the queries,
     * disconnect() and the pattern and effect calls work. An exception it
     * throws is logged (tag "Cpp", see setLogHandler()) and goes no further:
     * the connection carries on.
     *
     * \param handler the function; empty for none.
     * \throws Error eProcessRunning from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler. Once it
     *               returns, no call of the previous handler is under way
     *               and none follows (called from the handler itself, that
     *               call finishes as it is): what it uses may be released.
     *               Do not call it while holding something the handler waits for.
     */
    void onConnection(ConnectionHandler handler)
    {
        Error error;
        onConnection(std::move(handler), error);
        detail::raise(error);
    }

    /**
     * Set the connection handler without throwing.
     *
     * \param handler as for onConnection(ConnectionHandler).
     * \param error receives the failure onConnection(ConnectionHandler) would throw, or no error.
     */
    void onConnection(ConnectionHandler handler, Error& error)
    {
        if (!reach("kvn_setConnectionCallback", error))
            return;
        std::shared_ptr<const ConnectionHandler> next;
        if (handler)
            next = std::make_shared<const ConnectionHandler>(std::move(handler));
        detail::swapHandler(*m_instance, std::move(next)); // the previous handler goes here, unlocked
    }

    // --- the connected vest --------------------------------------------------

    /**
     * \returns the serial number of the vest of the current or last
     *          connection (kvn_getKorvaneSerialNumber()); nothing before any,
     *          for an audio output, when empty or from a log handler.
     */
    std::optional<uint32_t> serialNumber() const
    {
        if (!detail::queryable(m_instance))
            return std::nullopt;
        const uint32_t number = kvn_getKorvaneSerialNumber(m_instance->id);
        return number == detail::kNoSerialNumber ? std::nullopt : std::optional<uint32_t>(number);
    }

    /**
     * \returns the vest's serial number as text
     *          (kvn_getKorvaneSerialNumberAsString()); "noDeviceConnected"
     *          before any vest, when empty or from a log handler.
     */
    std::string serialNumberText() const
    {
        return detail::queryable(m_instance) ? kvn_getKorvaneSerialNumberAsString(m_instance->id)
                                             : "noDeviceConnected";
    }

    /**
     * \returns the firmware version the vest reported (kvn_getKorvaneVersion());
     *          "noDeviceConnected" before any vest, when empty or from a log handler.
     */
    std::string firmwareVersion() const
    {
        return detail::queryable(m_instance) ? kvn_getKorvaneVersion(m_instance->id) : "noDeviceConnected";
    }

    /**
     * \returns the vest's model (kvn_getKorvaneType()); eDeviceTypeUnknown
     *          before any vest, when empty or from a log handler.
     */
    DeviceType deviceType() const
    {
        return detail::queryable(m_instance) ? kvn_getKorvaneType(m_instance->id) : eDeviceTypeUnknown;
    }

    // --- patterns and effects --------------------------------------------------

    /**
     * Load a pattern from its JSON document (kvn_loadPatternFromJSON()).
     *
     * The document is checked completely; docs/patterns.md describes it.
     *
     * \param json the document, UTF-8.
     * \returns the pattern, unloaded by its destructor.
     * \throws Error eCoreInvalidKvx for a text that is not JSON or not a
     *         valid pattern, with each problem and its place in detail()
     *         (legacy back-end: eInvalidJson); eInvalidParam for a text
     *         holding a NUL character; eProcessRunning from a log handler;
     *         eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     *
     * \sa loadPatternFile(), play()
     */
    [[nodiscard]] Pattern loadPattern(const std::string& json)
    {
        Error error;
        Pattern pattern = loadPattern(json, error);
        detail::raise(error);
        return pattern;
    }

    /**
     * Load a pattern without throwing.
     *
     * \param json as for loadPattern(const std::string&).
     * \param error receives the failure loadPattern(const std::string&) would throw, or no error.
     * \returns the pattern; an empty one on failure.
     */
    [[nodiscard]] Pattern loadPattern(const std::string& json, Error& error)
    {
        static constexpr const char* function = "kvn_loadPatternFromJSON";
        if (!reach(function, error))
            return Pattern();
        if (json.find('\0') != std::string::npos) {
            error = Error(eInvalidParam, function, "the document holds a NUL character");
            return Pattern();
        }
        const int id = kvn_loadPatternFromJSON(m_instance->id, json.c_str());
        if (id < 0) {
            error = detail::refused(id, function, m_instance->id);
            return Pattern();
        }
        return Pattern(m_instance, id);
    }

    /**
     * Load a pattern from a document file.
     *
     * \param path the file's path.
     * \returns the pattern, unloaded by its destructor.
     * \throws Error as loadPattern(const std::string&); eInvalidParam, with
     *         the system's reason, for a file that cannot be read.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    [[nodiscard]] Pattern loadPatternFile(const std::string& path)
    {
        Error error;
        Pattern pattern = loadPatternFile(path, error);
        detail::raise(error);
        return pattern;
    }

    /**
     * Load a pattern from a document file without throwing.
     *
     * \param path as for loadPatternFile(const std::string&).
     * \param error receives the failure loadPatternFile(const std::string&) would throw, or no error.
     * \returns the pattern; an empty one on failure.
     */
    [[nodiscard]] Pattern loadPatternFile(const std::string& path, Error& error)
    {
        std::string json;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        bool read = file != nullptr;
        while (read) {
            char block[4096];
            const std::size_t got = std::fread(block, 1, sizeof block, file);
            json.append(block, got);
            if (got < sizeof block) {
                read = std::ferror(file) == 0;
                break;
            }
        }
        const int reason = errno;
        if (file != nullptr)
            std::fclose(file);
        if (!read) {
            error = Error(eInvalidParam, "kvn_loadPatternFromJSON",
                          "cannot read " + path + ": " + std::strerror(reason));
            return Pattern();
        }
        return loadPattern(json, error);
    }

    /**
     * Play an effect of a loaded pattern (kvn_playEffect()).
     *
     * The effect starts at once; it advances while the instance streams, and
     * waits while nothing is connected. Each play is a new effect.
     *
     * \param pattern a pattern this Sdk loaded.
     * \param properties how to play it.
     * \returns the new effect; destroying it does not stop it.
     * \throws Error eInvalidParam for a property out of range, NaN or
     *         infinite (detail() names it), or for a pattern that is empty
     *         or loaded by another Sdk; ePlayIgnored when an accumulation
     *         window's limit is reached; eCoreInvalidArgument for a negative
     *         playAtTime; eProcessRunning from a log handler; eNoInstance
     *         for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     *
     * \sa Pattern::play(), Effect
     */
    Effect play(const Pattern& pattern, const EffectProperties& properties = EffectProperties())
    {
        Error error;
        Effect effect = play(pattern, properties, error);
        detail::raise(error);
        return effect;
    }

    /**
     * Play an effect without throwing.
     *
     * \param pattern as for play(const Pattern&, const EffectProperties&).
     * \param properties as for play(const Pattern&, const EffectProperties&).
     * \param error receives the failure play(const Pattern&, const EffectProperties&) would throw, or no error.
     * \returns the new effect; an empty one on failure.
     */
    Effect play(const Pattern& pattern, const EffectProperties& properties, Error& error)
    {
        if (!own(pattern, "kvn_playEffect", error))
            return Effect();
        return pattern.play(properties, error);
    }

    /**
     * Pause every effect of the instance (kvn_pauseAll()); they still read as playing.
     *
     * \throws Error ePriorityCommandPending with the legacy back-end while a
     *         stopAll() or resumeAll() is not yet carried out;
     *         eProcessRunning from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void pauseAll() { check("kvn_pauseAll", &kvn_pauseAll); }

    /**
     * Pause every effect without throwing.
     *
     * \param error receives the failure pauseAll() would throw, or no error.
     */
    void pauseAll(Error& error) { call("kvn_pauseAll", &kvn_pauseAll, error); }

    /**
     * Resume the effects pauseAll() paused (kvn_resumeAll()).
     *
     * \throws Error ePriorityCommandPending with the legacy back-end while a
     *         stopAll() is not yet carried out; eProcessRunning from a log
     *         handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void resumeAll() { check("kvn_resumeAll", &kvn_resumeAll); }

    /**
     * Resume the paused effects without throwing.
     *
     * \param error receives the failure resumeAll() would throw, or no error.
     */
    void resumeAll(Error& error) { call("kvn_resumeAll", &kvn_resumeAll, error); }

    /**
     * Stop every effect of the instance at once, without fade-out (kvn_stopAll()).
     *
     * \throws Error eProcessRunning from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void stopAll() { check("kvn_stopAll", &kvn_stopAll); }

    /**
     * Stop every effect without throwing.
     *
     * \param error receives the failure stopAll() would throw, or no error.
     */
    void stopAll(Error& error) { call("kvn_stopAll", &kvn_stopAll, error); }

    /**
     * Get the boost added to every effect (kvn_getGlobalIntensityBoost()).
     *
     * \returns the boost, -100 to 100; it is stored as a whole percentage, so
     *          most values read back lower in magnitude (75 reads 74).
     * \throws Error eProcessRunning from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    int globalIntensityBoost()
    {
        Error error;
        const int boost = globalIntensityBoost(error);
        detail::raise(error);
        return boost;
    }

    /**
     * Get the global boost without throwing.
     *
     * \param error receives the failure globalIntensityBoost() would throw, or no error.
     * \returns the boost; 0 on failure.
     */
    int globalIntensityBoost(Error& error)
    {
        static constexpr const char* function = "kvn_getGlobalIntensityBoost";
        if (!reach(function, error))
            return 0;
        // -1 and -9 are no boost the library can read back: they are its codes.
        const int boost = kvn_getGlobalIntensityBoost(m_instance->id);
        if (boost == eOther || boost == eNoInstance) {
            error = detail::refused(boost, function, m_instance->id);
            return 0;
        }
        return boost;
    }

    /**
     * Set the boost added to every effect (kvn_setGlobalIntensityBoost()).
     *
     * \param boost -100 to 100 (beyond, it counts as -100 or 100).
     * \throws Error eProcessRunning from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void setGlobalIntensityBoost(int boost)
    {
        Error error;
        setGlobalIntensityBoost(boost, error);
        detail::raise(error);
    }

    /**
     * Set the global boost without throwing.
     *
     * \param boost as for setGlobalIntensityBoost(int).
     * \param error receives the failure setGlobalIntensityBoost(int) would throw, or no error.
     */
    void setGlobalIntensityBoost(int boost, Error& error)
    {
        static constexpr const char* function = "kvn_setGlobalIntensityBoost";
        if (!reach(function, error))
            return;
        const int result = kvn_setGlobalIntensityBoost(m_instance->id, boost);
        if (result < 0)
            error = detail::refused(result, function, m_instance->id);
    }

    /**
     * Play a fallback pattern instead of a main one played again soon after
     * (kvn_setAccumulationWindowToPattern()).
     *
     * \param main the pattern whose plays are watched.
     * \param fallback the pattern played inside the window.
     * \param window the window's length, from the play that opened it.
     * \param maxAccumulation most fallback plays per window; 0 for no limit.
     * \throws Error eInvalidParam for a pattern that is empty, not loaded or
     *         loaded by another Sdk; eProcessRunning from a log handler;
     *         eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void setAccumulationWindow(const Pattern& main, const Pattern& fallback, Seconds window, int maxAccumulation = 0)
    {
        Error error;
        setAccumulationWindow(main, fallback, window, maxAccumulation, error);
        detail::raise(error);
    }

    /**
     * Set an accumulation window without throwing.
     *
     * \param main as for setAccumulationWindow(const Pattern&, const Pattern&, Seconds, int).
     * \param fallback as for setAccumulationWindow(const Pattern&, const Pattern&, Seconds, int).
     * \param window as for setAccumulationWindow(const Pattern&, const Pattern&, Seconds, int).
     * \param maxAccumulation as for setAccumulationWindow(const Pattern&, const Pattern&, Seconds, int).
     * \param error receives the failure the throwing form would throw, or no error.
     */
    void setAccumulationWindow(const Pattern& main, const Pattern& fallback, Seconds window, int maxAccumulation,
                               Error& error)
    {
        static constexpr const char* function = "kvn_setAccumulationWindowToPattern";
        if (!own(main, function, error) || !own(fallback, function, error))
            return;
        const int result = kvn_setAccumulationWindowToPattern(m_instance->id, main.id(), fallback.id(),
                                                              static_cast<float>(window.count()), maxAccumulation);
        if (result < 0)
            error = detail::refused(result, function, m_instance->id);
    }

    /**
     * Remove a pattern's accumulation window (kvn_eraseAccumulationWindowToPattern()).
     *
     * \param main the main pattern given to setAccumulationWindow().
     * \throws Error eInvalidParam when it has no window, or for a pattern
     *         that is empty or loaded by another Sdk; eProcessRunning from a
     *         log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread, or its connection handler.
     */
    void eraseAccumulationWindow(const Pattern& main)
    {
        Error error;
        eraseAccumulationWindow(main, error);
        detail::raise(error);
    }

    /**
     * Remove an accumulation window without throwing.
     *
     * \param main as for eraseAccumulationWindow(const Pattern&).
     * \param error receives the failure eraseAccumulationWindow(const Pattern&) would throw, or no error.
     */
    void eraseAccumulationWindow(const Pattern& main, Error& error)
    {
        static constexpr const char* function = "kvn_eraseAccumulationWindowToPattern";
        if (!own(main, function, error))
            return;
        const int result = kvn_eraseAccumulationWindowToPattern(m_instance->id, main.id());
        if (result < 0)
            error = detail::refused(result, function, m_instance->id);
    }

    /**
     * Select the legacy command back-end, or host rendering again
     * (kvn_exp_enableLegacyBackend()); it takes effect at the next scan or
     * connection. See docs/legacy-backend.md.
     *
     * \param enable true for the legacy back-end, false for host rendering.
     * \throws Error eProcessRunning from a log handler; eNoInstance for an empty Sdk.
     *
     * \threadsafety The Sdk's thread.
     */
    void enableLegacyBackend(bool enable = true)
    {
        Error error;
        enableLegacyBackend(enable, error);
        detail::raise(error);
    }

    /**
     * Select the back-end without throwing.
     *
     * \param enable as for enableLegacyBackend(bool).
     * \param error receives the failure enableLegacyBackend(bool) would throw, or no error.
     */
    void enableLegacyBackend(bool enable, Error& error)
    {
        if (reach("kvn_exp_enableLegacyBackend", error))
            kvn_exp_enableLegacyBackend(m_instance->id, enable);
    }

private:
    struct Adopt {};
    Sdk(Adopt, std::shared_ptr<detail::Instance> instance) noexcept : m_instance(std::move(instance)) {}

    bool reach(const char* function, Error& error) const
    {
        return detail::reach(m_instance, function, detail::kEmptySdk, error);
    }

    // Whether the pattern is a loaded one of this Sdk; otherwise error says why.
    bool own(const Pattern& pattern, const char* function, Error& error) const
    {
        if (!reach(function, error))
            return false;
        if (!pattern)
            error = Error(eInvalidParam, function, "the pattern is empty");
        else if (pattern.m_instance.lock() != m_instance)
            error = Error(eInvalidParam, function, "the pattern was loaded by another Sdk");
        return !error;
    }

    void call(const char* function, int (*body)(int), Error& error)
    {
        if (!reach(function, error))
            return;
        const int result = body(m_instance->id);
        if (result < 0)
            error = detail::refused(result, function, m_instance->id);
    }

    void check(const char* function, int (*body)(int))
    {
        Error error;
        call(function, body, error);
        detail::raise(error);
    }

    std::shared_ptr<detail::Instance> m_instance;
};

} // namespace korvane

#endif // KORVANE_SDK_HPP
