/*
 * Wraps one SDK instance so that every call on it runs under m_lock, while a second lock,
 * m_countsLock, guards the counters and the record of the call under way. locked() stores the
 * call's name and start time before calling and clears them in a guard's destructor, so another
 * thread can read a call that never returns through callUnderWay. play() counts every play and its
 * refusals by code; connect, stop, pauseAll and resumeAll pass negative results to countRefusal.
 * The connection callback writes into m_connection, which is installed right after the instance is
 * created.
 */
#include "soak/SessionSdk.h"

#include <KorvaneSDKExperimental.h>

SessionSdk::SessionSdk()
{
    // No log file: the soak installs its log callback before the instance.
    m_id = kvn_createSDKInstance(nullptr);
    // A negative id means creation failed: no callback is installed, created() reports false and
    // the destructor frees nothing.
    if (m_id >= 0)
        kvn_setConnectionCallback(m_id, &ConnectionClock::record, &m_connection);
}

SessionSdk::~SessionSdk()
{
    if (m_id >= 0)
        kvn_freeSDKInstance(m_id);
}

template <typename Call>
auto SessionSdk::locked(const char* name, Call&& call)
{
    // m_lock is held for the whole SDK call, but the mark is written under m_countsLock alone, so
    // callUnderWay can read it while this thread is blocked inside the library.
    std::lock_guard lock(m_lock);
    {
        std::lock_guard counts(m_countsLock);
        m_underWay = CallUnderWay{name, Clock::now()};
    }
    // The guard clears the mark once call() has produced its value or thrown, so a finished call
    // is never reported as under way.
    struct Done {
        SessionSdk& sdk;
        ~Done()
        {
            std::lock_guard counts(sdk.m_countsLock);
            sdk.m_underWay.reset();
        }
    } done{*this};
    // The deduced return type lets the void calls (setVolume, setSpeed) and the int calls share
    // this one template.
    return call();
}

void SessionSdk::countRefusal(const char* name, int code)
{
    // Only negative codes are refusals; zero and positive results, such as an effect id, are not
    // counted.
    if (code >= 0)
        return;
    std::lock_guard counts(m_countsLock);
    // The key joins call, code and library text, so each distinct refusal gets its own counter.
    ++m_otherRefusals[std::string(name) + " " + std::to_string(code) + " (" + kvn_getErrorText(code) + ")"];
}

int SessionSdk::connect(kvn_output_t link, uint32_t serialNumber)
{
    const int result = locked("kvn_connectDevice", [&] { return kvn_connectDevice(m_id, link, serialNumber); });
    countRefusal("kvn_connectDevice", result);
    return result;
}

int SessionSdk::disconnect()
{
    return locked("kvn_disconnectDevice", [&] { return kvn_disconnectDevice(m_id); });
}

int SessionSdk::load(const std::string& json)
{
    return locked("kvn_loadPatternFromJSON", [&] { return kvn_loadPatternFromJSON(m_id, json.c_str()); });
}

// The return moment is read inside the instance lock, right after the library returns, so waiting
// for m_countsLock does not delay it.
int SessionSdk::play(int pattern, const kvn_effect_properties_t& properties, Clock::time_point* returned)
{
    const int effect = locked("kvn_playEffect", [&] {
        const int result = kvn_playEffect(m_id, pattern, properties);
        if (returned != nullptr)
            *returned = Clock::now();
        return result;
    });
    // Counting happens after the instance lock is released; refused plays go to m_refusedPlays by
    // code rather than through countRefusal.
    std::lock_guard counts(m_countsLock);
    ++m_plays;
    if (effect < 0)
        ++m_refusedPlays[effect];
    return effect;
}

int SessionSdk::stop(int effect, float fadeSeconds)
{
    const int result = locked("kvn_stopEffect", [&] { return kvn_stopEffect(m_id, effect, fadeSeconds); });
    countRefusal("kvn_stopEffect", result);
    return result;
}

void SessionSdk::setVolume(int effect, float volume)
{
    locked("kvn_exp_setEffectVolume", [&] { kvn_exp_setEffectVolume(m_id, effect, volume); });
}

void SessionSdk::setSpeed(int effect, float speed)
{
    locked("kvn_exp_setEffectSpeed", [&] { kvn_exp_setEffectSpeed(m_id, effect, speed); });
}

int SessionSdk::pauseAll()
{
    const int result = locked("kvn_pauseAll", [&] { return kvn_pauseAll(m_id); });
    countRefusal("kvn_pauseAll", result);
    return result;
}

int SessionSdk::resumeAll()
{
    const int result = locked("kvn_resumeAll", [&] { return kvn_resumeAll(m_id); });
    countRefusal("kvn_resumeAll", result);
    return result;
}

uint64_t SessionSdk::plays() const
{
    std::lock_guard counts(m_countsLock);
    return m_plays;
}

std::map<int, uint64_t> SessionSdk::refusedPlays() const
{
    std::lock_guard counts(m_countsLock);
    return m_refusedPlays;
}

std::map<std::string, uint64_t> SessionSdk::otherRefusals() const
{
    std::lock_guard counts(m_countsLock);
    return m_otherRefusals;
}

std::optional<SessionSdk::CallUnderWay> SessionSdk::callUnderWay() const
{
    std::lock_guard counts(m_countsLock);
    return m_underWay;
}
