/*
 * Turns a track object into samples, then for each play copies one sample's stored description
 * into the play command. The copy gets the effect's volume, speed, mute and start offset, each
 * held within the vest's limits, and then the sample's keys raised by the boost. fillTrackFromJson
 * must run first, since the other methods index the samples it builds.
 */
#include "legacy/Track.h"

#include <algorithm>
#include <limits>

#include "legacy/LittleEndian.h"

namespace {

// The vest's limits: a volume byte below 250, a speed below 100 and above
// 0.01, and a start offset that is never 0. Each bound is the float next to
// the round value.
constexpr float kMaxVolume = 249.99998f;
constexpr float kMaxSpeed = 99.99999f;
constexpr float kMinSpeed = 0.010000001f;
constexpr float kSmallestPositive = std::numeric_limits<float>::min();

} // namespace

void Track::fillTrackFromJson(const nlohmann::json& track)
{
    // The track's volume travels in every sample's description.
    const double volume = track.at("volume").get<double>();
    // Held within 0 to 255 in double before the byte cast, with the fraction dropped, so a large
    // document volume does not wrap.
    const auto volumeByte = static_cast<unsigned char>(volume >= 255.0 ? 255.0 : std::max(volume, 0.0));
    for (const auto& element : track.at("samples")) {
        Sample sample;
        sample.fillSampleFromJson(element, volumeByte);
        m_samples.push_back(std::move(sample));
    }
}

float Track::getSampleStartTimestamp(int sample) const
{
    // Not bounds-checked: the index must be below getNbSample().
    return m_samples[static_cast<std::size_t>(sample)].getStartTimestamp();
}

float Track::getSampleEndTimestamp(int sample) const
{
    return m_samples[static_cast<std::size_t>(sample)].getEndTimestamp();
}

bool Track::isLastSampleOfTrack(std::size_t sample) const
{
    // True for the final index and for any index past it; with 3 samples, index 2 gives 3 >= 3.
    return sample + 1 >= m_samples.size();
}

int Track::fillDataVector(int sample, float volume, float speed, bool muted, float offset,
                          TransformationParameters& transform, int boost, unsigned char (&out)[kCommandSize])
{
    if (sample < 0 || static_cast<std::size_t>(sample) >= m_samples.size())
        return eInvalidParam;
    Sample& s = m_samples[static_cast<std::size_t>(sample)];
    // A copy, so this play's volume, speed, mute and offset never alter the stored description.
    std::array<unsigned char, kDescriptionSize> d = s.getDescription();

    // The stored byte scaled by the effect's percent: 200 at 50 gives 100, and 200 at 300 gives
    // 600, which is held at 249.99998 and truncates to 249.
    float v = static_cast<float>(d[kVolume]) * 0.01f * volume;
    if (v > kMaxVolume)
        v = kMaxVolume;
    else if (!(v >= kSmallestPositive)) // a NaN is raised too
        v = kSmallestPositive;
    d[kVolume] = static_cast<unsigned char>(v);

    // The effect's speed multiplies the sample's own: 1.5 on 2.0 gives 3.0, and 0 is raised to the
    // minimum.
    float sp = speed * LittleEndian::getFloat(d.data() + kSpeed);
    if (sp > kMaxSpeed)
        sp = kMaxSpeed;
    else if (!(sp > kMinSpeed))
        sp = kMinSpeed;
    LittleEndian::putFloat(d.data() + kSpeed, sp);

    if (muted)
        d[kFlags] |= kMutedFlag;
    // A zero or negative offset becomes the smallest positive float, because the vest rejects 0.
    LittleEndian::putFloat(d.data() + kStartOffset, offset > kSmallestPositive ? offset : kSmallestPositive);
    std::copy(d.begin(), d.end(), out);

    // Writes fresh intensities into the stored sample's vicinity keys before they are copied out.
    s.computeTransformation(transform);
    const auto& keys = s.getKeys();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        unsigned char* at = out + kKeys + k * Key::kSize;
        keys[k].write(at);
        // One offset per key, added to every actuator and held within 0 to 255, so 250 plus 20
        // gives 255.
        const int add = s.computeOffsetFromEnvelope(boost, static_cast<int>(k));
        for (std::size_t a = 0; a < kActuators; ++a)
            at[4 + a] = static_cast<unsigned char>(std::clamp(at[4 + a] + add, 0, 255));
    }
    // 36 description bytes, 2 for the CRC and 24 per key; 3 keys give 110.
    return static_cast<int>(kDescriptionSize + 2 + Key::kSize * keys.size());
}
