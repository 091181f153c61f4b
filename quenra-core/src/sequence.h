#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quenra-core/src/fade_out.h"
#include "quenra-core/src/pattern.h"
#include "quenra-core/src/repeat_mgr.h"
#include "quenra-core/src/spatial_transform.h"
#include "quenra-core/src/track_list.h"

namespace qnc {

class Layout;

// One play of a loaded pattern: its own copy of the pattern's model (the
// vicinities shared with it, as they keep no state between computes), wrapped
// in the sequence-level repetition (delays and maximum duration counted in
// real time), with volume, mute, speed, boost, a spatial transform, a start
// delay, a fade-out on stop and automatic deletion when done. A value:
// copies play independently.
class Sequence {
public:
    Sequence(int pattern_id, bool auto_delete, const Pattern& pattern);
    // A play of a model held apart from its pattern, with the pattern's boost.
    Sequence(int pattern_id, bool auto_delete, const TrackList& model, double boost);

    // 0; eCoreInvalidArgument for a negative argument; eCoreSequenceAlreadyPlaying.
    int play(double play_at, double latency);
    // decay: fade gain removed per output sample at the sample rate `rate`;
    // 0 stops at once. A fade keeps its length in seconds when the sequence
    // is then computed at another rate (0: per sample of whatever rate comes).
    // 0; eCoreInvalidArgument for a negative decay.
    int stop(double decay, double rate = 0.0);

    bool is_playing() const { return m_playing; }
    bool is_stopping() const { return m_playing && m_fade.is_enabled(); }
    int get_pattern_id() const { return m_pattern_id; }
    double get_duration() const;
    bool is_deletion_requested() const { return m_auto_delete && m_started && !m_playing; }

    void property_mute_set(bool mute) { m_mute = mute; }
    bool property_mute_get() const { return m_mute; }
    void property_volume_set(double volume);
    double property_volume_get() const { return m_volume; }
    void property_speed_set(double speed);
    double property_speed_get() const { return m_speed; }
    void property_repeat_count_set(unsigned count) { m_repetition.set_repeat_count(count); }
    unsigned property_repeat_count_get() const { return m_repetition.repeat_count(); }
    void property_repeat_delay_set(double delay);
    double property_repeat_delay_get() const { return m_repetition.repeat_delay(); }
    void property_max_duration_set(double duration);
    double property_max_duration_get() const { return m_repetition.max_duration(); }
    void property_boost_set(double boost) { m_boost = boost; }
    double property_boost_get() const { return m_boost; }
    void property_spatial_transform_set(const SpatialTransform& transform) { m_transform = transform; }
    void property_spatial_transform_get(SpatialTransform& out) const { out = m_transform; }
    SpatialTransform& property_spatial_transform() { return m_transform; }

    // Adds this sequence's samples for one output buffer.
    void compute(double rate, double global_boost, const Layout& layout, std::vector<std::vector<double>>& buffers);

private:
    int m_pattern_id;
    bool m_auto_delete;
    bool m_started = false;
    bool m_playing = false;
    FadeOut m_fade;
    double m_fade_rate = 0.0; // the sample rate the fade's decay is per sample of; 0: any
    double m_start_delay = 0.0;
    bool m_mute = false;
    double m_volume = 1.0;
    // The gain the last rendered block ended at; a new volume ramps from it.
    // None before the first block: the play starts at its volume.
    std::optional<double> m_rendered_gain;
    double m_speed = 1.0;
    double m_boost;
    SpatialTransform m_transform;
    RepeatMgr<TrackList> m_repetition;
};

} // namespace qnc
