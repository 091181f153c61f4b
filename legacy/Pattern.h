#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "legacy/Track.h"
#include "legacy/TransformationParameters.h"

// A pattern as the legacy back-end plays it: loaded once from a document
// that passed the engine's validation, each sample kept as the head of its
// play command with its keys. Shared by the back-end and every sequence
// playing it.
class Pattern {
public:
    // The most vest slots one play of a pattern may hold at once.
    static constexpr int kMaxSlots = 5;

    // The accumulation window bound to a pattern: plays of it beyond the
    // maximum within the window are played with the fallback pattern.
    struct Fallback {
        std::optional<std::chrono::steady_clock::time_point> windowStart; // none until the first play
        float timeWindow = 0.0f; // seconds
        int accumulatedPlays = 0;
        int maxAccumulation = 0;
        std::shared_ptr<Pattern> pattern;
        int referenceEffectId = 0;
        int openingPriority = 0;
    };

    // The pattern of a document, with error 0; or an empty pointer with
    // error -5 when the document is not valid or needs more than kMaxSlots
    // simultaneous slots.
    static std::shared_ptr<Pattern> make(const std::string& text, int& error);

    // Duration, boost and tracks from a validated document; returns 0.
    int fillPatternFromJson(const nlohmann::json& document);

    int getNbSlots() const { return m_slotCount; }
    int getNbTracks() const { return static_cast<int>(m_tracks.size()); }
    float getDuration() const { return m_duration; }
    int getBoost() const { return m_boost; }
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }

    int getNbSamples(int track) const;
    float getTrackSampleStartTimestamp(int track, int sample) const;
    // The sample's timestamp + max duration, or 0 when it has no max duration.
    float getTrackSampleEndTimestamp(int track, int sample) const;
    bool isTrackSampleLast(int track, int sample) const;
    const Track& getTrack(int track) const { return *m_tracks[static_cast<std::size_t>(track)]; }

    // Fills the play command of one sample (Track::fillDataVector) with the
    // boost globalOffset + the pattern's boost, or + effectBoost when
    // usePatternBoost is false.
    int fillDataVector(int track, int sample, float volume, float speed, bool muted, float offset,
                       TransformationParameters& transform, int globalOffset, int effectBoost, bool usePatternBoost,
                       unsigned char (&out)[Track::kCommandSize]);

    // Binds an accumulation window. Rebinding keeps the counts and the
    // reference of the current window but restarts it.
    void bindFallback(std::shared_ptr<Pattern>& fallback, float timeWindow, int maxAccumulation);
    void unbindFallback();
    Fallback* getFallback() { return m_fallback.get(); }

private:
    int m_boost = 0;
    float m_duration = 0.0f; // seconds
    int m_slotCount = 0;
    std::vector<std::shared_ptr<Track>> m_tracks;
    int m_id = 0;
    std::unique_ptr<Fallback> m_fallback;
};
