/*
 * Drives one play of a pattern on the vest. For each track it keeps a current sample, a start
 * offset and a state; it also maps each slot it holds to its track and measures time with an
 * injectable clock. playSequence starts the play. The owner then calls update repeatedly, which
 * sends due samples while slots allow, and calls slotFreed when the vest releases a slot, which
 * moves that track on. When every track has finished, update either ends the play or waits out the
 * repeat delay. stopSequence stops at once or starts a fade that update completes.
 * addPauseDuration removes paused time, and nextEventTime says when update next has work.
 */
#include "legacy/Sequence.h"

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "core/Logger.h"

namespace {

const char* const kTag = "Sequence";
// Slot numbers the vest gives; anything else from a play is not a slot.
constexpr int kLastSlot = 253;
// Far beyond any boost a command can use (0 to 100 after the global offset),
// and far from overflowing when added to it.
constexpr double kBoostLimit = 1.0e6;

} // namespace

std::shared_ptr<Sequence> Sequence::make(ISequenceBackend* handler, const std::shared_ptr<Pattern>& pattern,
                                         kvn_effect_properties_t& properties, Clock clock)
{
    // An empty clock falls back to the steady clock; tests can pass their own.
    if (!clock)
        clock = [] { return std::chrono::steady_clock::now(); };
    return std::make_shared<Sequence>(handler, pattern, properties, std::move(clock));
}

int Sequence::convertEffectBoost(int effectBoost)
{
    if (effectBoost == 0)
        return 0;
    // The exponent is boost times 0.02, and the sign is put back after the power. For example, 50
    // gives 10, 100 gives 100, -50 gives -10 and 1 gives 1 after truncation. 400 would give 1e8,
    // but it is capped at kBoostLimit.
    const float exponent = static_cast<float>(effectBoost) * 0.02f;
    const double magnitude = std::min(std::pow(10.0, static_cast<double>(std::abs(exponent))), kBoostLimit);
    return static_cast<int>(effectBoost > 0 ? magnitude : -magnitude);
}

Sequence::Sequence(ISequenceBackend* handler, const std::shared_ptr<Pattern>& pattern,
                   const kvn_effect_properties_t& properties, Clock clock)
    : m_clock(std::move(clock)),
      m_handler(handler),
      m_pattern(pattern),
      m_playAt(properties.playAtTime),
      m_volume(properties.volume),
      m_speed(properties.speed),
      m_repeatCount(properties.repeatCount),
      // A negative delay counts as none.
      m_repeatDelay(properties.repeatDelay > 0.0f ? properties.repeatDelay : 0.0f),
      m_maxDuration(properties.maxDuration),
      m_boost(convertEffectBoost(properties.effectBoost)),
      m_override(properties.overridePatternBoost),
      m_priority(properties.priority),
      m_transform(TransformationParameters::fromProperties(properties))
{
    // The per-track vectors must be sized before setInitialStateFromPlayAtTime reads them.
    const auto tracks = static_cast<std::size_t>(m_pattern->getNbTracks());
    m_currentSample.assign(tracks, 0);
    m_startOffset.assign(tracks, 0.0f);
    m_trackState.assign(tracks, eTrackWaiting);
    // At most as many slots as the pattern's largest count of simultaneous effects.
    m_slotLimit = m_pattern->getNbSlots();
    setInitialStateFromPlayAtTime();
}

void Sequence::setInitialStateFromPlayAtTime()
{
    const float duration = m_pattern->getDuration();
    if (duration != 0.0f) {
        const int n = m_repeatCount;
        // The whole play lasts n cycles plus n-1 delays. For example, n=2, duration 3 and delay 1
        // give 7, so a play-at of 7 or later never plays.
        if (n > 0 && m_playAt >= static_cast<float>(n - 1) * m_repeatDelay + static_cast<float>(n) * duration) {
            Logger(eLogInfo, kTag) << "Effect will not play as playAt time exceed the time to repeat the pattern.";
            m_state = eEnded;
            return;
        }
        // Skip the whole cycles before the play-at. Counted at once, so that a
        // far play-at neither takes long nor stalls on single-precision steps.
        const float cycle = duration + m_repeatDelay;
        if (m_playAt > cycle) {
            // For example, duration 3 and delay 1 give a cycle of 4. A play-at of 9 gives
            // ceil(2.25)-1 = 2 cycles skipped and a rest of 1. The two loops correct rounding so
            // that the rest lands in (0, cycle].
            double skipped = std::ceil(static_cast<double>(m_playAt) / cycle) - 1.0;
            double rest = static_cast<double>(m_playAt) - skipped * cycle;
            for (; rest > cycle; rest -= cycle)
                skipped += 1.0;
            for (; rest <= 0.0 && skipped > 0.0; rest += cycle)
                skipped -= 1.0;
            m_playAt = static_cast<float>(rest);
            // An endless repetition has no count to lower.
            if (n > 0)
                m_repeatCount = n - static_cast<int>(skipped);
        }
    }

    const auto tracks = static_cast<int>(m_trackState.size());
    for (int t = 0; t < tracks; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const int samples = m_pattern->getNbSamples(t);
        // s is a reference to the stored cursor, so skipping past samples advances it. A sample
        // with no maximum duration has an end of 0 and is never skipped here.
        for (int& s = m_currentSample[i]; s < samples; ++s) {
            const float end = m_pattern->getTrackSampleEndTimestamp(t, s);
            if (end != 0.0f && end <= m_playAt)
                continue; // over before the play-at
            const float start = m_pattern->getTrackSampleStartTimestamp(t, s);
            // A sample already under way starts partway through. For example, a start of 2 and a
            // play-at of 2.5 give an offset of 0.5.
            if (start <= m_playAt)
                m_startOffset[i] = m_playAt - start;
            break;
        }
        if (m_currentSample[i] >= samples)
            finishTrack(i);
    }

    if (tracks > 0 && m_finishedTracks >= tracks) {
        // The play-at lies after the last sample: the rest of this cycle and
        // the repeat delay pass before the next cycle starts.
        Logger(eLogTrace, kTag) << "Hitting a wait!";
        // For example, duration 3, delay 1 and a play-at of 3.5 give a wait offset of 0.5, so
        // update waits only the remaining 0.5 s.
        m_waitOffset = m_playAt - duration;
        if (m_repeatCount == 1)
            return; // the last cycle: nothing is left, the first update ends it
        // This cycle is over: the wait leads straight into the next one.
        m_currentSample.assign(m_trackState.size(), 0);
        m_trackState.assign(m_trackState.size(), eTrackWaiting);
        m_finishedTracks = 0;
        if (m_repeatCount > 1)
            --m_repeatCount;
        m_playAt = 0.0f;
        m_waiting = true;
    }
}

// The clock difference is taken in whole nanoseconds and then turned into float seconds.
float Sequence::secondsSince(std::chrono::steady_clock::time_point then) const
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock() - then).count();
    return static_cast<float>(nanoseconds) / 1.0e9f;
}

void Sequence::finishTrack(std::size_t track)
{
    m_trackState[track] = eTrackFinished;
    ++m_finishedTracks;
}

int Sequence::playSequence(bool muted)
{
    // Returns -1 for a sequence that is already playing or has ended, so each sequence plays once.
    if (m_state != eCreated) {
        Logger(eLogTrace, kTag) << "Sequence already playing (ID: " << m_id << ")";
        return -1;
    }
    m_muted = muted;
    // m_start measures the maximum duration; m_cycleStart measures sample times within the current
    // cycle.
    m_start = m_cycleStart = m_clock();
    m_cyclePause = m_fadePause = m_totalPause = 0.0f;
    // Playing before the first update, so that an update that ends the
    // sequence leaves it ended.
    m_state = muted ? ePlayingMuted : ePlaying;
    return update();
}

int Sequence::update()
{
    if (m_state == eEnded)
        return 0;
    // Only unpaused time counts. For example, 7 s elapsed with 3 s paused makes 4 s, which is
    // still under a maximum of 5 s.
    if (m_maxDuration != 0.0f && m_maxDuration <= secondsSince(m_start) - m_totalPause) {
        Logger(eLogTrace, kTag) << "Effect max duration reached.";
        stopSequence(0.0f);
        m_state = eEnded;
        return 0;
    }

    float remaining = 0.0f;
    float ratio = 1.0f;
    // For example, a 2 s fade that is 0.5 s in leaves 1.5 s, so new samples play at 0.75 of the
    // volume.
    if (m_fadeDuration > 0.0f) {
        remaining = m_fadeDuration - (secondsSince(m_fadeStart) - m_fadePause);
        if (remaining < 0.0f) {
            if (!m_skip)
                Logger(eLogInfo, kTag)
                    << "Remaining samples of the pattern are skipped as they are too close to the end of the fadeout.";
            m_skip = true;
        } else {
            ratio = remaining / m_fadeDuration;
        }
    }

    const auto tracks = static_cast<int>(m_trackState.size());
    if (!m_skip) {
        // Time into the current cycle, less the pauses taken during it.
        const float elapsed = secondsSince(m_cycleStart) - m_cyclePause;
        float t = 0.0f;
        if (m_waiting) {
            // After the wait, a new cycle starts now with t at 0, so only samples that start at 0
            // are due on this update.
            if (elapsed < m_repeatDelay - m_waitOffset)
                return 0;
            m_cycleStart = m_clock();
            m_cyclePause = 0.0f;
            m_waiting = false;
            m_waitOffset = 0.0f;
        } else {
            // Speed scales pattern time; at speed 2, a sample at 1 s is due after 0.5 s.
            t = elapsed * m_speed;
        }
        for (int i = 0; i < tracks; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // A sample is sent only when its track is waiting, its start has been reached and the
            // slots held are below the limit.
            if (m_trackState[k] != eTrackWaiting ||
                m_pattern->getTrackSampleStartTimestamp(i, m_currentSample[k]) > t + m_playAt ||
                static_cast<int>(m_slots.size()) >= m_slotLimit)
                continue;
            const int r = sendPlayMsg(i, m_currentSample[k], ratio);
            Logger(eLogTrace, kTag) << "Track -  " << i << "/" << m_currentSample[k] << " is playing on slot "
                                    << std::hex << r;
            // break leaves the remaining tracks for later updates; this sample stays due and is
            // retried then.
            if (r == eNoSlotAvailable) {
                Logger(eLogErr, kTag) << "Send play msg failed: no slot available";
                break;
            }
            if (r == eDeviceNotReachable) {
                Logger(eLogErr, kTag) << "Send play msg failed: device not reachable";
                break;
            }
            if (r == eInvalidParam) {
                Logger(eLogErr, kTag) << "Send play message failed: invalid parameter in pattern, effect is "
                                           "stopped and pattern discarded.";
                releaseResources();
                // The slots are released before the back-end is asked to unload the pattern, and
                // the caller receives -2.
                m_handler->unloadPattern(m_pattern->getId());
                return eInvalidParam;
            }
            if (r < 0 || r > kLastSlot) {
                // Not a slot: nothing is recorded and the sample stays due.
                Logger(eLogErr, kTag) << "Send play msg failed: " << Error::toString(r) << " (" << r << ")";
                break;
            }
            // The track stays in the playing state until slotFreed reports this slot.
            m_handler->registerSlot(r, m_muted, m_id);
            m_slots[r] = i;
            m_trackState[k] = eTrackPlaying;
            // Started during a fade-out: it fades out with the rest.
            if (m_fadeDuration > 0.0f)
                m_handler->stopCommand(r, remaining);
        }
    }

    if (m_skip) {
        // Nothing more is sent: tracks waiting for a sample are done, and the
        // sequence ends once the vest has freed the slots still held.
        for (std::size_t k = 0; k < m_trackState.size(); ++k)
            if (m_trackState[k] == eTrackWaiting)
                finishTrack(k);
    }
    // While skipping, this condition is met only once slotFreed has finished the tracks that still
    // held slots.
    if (m_finishedTracks >= tracks) {
        if (m_repeatCount == 1 || m_skip) {
            m_state = eEnded;
        } else {
            m_currentSample.assign(m_currentSample.size(), 0);
            m_trackState.assign(m_trackState.size(), eTrackWaiting);
            // An endless repetition (0 or less) keeps its count.
            if (m_repeatCount > 1)
                --m_repeatCount;
            m_waiting = true;
            // The wait offset is 0 here, so the full repeat delay runs from this moment.
            m_cycleStart = m_clock();
            m_cyclePause = 0.0f;
            m_finishedTracks = 0;
            m_playAt = 0.0f;
        }
    }
    return 0;
}

int Sequence::sendPlayMsg(int track, int sample, float ratio)
{
    const auto k = static_cast<std::size_t>(track);
    // The pattern's boost is used unless overridePatternBoost is set; in that case the converted
    // effect boost is used instead.
    m_pattern->fillDataVector(track, sample, m_volume * ratio, m_speed, m_muted, m_startOffset[k], m_transform,
                              m_handler->getGlobalSpatialOffsetPercent(), m_boost, !m_override, m_playBuffer);
    // The offset is used up, so only the first sample sent after the play-at starts partway
    // through.
    m_startOffset[k] = 0.0f;
    return m_handler->playCommand(m_playBuffer);
}

int Sequence::slotFreed(int slot)
{
    // A slot this sequence does not hold returns -1 and changes nothing.
    const auto held = m_slots.find(slot);
    if (held == m_slots.end()) {
        Logger(eLogDebug, kTag) << "Could not find slot index.";
        return -1;
    }
    const auto k = static_cast<std::size_t>(held->second);
    m_slots.erase(held);
    // A slot freed after the fade has run out finishes its track and stops any further sends.
    // Otherwise the track finishes on its last sample or moves on to the next one.
    if (m_fadeDuration > 0.0f && secondsSince(m_fadeStart) - m_fadePause > m_fadeDuration) {
        m_skip = true;
        finishTrack(k);
    } else if (m_pattern->isTrackSampleLast(static_cast<int>(k), m_currentSample[k])) {
        finishTrack(k);
    } else {
        m_trackState[k] = eTrackWaiting;
        ++m_currentSample[k];
    }
    return 0;
}

void Sequence::forgetSlots(float fadeTime)
{
    // Each held slot is stopped and unregistered before the map is cleared, so nothing further is
    // tracked.
    for (const auto& [slot, track] : m_slots) {
        m_handler->stopCommand(slot, fadeTime);
        m_handler->unregisterSlot(slot);
    }
    m_slots.clear();
    m_state = eEnded;
}

int Sequence::stopSequence(float fadeTime)
{
    // A sequence that never started is ended as well, so playSequence refuses it afterwards.
    if (m_state == eCreated) {
        Logger(eLogTrace, kTag) << "Cannot stop sequence (ID: " << m_id << "): never started playing";
        m_state = eEnded;
        return -1;
    }
    // The state stays unchanged; update scales the volume by the fade ratio and switches to
    // skipping once the fade has elapsed.
    if (fadeTime > 0.0f) {
        // update carries the fade-out on and ends the sequence.
        m_fadeStart = m_clock();
        m_fadePause = 0.0f;
        m_fadeDuration = fadeTime;
        for (const auto& [slot, track] : m_slots)
            m_handler->stopCommand(slot, fadeTime);
        return 0;
    }
    // No fade (a negative one included): stop at once.
    forgetSlots(0.0f);
    return 0;
}

void Sequence::releaseResources()
{
    forgetSlots(0.0f);
}

int Sequence::setMuted(bool muted)
{
    // Returns the earlier state as an int. States other than the two playing ones keep only
    // m_muted, which later sends use.
    const int previous = m_state;
    m_muted = muted;
    if (muted && previous == ePlaying)
        m_state = ePlayingMuted;
    else if (!muted && previous == ePlayingMuted)
        m_state = ePlaying;
    return previous;
}

void Sequence::addPauseDuration(std::chrono::duration<float> seconds)
{
    // A pause shifts the cycle and total clocks, and the fade clock only while a fade is running.
    m_cyclePause += seconds.count();
    m_totalPause += seconds.count();
    if (m_fadeDuration > 0.0f)
        m_fadePause += seconds.count();
}

std::chrono::steady_clock::time_point Sequence::nextEventTime() const
{
    using TimePoint = std::chrono::steady_clock::time_point;
    // m_state is read once, with an atomic load.
    const int state = m_state.load();
    if (state == eEnded || state == eCreated)
        return TimePoint::max();
    const auto after = [](TimePoint from, double seconds) {
        // Beyond a day is as good as never, and keeps the sum in range.
        if (!(seconds < 86400.0))
            return TimePoint::max();
        // A negative delay is clamped to 0, so work that is already due reports the reference time
        // itself.
        return from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(std::max(seconds, 0.0)));
    };
    TimePoint next = TimePoint::max();
    // The maximum-duration deadline moves later by the time paused.
    if (m_maxDuration != 0.0f)
        next = std::min(next, after(m_start, static_cast<double>(m_maxDuration) + m_totalPause));
    if (m_fadeDuration > 0.0f && !m_skip)
        next = std::min(next, after(m_fadeStart, static_cast<double>(m_fadeDuration) + m_fadePause));
    if (m_skip)
        return next;
    if (m_waiting)
        return std::min(next, after(m_cycleStart, static_cast<double>(m_repeatDelay - m_waitOffset) + m_cyclePause));
    // With every slot held, only slotFreed can make room; with a speed of 0 or less, pattern time
    // never advances.
    if (static_cast<int>(m_slots.size()) >= m_slotLimit || !(m_speed > 0.0f))
        return next;
    for (std::size_t k = 0; k < m_trackState.size(); ++k) {
        if (m_trackState[k] != eTrackWaiting)
            continue;
        const float start = m_pattern->getTrackSampleStartTimestamp(static_cast<int>(k), m_currentSample[k]);
        // For example, a start of 2, a play-at of 0.5 and a speed of 1.5 put the sample 1 s after
        // the cycle start, plus pauses.
        const double elapsed = (static_cast<double>(start) - m_playAt) / m_speed + m_cyclePause;
        next = std::min(next, after(m_cycleStart, elapsed));
    }
    return next;
}

void Sequence::addPlayingSlots(int& mask) const
{
    auto bits = static_cast<unsigned>(mask);
    // Slot numbers are folded modulo 32, so slot 33 sets the same bit as slot 1.
    for (const auto& [slot, track] : m_slots)
        bits |= 1u << (slot % 32);
    mask = static_cast<int>(bits);
}

bool Sequence::hasGreaterPriority(const std::shared_ptr<Sequence>& a, const std::shared_ptr<Sequence>& b)
{
    // On equal priority, the sequence with the smaller or equal slot limit ranks higher.
    if (a->m_priority == b->m_priority)
        return a->m_slotLimit <= b->m_slotLimit;
    // A lower priority number ranks higher; for example, priority 1 beats priority 3.
    return a->m_priority < b->m_priority;
}
