#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <KorvaneSDK.h>

#include "legacy/ISequenceBackend.h"
#include "legacy/Pattern.h"
#include "legacy/TransformationParameters.h"

// One played effect in the legacy back-end: decides when each sample of its
// pattern is due, has it filled into a play command and sent, and tracks the
// vest slots its samples hold. It repeats the pattern with a delay, can
// start part-way, fades out on stop, and follows the back-end's pause, mute
// and slot budget.
//
// No lock of its own: made on an application thread, then used by the
// back-end's sequencing thread only (the state may be read from anywhere).
class Sequence {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    enum track_state_t : int {
        eTrackWaiting = 0,  // its current sample is due or will be
        eTrackPlaying = 1,  // its current sample holds a slot
        eTrackFinished = 2, // its last sample has played
    };
    enum State : int {
        eEnded = -1,
        eCreated = 0,
        ePlayingMuted = 1,
        ePlaying = 2,
    };

    // The clock defaults to the steady clock; tests give a simulated one.
    static std::shared_ptr<Sequence> make(ISequenceBackend* handler, const std::shared_ptr<Pattern>& pattern,
                                          kvn_effect_properties_t& properties, Clock clock = {});

    // The effect boost as the vest's percent: 10^(b/50), sign kept, truncated.
    static int convertEffectBoost(int effectBoost);

    void setSequenceID(int id) { m_id = id; }
    int getSequenceID() const { return m_id; }
    int getPriority() const { return m_priority; }
    int getMaxSlots() const { return m_slotLimit; }
    int sequenceState() const { return m_state.load(); }
    int getBoost() const { return m_boost; }
    // Cycles left, this one included; 0 or less repeats without end.
    int getRepeatCount() const { return m_repeatCount; }
    // The effect whose accumulation window this play joined; -1 for none.
    void setReferenceEffectId(int effectId) { m_referenceEffectId = effectId; }
    int getReferenceEffectId() const { return m_referenceEffectId; }

    // Starts it: -1 when it is not new, else the first update's result.
    int playSequence(bool muted);
    // One turn of the back-end's loop: sends what is due. 0, or -2 when the
    // vest refused the pattern (the sequence has then ended).
    int update();
    // Stops at once, or fades out over fadeTime seconds.
    int stopSequence(float fadeTime);
    // The vest freed one of this sequence's slots: -1 when it holds none such.
    int slotFreed(int slot);
    void releaseResources();
    // Playing sequences switch between muted and playing; returns the
    // previous state.
    int setMuted(bool muted);
    void addPauseDuration(std::chrono::duration<float> seconds);
    // When update() next has something to do on its own (a sample due, a
    // repeat delay or a fade-out over, the max duration reached), on the
    // sequence's clock; time_point::max() when only the vest can move it on
    // (by freeing a slot). update() may still find nothing to do then, within
    // the rounding of its single-precision arithmetic.
    std::chrono::steady_clock::time_point nextEventTime() const;
    // Sets bit (slot mod 32) for every slot held.
    void addPlayingSlots(int& mask) const;

    // Ordering for the slot budget: the higher priority (smaller value)
    // first; on equal priorities the one needing fewer slots.
    static bool hasGreaterPriority(const std::shared_ptr<Sequence>& a, const std::shared_ptr<Sequence>& b);

    Sequence(ISequenceBackend* handler, const std::shared_ptr<Pattern>& pattern,
             const kvn_effect_properties_t& properties, Clock clock);

private:
    void setInitialStateFromPlayAtTime();
    int sendPlayMsg(int track, int sample, float ratio);
    // Seconds from then to now, in single precision.
    float secondsSince(std::chrono::steady_clock::time_point then) const;
    void finishTrack(std::size_t track);
    // Stops and unregisters every slot held; the sequence ends.
    void forgetSlots(float fadeTime);

    Clock m_clock;
    std::chrono::steady_clock::time_point m_start{};
    std::chrono::steady_clock::time_point m_cycleStart{};
    float m_cyclePause = 0.0f;
    // All pauses since the start: the max duration counts playing time only.
    float m_totalPause = 0.0f;
    float m_fadePause = 0.0f;
    std::chrono::steady_clock::time_point m_fadeStart{};
    float m_fadeDuration = 0.0f;
    ISequenceBackend* m_handler;
    std::shared_ptr<Pattern> m_pattern;
    int m_referenceEffectId = -1;
    float m_playAt = 0.0f;
    float m_volume = 100.0f;
    float m_speed = 1.0f;
    int m_repeatCount = 1;
    float m_repeatDelay = 0.0f;
    float m_maxDuration = 0.0f;
    int m_boost = 0;
    bool m_override = false;
    int m_priority = 5;
    TransformationParameters m_transform;
    bool m_muted = false;
    bool m_skip = false;
    int m_slotLimit = 0;
    bool m_waiting = false;
    int m_finishedTracks = 0;
    float m_waitOffset = 0.0f;
    int m_id = -1;
    std::atomic<int> m_state{eCreated};
    std::map<int, int> m_slots; // slot -> track
    std::vector<int> m_currentSample;
    std::vector<float> m_startOffset;
    std::vector<track_state_t> m_trackState;
    unsigned char m_playBuffer[Track::kCommandSize] = {};
};
