/*
 * Runs the streaming handler on the quenra-core engine, which renders the samples itself. Each
 * pattern the engine loads also keeps a copy of its play model, so a play is built from that copy
 * under m_playLock and queued to the core without taking the handler lock. Queries and effect
 * controls first adopt the queued plays, so they see effects still in the queue. keepPlayModel
 * takes m_playLock while m_lock is held, so m_lock always comes first. Accumulation windows send
 * plays that follow a pattern too closely to its fallback pattern.
 */
#include "handlers/HandlerStreaming.h"

#include <limits>

#include "core/Error.h"
#include "core/Logger.h"
#include "handlers/EffectProperties.h"
#include "handlers/SerializedContext.h"
#include "quenra-core/src/log.h"
#include "quenra-core/src/result.h"

namespace {

constexpr const char* kTag = "HandlerStreaming";

} // namespace

HandlerStreaming::HandlerStreaming(SerializedContext* context)
    : SampleSourceHandler(context, kTag), m_core(kSampleRate, kBufferSize)
{
    qnc::set_log_level(qnc::log::kWarning);
    qnc::set_log_callback(&Logger::zirLogCallback);
    const int maxId = m_context ? m_context->getMaxPatternID() : -1;
    // With no context maxId is -1 and the reserved range is 0. Otherwise the range reaches the
    // highest stored ID, which loadSerializedContext later reloads under those same IDs.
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
            if (result >= 0)
                keepPlayModel(result);
        }
        // A reload that fails with eCoreInstanceAllocated is logged as reloaded rather than warned
        // about.
        if (result < 0 && result != eCoreInstanceAllocated)
            Logger(eLogWarn, kTag) << "Unable to reload pattern ID " << id << " : " << Error::toString(result);
        else
            Logger(eLogTrace, kTag) << "Pattern ID " << id << " reloaded.";
    }
}

// --- engine calls, each under the handler lock --------------------------------

void HandlerStreaming::keepPlayModel(int patternId)
{
    // When the engine has no model for the ID, as after an unload, the stored copy is erased, so
    // plays of that pattern fail with eCorePatternNotAllocated.
    auto model = m_core.engine().pattern_play_model(patternId);
    std::lock_guard plays(m_playLock);
    if (model.model)
        m_playModels[patternId] = std::move(model);
    else
        m_playModels.erase(patternId);
}

qnc::QuenraCore& HandlerStreaming::engineWithPlays()
{
    // Plays queued by p_playEffect reach the engine here, before any call that reads or changes
    // effects.
    m_core.adoptQueued();
    return m_core.engine();
}

int HandlerStreaming::p_getGlobalSpatialOffsetPercent()
{
    std::lock_guard lock(m_lock);
    // The boost is held as a fraction and truncated: 0.257 gives 25.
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
        if (result >= 0)
            keepPlayModel(result);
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
        // Runs whether or not the unload worked, so the play model copy always matches the engine.
        keepPlayModel(patternId);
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
    std::lock_guard lock(m_playLock);
    // Both the main and the fallback pattern must have a play model; the first one missing ends
    // the call.
    for (int id : {mainId, fallbackId}) {
        if (!m_playModels.contains(id)) {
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
    std::lock_guard lock(m_playLock);
    if (m_windows.erase(mainId) == 0) {
        Logger(eLogErr, kTag) << "Could not erase an accumulation window: No accumulation set on Pattern ID " << mainId
                              << ".";
        return eInvalidParam;
    }
    return 0;
}

// Called with m_playLock held. Returns 0 with chosen set to the pattern to play, or a negative
// code. With timeWindow 0.5 and maxAccumulation 2: a play at 0 s opens a window and plays the main
// pattern; plays at 0.1 s and 0.2 s play the fallback (count 1, then 2); a play at 0.3 s is
// ignored; one at 0.6 s plays the main pattern and opens a new window. A maxAccumulation of 0 or
// less puts no limit on the count.
int HandlerStreaming::processAccumulation(int patternId, int& chosen)
{
    chosen = patternId;
    auto it = m_windows.find(patternId);
    if (it == m_windows.end())
        return 0;

    AccumulationWindow& window = it->second;
    if (!m_playModels.contains(window.fallbackPatternId)) {
        Logger(eLogWarn, kTag) << "Accumulation not set, the fallback pattern does not exist.";
        return eInvalidParam;
    }
    const auto current = now();
    // Before the first play there is no start, so the elapsed time is infinite and that play opens
    // the window.
    const float elapsed =
        window.windowStart
            ? static_cast<float>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(current - *window.windowStart).count()) /
                  1e9f
            : std::numeric_limits<float>::infinity();
    if (window.timeWindow > elapsed) {
        if (window.maxAccumulation > 0 && window.accumulationCount >= window.maxAccumulation) {
            Logger(eLogErr, kTag) << "Max accumulation reached, play event is ignored.";
            return ePlayIgnored;
        }
        ++window.accumulationCount;
        chosen = window.fallbackPatternId;
        return 0;
    }
    // A missing main pattern is refused here, leaving the old window start and count as they were.
    if (!m_playModels.contains(patternId))
        return qnc::eCorePatternNotAllocated;
    window.accumulationCount = 0;
    window.windowStart = current;
    return 0;
}

bool HandlerStreaming::isEndedEffect(int effectId)
{
    qnc::QuenraCore& engine = m_core.engine();
    // An ID below the engine's next automatic ID whose state is 0 counts as ended. Negative IDs
    // and later IDs do not count as ended.
    return effectId >= 0 && effectId < engine.sequence_next_auto_id() && engine.sequence_state(effectId) == 0;
}

int HandlerStreaming::p_playEffect(int patternId, kvn_effect_properties_t& properties)
{
    std::unique_lock lock(m_playLock);
    int chosen = patternId;
    const int accumulated = processAccumulation(patternId, chosen);
    // When accumulation refused the play, the lookup is skipped so that its own code is returned.
    const auto model = accumulated < 0 ? m_playModels.end() : m_playModels.find(chosen);
    if (model == m_playModels.end()) {
        // The lock is released before logging, so other plays are not held up by the log.
        lock.unlock();
        const int refused = accumulated < 0 ? accumulated : qnc::eCorePatternNotAllocated;
        Logger(eLogErr, kTag) << "Could not play effect: " << Error::toString(refused);
        return refused;
    }
    // Built only from the copied model and boost, so the play needs m_playLock but not the engine
    // lock. The engine deletes the sequence once it ends, which isEndedEffect allows for.
    qnc::Sequence sequence(chosen, kDeleteWhenEnded, *model->second.model, model->second.boost);
    EffectProperties::apply(sequence, properties);
    if (const int played = sequence.play(properties.playAtTime, 0.0); played < 0) {
        lock.unlock();
        Logger(eLogErr, kTag) << "Could not play effect: " << Error::toString(played);
        return played;
    }
    // The effect ID is taken only after the play succeeded. The sequence waits in the core's queue
    // until engineWithPlays or the sample source adopts it.
    const int effectId = m_nextEffectId++;
    m_core.queuePlay(qnc::QuenraCore::sequence_node(effectId, std::move(sequence)));
    return effectId;
}

int HandlerStreaming::p_stopEffect(int effectId, float fadeTime)
{
    int result;
    {
        std::lock_guard lock(m_lock);
        // An effect that has ended is already gone from the engine: stopping
        // it is done, as stopping an ended effect always was.
        qnc::QuenraCore& engine = engineWithPlays();
        // Every other ID goes to the engine, whose result, negative on failure, is logged and
        // returned.
        result = isEndedEffect(effectId) ? 0 : engine.sequence_stop(effectId, fadeTime);
    }
    if (result < 0)
        Logger(eLogWarn, kTag) << "Unable to stop effect ID " << effectId << " : " << Error::toString(result);
    return result;
}

int HandlerStreaming::p_effectState(int effectId)
{
    std::lock_guard lock(m_lock);
    const int state = engineWithPlays().sequence_state(effectId);
    // Engine states 1 and 2 count as playing; every other state, unknown IDs included, counts as
    // not playing.
    return state == 1 || state == 2 ? eEffectPlaying : eEffectNotPlaying;
}

int HandlerStreaming::p_pauseAll()
{
    std::lock_guard lock(m_lock);
    engineWithPlays().set_pause(true);
    return 0;
}

int HandlerStreaming::p_resumeAll()
{
    std::lock_guard lock(m_lock);
    engineWithPlays().set_pause(false);
    return 0;
}

int HandlerStreaming::p_stopAll()
{
    std::lock_guard lock(m_lock);
    engineWithPlays().stop_all(0.0);
    return 0;
}

void HandlerStreaming::setEffectVolume(int effectId, float volume)
{
    std::lock_guard lock(m_lock);
    qnc::QuenraCore& engine = engineWithPlays();
    // The volume arrives as a percentage and is passed as a fraction: 50 gives 0.5. An ended
    // effect is skipped without error.
    if (!isEndedEffect(effectId))
        engine.property_volume_set(effectId, volume / 100.0f);
}

void HandlerStreaming::setEffectSpeed(int effectId, float speed)
{
    std::lock_guard lock(m_lock);
    qnc::QuenraCore& engine = engineWithPlays();
    if (!isEndedEffect(effectId))
        engine.property_speed_set(effectId, speed);
}
