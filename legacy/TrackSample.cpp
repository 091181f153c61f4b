/*
 * Builds each sample's description and keys from its object, and recomputes vicinity keys for each
 * play. mergeKeyFrames joins the spatial and volume key frames into one time-ordered plan of keys.
 * A sample placed by weights gets fixed intensities from interpolated weights. A sample placed by
 * vicinities keeps one sphere list per key, and computeTransformation turns each list into
 * intensities as the largest weight over its spheres and mirror combinations. Every key's volume
 * factor is kept so that computeOffsetFromEnvelope can scale the boost.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "legacy/LittleEndian.h"
#include "legacy/Track.h"

using nlohmann::json;

namespace {


// Every time stamp and float field is narrowed to single precision here.
float number(const json& value)
{
    return value.get<float>();
}

// A document number as a byte: the fraction dropped, values past 255 held
// at 255 rather than wrapped to an unrelated small value.
unsigned char byteOf(double value)
{
    // Zero, negatives and NaN all give 0.
    if (!(value > 0.0))
        return 0;
    return value >= 255.0 ? 255 : static_cast<unsigned char>(value);
}

// A volume key frame's factor: the volume in whole percent, 1.0 for 100.
float volumeFactor(const json& keyframe)
{
    // Held at the 32-bit unsigned maximum so the integer cast stays defined; 150.7 becomes 150 and
    // a factor of 1.5.
    const double volume = std::min(keyframe.at("volume").get<double>(), 4294967295.0);
    const auto whole = volume > 0.0 ? static_cast<std::uint32_t>(volume) : 0u;
    return static_cast<float>(whole) * 0.01f;
}

// One key as the merge of spatial and volume key frames decides it: placed
// as spatial key frame `to`, or between `to - 1` and `to` at `ratio`.
struct PlannedKey {
    float timestamp;
    float factor;
    std::size_t to;
    float ratio;
    bool between;
};

// One key per distinct time stamp of the two arrays, in time order. Order
// and equality are those of the document's values; the arithmetic is in
// single precision.
std::vector<PlannedKey> mergeKeyFrames(const json& spatial, const json& volume)
{
    std::vector<PlannedKey> keys;
    const auto time = [](const json& keyframe) { return number(keyframe.at("timestamp")); };
    // j walks the spatial key frames and i the volume key frames.
    std::size_t j = 0, i = 0;
    while (j < spatial.size() && i < volume.size()) {
        const json& tS = spatial[j].at("timestamp");
        const json& tV = volume[i].at("timestamp");
        // A shared time stamp makes one key with that volume frame's own factor and advances both
        // arrays.
        if (tS == tV) {
            keys.push_back({time(spatial[j]), volumeFactor(volume[i]), j, 0.0f, false});
            ++i;
            ++j;
        } else if (tS < tV) {
            // Before the second volume key frame the first one's factor holds; after that the
            // factor is interpolated linearly. Volume frames at t=0 (1.0) and t=2 (0.5) give 0.75
            // for a spatial frame at t=1.
            float factor = volumeFactor(volume[0]);
            if (i > 0) {
                const float f0 = volumeFactor(volume[i - 1]);
                const float f1 = volumeFactor(volume[i]);
                const float t0 = time(volume[i - 1]);
                factor = (f1 - f0) * (time(spatial[j]) - t0) / (time(volume[i]) - t0) + f0;
            }
            keys.push_back({time(spatial[j]), factor, j, 0.0f, false});
            ++j;
        } else {
            // A volume key frame before every spatial one takes the first spatial key frame's
            // placement as it stands.
            if (j == 0) {
                keys.push_back({time(volume[i]), volumeFactor(volume[i]), 0, 0.0f, false});
            } else {
                const float s0 = time(spatial[j - 1]);
                // Spatial frames at t=1 and t=3 with a volume frame at t=2 give a ratio of 0.5
                // between them.
                const float ratio = (time(volume[i]) - s0) / (time(spatial[j]) - s0);
                keys.push_back({time(volume[i]), volumeFactor(volume[i]), j, ratio, true});
            }
            ++i;
        }
    }
    // Spatial key frames left over take the last volume factor, or 1.0 when there are no volume
    // key frames.
    const float lastFactor = volume.empty() ? 1.0f : volumeFactor(volume.back());
    for (; j < spatial.size(); ++j)
        keys.push_back({time(spatial[j]), lastFactor, j, 0.0f, false});
    // Volume key frames left over are placed at the last spatial key frame.
    for (; i < volume.size(); ++i)
        keys.push_back({time(volume[i]), volumeFactor(volume[i]), spatial.size() - 1, 0.0f, false});
    // The validation allows no more; a command has room for no more.
    if (keys.size() > Track::kMaxKeys)
        keys.resize(Track::kMaxKeys);
    return keys;
}

// A key frame's weights, one byte per actuator; entries past the 20th are
// ignored, missing ones are 0.
std::array<unsigned char, Track::kActuators> weightsOf(const json& keyframe)
{
    std::array<unsigned char, Track::kActuators> weights{};
    const auto found = keyframe.find("weights");
    if (found == keyframe.end())
        return weights;
    const std::size_t n = std::min(found->size(), weights.size());
    for (std::size_t a = 0; a < n; ++a)
        weights[a] = byteOf((*found)[a].get<double>());
    return weights;
}

// An intensity: the integer part, held within 0 to 255.
unsigned char intensity(float value)
{
    return byteOf(static_cast<double>(value));
}

const json& vicinitiesOf(const json& keyframe)
{
    // A static empty array, so a reference can still be returned when the key is absent.
    static const json kNone = json::array();
    const auto found = keyframe.find("vicinities");
    return found == keyframe.end() ? kNone : *found;
}

} // namespace

void Track::Key::write(unsigned char* out) const
{
    LittleEndian::putFloat(out, timestamp);
    std::copy(intensities.begin(), intensities.end(), out + 4);
}

Track::Sample::Sample()
{
    // Command and sync bytes are set once here; fillSampleFromJson writes only the bytes after
    // them.
    m_description[0] = 0x01;
    m_description[1] = 0xAD;
    m_description[2] = 0xDE;
}

void Track::Sample::fillSampleFromJson(const json& sample, unsigned char volume)
{
    unsigned char* d = m_description.data();
    d[kVolume] = volume;
    d[kSignalIndex] = byteOf(sample.at("signalIndex").get<double>());
    LittleEndian::putFloat(d + kSpeed, number(sample.at("speed")));
    d[kRepeatCount] = byteOf(sample.at("repeatCount").get<double>());
    LittleEndian::putFloat(d + kPreDelay, number(sample.at("preDelay")));
    LittleEndian::putFloat(d + kPostDelay, number(sample.at("postDelay")));
    LittleEndian::putFloat(d + kMaxDuration, number(sample.at("maxDuration")));
    // Assigns the whole flags byte, so the muted bit starts clear; fillDataVector sets it on each
    // play's copy.
    d[kFlags] = sample.at("repeatSpat").get<bool>() ? kSpatialRepeatFlag : 0;
    LittleEndian::putFloat(d + kStartCrop, number(sample.at("startCrop")));
    // The stored offset is 0; each play writes its own offset into a copy.
    LittleEndian::putFloat(d + kStartOffset, 0.0f);
    LittleEndian::putFloat(d + kStopCrop, number(sample.at("stopCrop")));
    m_timestamp = number(sample.at("timestamp"));

    const json& spatial = sample.at("spatKeyframes");
    const json& volumes = sample.at("volumeKeyframes");
    // The first spatial key frame alone decides how the whole sample is placed.
    if (!spatial.empty() && spatial[0].is_object() && spatial[0].contains("vicinities"))
        computeVicinityTimestamp(spatial, volumes);
    else
        computePointTimestamp(spatial, volumes);
}

float Track::Sample::getEndTimestamp() const
{
    const float maxDuration = LittleEndian::getFloat(m_description.data() + kMaxDuration);
    // A max duration of exactly 0 means the sample has no end time.
    return maxDuration == 0.0f ? 0.0f : m_timestamp + maxDuration;
}

void Track::Sample::computePointTimestamp(const json& spatial, const json& volume)
{
    for (const PlannedKey& planned : mergeKeyFrames(spatial, volume)) {
        Key key{planned.timestamp, {}};
        const auto w1 = weightsOf(spatial[planned.to]);
        if (planned.between) {
            const auto w0 = weightsOf(spatial[planned.to - 1]);
            for (std::size_t a = 0; a < kActuators; ++a) {
                // Unsigned bytes promote to int, so falling weights interpolate correctly: w0 100,
                // w1 200 and ratio 0.25 give 125, and a factor of 0.8 then gives 100.
                const float w = static_cast<float>(w1[a] - w0[a]) * planned.ratio + static_cast<float>(w0[a]);
                key.intensities[a] = intensity(w * planned.factor);
            }
        } else {
            for (std::size_t a = 0; a < kActuators; ++a)
                key.intensities[a] = intensity(static_cast<float>(w1[a]) * planned.factor);
        }
        m_keys.push_back(key);
        m_keyVolumeFactors.push_back(planned.factor);
    }
    // Fits in the byte, since mergeKeyFrames keeps at most 20 keys.
    m_description[kKeyCount] = static_cast<unsigned char>(m_keys.size());
}

void Track::Sample::computeVicinityTimestamp(const json& spatial, const json& volume)
{
    for (const PlannedKey& planned : mergeKeyFrames(spatial, volume)) {
        std::vector<std::shared_ptr<IVicinity>> list;
        // Crossfade: the earlier key frame's spheres fade out as the later
        // one's fade in.
        const auto add = [&list](const json& keyframe, float share) {
            for (const json& object : vicinitiesOf(keyframe)) {
                auto sphere = fillVicinity(object);
                // Replaces the amplitude fillVicinity set with a share of it: at a ratio of 0.3
                // the earlier spheres keep 70% and the later ones 30%.
                sphere->setWDAmplitude(0, share * number(object.at("amplitude")));
                list.push_back(std::move(sphere));
            }
        };
        if (planned.between) {
            add(spatial[planned.to - 1], 1.0f - planned.ratio);
            add(spatial[planned.to], planned.ratio);
        } else {
            add(spatial[planned.to], 1.0f);
        }
        // The volume factor is applied on top of the share, giving share × factor × amplitude.
        applyVolumeToVicinities(planned.factor, list);
        // Intensities stay zero until computeTransformation fills them at play time.
        m_keys.push_back(Key{planned.timestamp, {}});
        m_keyVolumeFactors.push_back(planned.factor);
        m_keyVicinities.push_back(std::move(list));
    }
    m_description[kKeyCount] = static_cast<unsigned char>(m_keys.size());
}

void Track::Sample::computeTransformation(const TransformationParameters& transform)
{
    // Samples placed by weights have no vicinity lists and keep their fixed intensities.
    if (m_keyVicinities.empty())
        return;
    std::array<TransformationParameters::Mirror, 8> mirrors;
    const int combinations = transform.mirrorCombinations(mirrors);
    Eigen::Matrix<double, kActuators, 1> weights;
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        // Per actuator, the largest weight over every sphere and mirror combination, so
        // overlapping spheres do not add up.
        std::array<double, kActuators> largest{};
        for (const auto& vicinity : m_keyVicinities[k]) {
            for (int c = 0; c < combinations; ++c) {
                const auto& m = mirrors[static_cast<std::size_t>(c)];
                vicinity->compute(transform.height, transform.heading, transform.tilt, m.x, m.y, m.z, weights);
                for (std::size_t a = 0; a < kActuators; ++a)
                    largest[a] = std::max(largest[a], weights[static_cast<Eigen::Index>(a)]);
            }
        }
        for (std::size_t a = 0; a < kActuators; ++a)
            m_keys[k].intensities[a] = byteOf(largest[a]);
    }
}

int Track::Sample::computeOffsetFromEnvelope(int boost, int key) const
{
    // A boost of 60 with a factor of 0.5 adds 30; a boost of 150 is treated as 100.
    const int percent = std::clamp(boost, 0, 100);
    return static_cast<int>(static_cast<float>(percent) * m_keyVolumeFactors[static_cast<std::size_t>(key)]);
}

std::shared_ptr<IVicinity> Track::fillVicinity(const json& vicinity)
{
    // Components are read as float and then widened, so they carry single precision only.
    const auto widened = [](const json& array, std::size_t i) { return static_cast<double>(number(array.at(i))); };
    const json& scale = vicinity.at("scale");
    const json& orientation = vicinity.at("orientation");
    const json& position = vicinity.at("position");
    // The orientation array is read in Eigen's w, x, y, z constructor order.
    auto sphere = IVicinity::make(eVicinitySphere,
                                  Eigen::Vector3d(widened(position, 0), widened(position, 1), widened(position, 2)),
                                  Eigen::Quaterniond(widened(orientation, 0), widened(orientation, 1),
                                                     widened(orientation, 2), widened(orientation, 3)),
                                  Eigen::Vector3d(widened(scale, 0), widened(scale, 1), widened(scale, 2)));
    // Unscaled percent; the sample code then rescales it by share and volume.
    sphere->setWDAmplitude(0, number(vicinity.at("amplitude")));
    return sphere;
}

void Track::applyVolumeToVicinities(float volume, std::vector<std::shared_ptr<IVicinity>>& vicinities)
{
    for (auto& vicinity : vicinities) {
        float amplitude = 0.0f;
        // Only the first distribution's amplitude is scaled: 80 at a volume of 0.5 becomes 40.
        vicinity->getWDAmplitude(0, amplitude);
        vicinity->setWDAmplitude(0, amplitude * volume);
    }
}
