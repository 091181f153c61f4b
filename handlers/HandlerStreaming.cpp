#include "handlers/HandlerStreaming.h"

#include "core/Error.h"
#include "core/Logger.h"
#include "handlers/EffectProperties.h"
#include "handlers/SerializedContext.h"
#include "quenra-core/src/log.h"

namespace {

constexpr const char* kTag = "HandlerStreaming";

} // namespace

HandlerStreaming::HandlerStreaming(SerializedContext* context)
    : SampleSourceHandler(context, kTag), m_core(kSampleRate, kBufferSize)
{
    qnc::set_log_level(qnc::log::kWarning);
    qnc::set_log_callback(&Logger::zirLogCallback);
    const int maxId = m_context ? m_context->getMaxPatternID() : -1;
    m_core.engine().pattern_reserve_id_range(maxId + 1);
    attachSource(&m_core);
}

HandlerStreaming::~HandlerStreaming()
{
    shutdown();
}

void HandlerStreaming::loadSerializedContext()
{
    std::map<int, std::string> patterns;
    if (m_context)
        m_context->copyMap(patterns);
    for (const auto& [id, json] : patterns) {
        int result;
        {
            std::lock_guard lock(m_lock);
            result = m_core.engine().pattern_load_from_kvx(json, id);
        }
        if (result < 0 && result != eCoreInstanceAllocated)
            Logger(eLogWarn, kTag) << "Unable to reload pattern ID " << id << " : " << Error::toString(result);
        else
            Logger(eLogTrace, kTag) << "Pattern ID " << id << " reloaded.";
    }
}

// --- engine calls, each under the handler lock --------------------------------

int HandlerStreaming::p_getGlobalSpatialOffsetPercent()
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_core.engine().config_global_boost_get() * 100.0);
}

int HandlerStreaming::p_setGlobalSpatialOffsetPercent(int percent)
{
    std::lock_guard lock(m_lock);
    m_core.engine().config_global_boost_set(static_cast<float>(percent) / 100.0f);
    return 0;
}

int HandlerStreaming::p_loadPatternFromJSON(const std::string& json)
{
    int result;
    {
        std::lock_guard lock(m_lock);
        result = m_core.engine().pattern_load_from_kvx(json, -1);
    }
    if (result < 0)
        Logger(eLogErr, kTag) << "Unable to load kvx :" << Error::toString(result);
    else
        Logger(eLogInfo, kTag) << "Pattern loaded. Assigned to ID: " << result;
    return result;
}

int HandlerStreaming::p_unloadPattern(int patternId)
{
    int result;
    {
        std::lock_guard lock(m_lock);
        result = m_core.engine().pattern_unload(patternId);
    }
    if (result < 0)
        Logger(eLogErr, kTag) << "Unable to unload pattern ID " << patternId << " : " << Error::toString(result);
    return result;
}

int HandlerStreaming::p_getPatternSpatialOffsetPercent(int patternId)
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_core.engine().pattern_get_default_boost(patternId));
}

int HandlerStreaming::p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow,
                                                       int maxAccumulation)
{
    std::lock_guard lock(m_lock);
    for (int id : {mainId, fallbackId}) {
        if (!m_core.engine().pattern_is_allocated(id)) {
            Logger(eLogErr, kTag) << "Could not set an accumulation window: Pattern ID " << id << " not found.";
            return eInvalidParam;
        }
    }
    auto [window, inserted] = m_windows.try_emplace(mainId);
    (void)inserted; // an existing window keeps its start and count
    window->second.timeWindow = timeWindow;
    window->second.maxAccumulation = maxAccumulation;
    window->second.fallbackPatternId = fallbackId;
    return 0;
}

int HandlerStreaming::p_eraseAccumulationWindowToPattern(int mainId)
{
    std::lock_guard lock(m_lock);
    if (m_windows.erase(mainId) == 0) {
        Logger(eLogErr, kTag) << "Could not erase an accumulation window: No accumulation set on Pattern ID " << mainId
                              << ".";
        return eInvalidParam;
    }
    return 0;
}

int HandlerStreaming::processAccumulation(int patternId)
{
    qnc::QuenraCore& engine = m_core.engine();
    auto it = m_windows.find(patternId);
    if (it == m_windows.end())
        return engine.sequence_new(patternId, kDeleteWhenEnded, -1);

    AccumulationWindow& window = it->second;
    if (!engine.pattern_is_allocated(window.fallbackPatternId)) {
        Logger(eLogWarn, kTag) << "Accumulation not set, the fallback pattern does not exist.";
        return eInvalidParam;
    }
    const auto current = now();
    const float elapsed =
        static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(current - window.windowStart).count()) /
        1e9f;
    if (window.timeWindow > elapsed) {
        if (window.maxAccumulation > 0 && window.accumulationCount >= window.maxAccumulation) {
            Logger(eLogErr, kTag) << "Max accumulation reached, play event is ignored.";
            return ePlayIgnored;
        }
        const int effect = engine.sequence_new(window.fallbackPatternId, kDeleteWhenEnded, -1);
        if (effect >= 0)
            ++window.accumulationCount;
        return effect;
    }
    const int effect = engine.sequence_new(patternId, kDeleteWhenEnded, -1);
    if (effect >= 0) {
        window.accumulationCount = 0;
        window.windowStart = current;
    }
    return effect;
}

bool HandlerStreaming::isEndedEffect(int effectId)
{
    qnc::QuenraCore& engine = m_core.engine();
    return effectId >= 0 && effectId < engine.sequence_next_auto_id() && engine.sequence_state(effectId) == 0;
}

int HandlerStreaming::p_playEffect(int patternId, kvn_effect_properties_t& properties)
{
    std::lock_guard lock(m_lock);
    const int effectId = processAccumulation(patternId);
    if (effectId < 0) {
        Logger(eLogErr, kTag) << "Could not play effect: " << Error::toString(effectId);
        return effectId;
    }
    EffectProperties::apply(m_core.engine(), effectId, properties);
    const int played = m_core.engine().sequence_play(effectId, properties.playAtTime, 0.0);
    if (played < 0) {
        Logger(eLogErr, kTag) << "Could not play effect: " << Error::toString(played);
        return played;
    }
    return effectId;
}

int HandlerStreaming::p_stopEffect(int effectId, float fadeTime)
{
    int result;
    {
        std::lock_guard lock(m_lock);
        // An effect that has ended is already gone from the engine: stopping
        // it is done, as stopping an ended effect always was.
        result = isEndedEffect(effectId) ? 0 : m_core.engine().sequence_stop(effectId, fadeTime);
    }
    if (result < 0)
        Logger(eLogWarn, kTag) << "Unable to stop effect ID " << effectId << " : " << Error::toString(result);
    return result;
}

int HandlerStreaming::p_effectState(int effectId)
{
    std::lock_guard lock(m_lock);
    const int state = m_core.engine().sequence_state(effectId);
    return state == 1 || state == 2 ? eEffectPlaying : eEffectNotPlaying;
}

int HandlerStreaming::p_pauseAll()
{
    std::lock_guard lock(m_lock);
    m_core.engine().set_pause(true);
    return 0;
}

int HandlerStreaming::p_resumeAll()
{
    std::lock_guard lock(m_lock);
    m_core.engine().set_pause(false);
    return 0;
}

int HandlerStreaming::p_stopAll()
{
    std::lock_guard lock(m_lock);
    m_core.engine().stop_all(0.0);
    return 0;
}

void HandlerStreaming::setEffectVolume(int effectId, float volume)
{
    std::lock_guard lock(m_lock);
    if (!isEndedEffect(effectId))
        m_core.engine().property_volume_set(effectId, volume / 100.0f);
}

void HandlerStreaming::setEffectSpeed(int effectId, float speed)
{
    std::lock_guard lock(m_lock);
    if (!isEndedEffect(effectId))
        m_core.engine().property_speed_set(effectId, speed);
}
