#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "handlers/SampleSourceHandler.h"
#include "handlers/UniCore.h"

// The default back-end: renders every effect on the host with the engine
// and streams the samples to the vest (or to a sound card). It adds
// accumulation windows and the conversion of the public play properties; the
// worker routines that scan, connect, stream and disconnect are shared.
class HandlerStreaming : public SampleSourceHandler {
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr std::size_t kBufferSize = 512;

    explicit HandlerStreaming(SerializedContext* context);
    ~HandlerStreaming() override;

    HandlerType getHandlerType() const override { return eHandlerStreaming; }
    void loadSerializedContext() override;

    // volume in percent.
    void setEffectVolume(int effectId, float volume);
    void setEffectSpeed(int effectId, float speed);

protected:
    int p_getGlobalSpatialOffsetPercent() override;
    int p_setGlobalSpatialOffsetPercent(int percent) override;
    int p_loadPatternFromJSON(const std::string& json) override;
    int p_unloadPattern(int patternId) override;
    int p_getPatternSpatialOffsetPercent(int patternId) override;
    int p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow, int maxAccumulation) override;
    int p_eraseAccumulationWindowToPattern(int mainId) override;
    int p_playEffect(int patternId, kvn_effect_properties_t& properties) override;
    int p_stopEffect(int effectId, float fadeTime) override;
    int p_effectState(int effectId) override;
    int p_pauseAll() override;
    int p_resumeAll() override;
    int p_stopAll() override;

    // The clock of the accumulation windows; tests may move it.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

private:
    struct AccumulationWindow {
        // The main pattern's last play; none before the first, so that the
        // first play never counts as inside a window, however long the
        // clock has been running.
        std::optional<std::chrono::steady_clock::time_point> windowStart;
        float timeWindow = 0.0f;                              // seconds
        int accumulationCount = 0;
        int maxAccumulation = 0; // 0 or less: no limit
        int fallbackPatternId = -1;
    };

    // Every effect is deleted from the engine when it ends: kept, each play
    // would hold its whole model for as long as the connection lasts.
    static constexpr bool kDeleteWhenEnded = true;

    // The pattern to play for a play of patternId, after its accumulation
    // window (under m_playLock): 0 and the pattern in chosen, or an error.
    int processAccumulation(int patternId, int& chosen);
    // The loaded pattern's model kept for plays (under m_lock).
    void keepPlayModel(int patternId);
    // The engine with every queued play in it (under m_lock).
    qnc::QuenraCore& engineWithPlays();
    // An id the engine gave out whose effect has ended and been deleted
    // (under m_lock, plays adopted). Effect ids only grow, so no later
    // effect has it.
    bool isEndedEffect(int effectId);

    UniCore m_core;
    // A play is built under m_playLock alone and queued to the engine: the
    // streaming thread holds m_lock while it renders, and a play never waits
    // for that. Lock order: m_lock, then m_playLock.
    std::mutex m_playLock;
    std::map<int, qnc::QuenraCore::PlayModel> m_playModels; // every loaded pattern
    std::map<int, AccumulationWindow> m_windows;
    int m_nextEffectId = 0;
};
