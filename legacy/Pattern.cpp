/*
 * Loads a pattern from text through the engine's validating parser, then copies its duration,
 * boost and tracks into Track objects. After that it answers sample queries by forwarding them to
 * the matching track, and it builds play commands with the boosts added together. The accumulation
 * fallback is an optional heap object: bindFallback creates it the first time and unbindFallback
 * destroys it.
 */
#include "legacy/Pattern.h"

#include <cstdint>
#include <limits>

#include "core/Logger.h"
#include "quenra-core/src/pattern.h"

namespace {

// patternBoost as an integer: the fraction dropped, values beyond the range
// of int held at its ends.
int wholeBoost(const nlohmann::json& value)
{
    // Both ends of int are exact as doubles, so the comparisons below hold no rounding.
    constexpr double kLow = std::numeric_limits<int>::min();
    constexpr double kHigh = std::numeric_limits<int>::max();
    const double boost = value.get<double>();
    // The negated test also catches NaN and maps it to the minimum. For example, 3.9 gives 3, -3.9
    // gives -3 and 5e9 gives the int maximum.
    if (!(boost > kLow))
        return std::numeric_limits<int>::min();
    if (boost >= kHigh)
        return std::numeric_limits<int>::max();
    return static_cast<int>(boost);
}

} // namespace

std::shared_ptr<Pattern> Pattern::make(const std::string& text, int& error)
{
    const qnc::Pattern document(text.c_str());
    if (!document.valid()) {
        error = eInvalidJson;
        return nullptr;
    }
    // The slot limit is checked before anything is allocated, and it is stored on the pattern only
    // after the fill.
    if (document.max_simultaneous_effects() > kMaxSlots) {
        Logger(eLogErr, "Pattern") << "Incorrect pattern construction: "
                                     << "maximum number of simultaneous slots (" << kMaxSlots << ") exceeded.";
        error = eInvalidJson;
        return nullptr;
    }
    auto pattern = std::make_shared<Pattern>();
    // The pattern is returned with whatever code the fill produced; that code is 0 as the fill is
    // written.
    error = pattern->fillPatternFromJson(document.json());
    pattern->m_slotCount = document.max_simultaneous_effects();
    return pattern;
}

int Pattern::fillPatternFromJson(const nlohmann::json& document)
{
    // at() throws if a key is missing; make has already checked the document's validity.
    m_duration = document.at("duration").get<float>();
    m_boost = wholeBoost(document.at("patternBoost"));
    for (const auto& element : document.at("tracks")) {
        auto track = std::make_shared<Track>();
        track->fillTrackFromJson(element);
        m_tracks.push_back(std::move(track));
    }
    return 0;
}

int Pattern::getNbSamples(int track) const
{
    // A track out of range reports 0 samples instead of an error code.
    if (track < 0 || track >= getNbTracks())
        return 0;
    return static_cast<int>(m_tracks[static_cast<std::size_t>(track)]->getNbSample());
}

float Pattern::getTrackSampleStartTimestamp(int track, int sample) const
{
    return m_tracks[static_cast<std::size_t>(track)]->getSampleStartTimestamp(sample);
}

float Pattern::getTrackSampleEndTimestamp(int track, int sample) const
{
    return m_tracks[static_cast<std::size_t>(track)]->getSampleEndTimestamp(sample);
}

bool Pattern::isTrackSampleLast(int track, int sample) const
{
    return m_tracks[static_cast<std::size_t>(track)]->isLastSampleOfTrack(static_cast<std::size_t>(sample));
}

int Pattern::fillDataVector(int track, int sample, float volume, float speed, bool muted, float offset,
                            TransformationParameters& transform, int globalOffset, int effectBoost,
                            bool usePatternBoost, unsigned char (&out)[Track::kCommandSize])
{
    if (track < 0 || track >= getNbTracks())
        return eInvalidParam;
    // For example, a global offset of 10 and a pattern boost of 20 give 30. With usePatternBoost
    // false and an effect boost of 63, the result is 73.
    const int boost = globalOffset + (usePatternBoost ? m_boost : effectBoost);
    return m_tracks[static_cast<std::size_t>(track)]->fillDataVector(sample, volume, speed, muted, offset, transform,
                                                                     boost, out);
}

void Pattern::bindFallback(std::shared_ptr<Pattern>& fallback, float timeWindow, int maxAccumulation)
{
    // Later binds reuse this object, so accumulatedPlays, referenceEffectId and openingPriority
    // keep their values.
    if (!m_fallback)
        m_fallback = std::make_unique<Fallback>();
    // Clearing windowStart makes the next play open a new window.
    m_fallback->windowStart.reset();
    m_fallback->timeWindow = timeWindow;
    m_fallback->maxAccumulation = maxAccumulation;
    m_fallback->pattern = fallback;
}

void Pattern::unbindFallback()
{
    // Destroys the window together with its counts; after this, getFallback returns null.
    m_fallback.reset();
}
