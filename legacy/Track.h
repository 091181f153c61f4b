#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "legacy/IVicinity.h"
#include "legacy/TransformationParameters.h"

// One track of a legacy pattern: its samples, each ready to be filled into
// the vest's 518-byte play command.
//
// Play command layout (little-endian, floats in single precision):
//   0 command 0x01, 1-2 sync 0xAD 0xDE, 3 signal index, 4 volume,
//   5 repeat count, 6 flags (bit 0 muted, bit 1 spatial repeat),
//   7 key count n, 8 max duration, 12 pre-delay, 16 post-delay, 20 speed,
//   24 start offset, 28 start crop, 32 stop crop, 36 the n keys of 24 bytes,
//   516 CRC (written by the sender). Bytes past the keys are left as they are.
class Track {
public:
    static constexpr std::size_t kCommandSize = 518;
    static constexpr std::size_t kDescriptionSize = 36;
    static constexpr std::size_t kMaxKeys = 20;
    static constexpr std::size_t kActuators = 20;

    // Byte offsets in the play command, and the flag bits.
    enum Offset : std::size_t {
        kSignalIndex = 3,
        kVolume = 4,
        kRepeatCount = 5,
        kFlags = 6,
        kKeyCount = 7,
        kMaxDuration = 8,
        kPreDelay = 12,
        kPostDelay = 16,
        kSpeed = 20,
        kStartOffset = 24,
        kStartCrop = 28,
        kStopCrop = 32,
        kKeys = 36,
    };
    static constexpr unsigned char kMutedFlag = 0x01;
    static constexpr unsigned char kSpatialRepeatFlag = 0x02;

    // One key frame as sent: the time stamp of the key frame it comes from,
    // then one intensity per actuator (0 to 255).
    struct Key {
        static constexpr std::size_t kSize = 24;

        float timestamp = 0.0f;
        std::array<unsigned char, kActuators> intensities{};

        void write(unsigned char* out) const;
    };

    class Sample {
    public:
        Sample();

        // Fills the description and the keys from one validated sample
        // object; volume is the track's.
        void fillSampleFromJson(const nlohmann::json& sample, unsigned char volume);
        // The keys of a sample placed by weights, and of one placed by
        // vicinities (their intensities are computed at each play).
        void computePointTimestamp(const nlohmann::json& spatKeyframes, const nlohmann::json& volumeKeyframes);
        void computeVicinityTimestamp(const nlohmann::json& spatKeyframes, const nlohmann::json& volumeKeyframes);
        // Recomputes the intensities of vicinity keys for one play; keys
        // placed by weights stay as they are.
        void computeTransformation(const TransformationParameters& transform);
        // What a boost (percent, kept within 0 to 100) adds to every
        // intensity of a key: scaled by the key's volume factor.
        int computeOffsetFromEnvelope(int boost, int key) const;

        float getStartTimestamp() const { return m_timestamp; }
        // timestamp + max duration, or 0 when the sample has no max duration.
        float getEndTimestamp() const;
        int getKeySize() const { return static_cast<int>(m_keys.size()); }
        std::array<unsigned char, kDescriptionSize> getDescription() const { return m_description; }
        const std::vector<Key>& getKeys() const { return m_keys; }
        const std::vector<float>& getKeyVolumeFactors() const { return m_keyVolumeFactors; }
        const std::vector<std::vector<std::shared_ptr<IVicinity>>>& getKeyVicinities() const
        {
            return m_keyVicinities;
        }

    private:
        float m_timestamp = 0.0f;
        std::array<unsigned char, kDescriptionSize> m_description{};
        std::vector<float> m_keyVolumeFactors;
        std::vector<Key> m_keys;
        // One list per key for a sample placed by vicinities; empty otherwise.
        std::vector<std::vector<std::shared_ptr<IVicinity>>> m_keyVicinities;
    };

    void fillTrackFromJson(const nlohmann::json& track);

    std::size_t getNbSample() const { return m_samples.size(); }
    float getSampleStartTimestamp(int sample) const;
    float getSampleEndTimestamp(int sample) const;
    bool isLastSampleOfTrack(std::size_t sample) const;
    const Sample& getSample(std::size_t sample) const { return m_samples[sample]; }

    // Fills the play command of one sample for one play: the description
    // with the effect's volume (percent), speed, mute and start offset
    // (seconds), then the keys, each intensity raised by the boost (percent).
    // Returns 38 + 24 x the number of keys; -2 for a sample out of range.
    int fillDataVector(int sample, float volume, float speed, bool muted, float offset,
                       TransformationParameters& transform, int boost, unsigned char (&out)[kCommandSize]);

    // A sphere from one element of a key frame's "vicinities"; its amplitude
    // stays in percent.
    static std::shared_ptr<IVicinity> fillVicinity(const nlohmann::json& vicinity);
    // Scales the first distribution's amplitude of every vicinity.
    static void applyVolumeToVicinities(float volume, std::vector<std::shared_ptr<IVicinity>>& vicinities);

private:
    std::vector<Sample> m_samples;
};
