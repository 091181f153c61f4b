#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quenra-core/src/layout.h"
#include "quenra-core/src/pattern.h"
#include "quenra-core/src/sequence.h"
#include "quenra-core/src/spatial_transform.h"

namespace qnc {

int version_major();
int version_minor();
int version_micro();
const char* version_string();
const char* version_details();

// The rendering engine: a layout, an output rate and buffer size, loaded
// patterns and playing sequences under integer ids, and one output buffer
// per actuator. compute() renders the next buffer of every playing sequence,
// mixed and limited to -1..1. Not synchronised: its owner serialises every
// call. Failures are result codes (result.h) and log warnings; nothing is
// thrown.
class QuenraCore {
public:
    QuenraCore(const Layout& layout, double sample_rate, std::size_t buffer_size);

    void config_sample_rate_set(double rate);
    double config_sample_rate_get() const { return m_sample_rate; }
    void config_global_boost_set(double boost);
    double config_global_boost_get() const { return m_global_boost; }
    void config_buffer_size_set(std::size_t n);
    std::size_t config_buffer_size_get() const;

    void layout_set(const Layout& layout) { m_layout = layout; }
    void layout_get(Layout& out) const { out = m_layout; }
    Layout& layout() { return m_layout; }
    const std::vector<std::vector<double>>& buffers() const { return m_buffers; }

    void set_pause(bool paused);
    bool is_paused() const { return m_paused; }
    void clear();

    int pattern_load_from_kvx(const std::string& text, int id);
    int pattern_load_from_kvx(const char* text, int id);
    int pattern_unload(int id);
    bool pattern_is_allocated(int id);
    double pattern_get_default_boost(int id) const;
    int pattern_get_max_simultaneous_effects(int id);
    int pattern_reserve_id_range(int n);
    int pattern_reset_auto_id();

    int sequence_new(int pattern_id, bool auto_delete, int sequence_id);

    // Plays built away from the engine, for owners that keep the engine
    // locked while it renders: a pattern's model is taken once (under the
    // owner's lock), a Sequence is built from it and wrapped in a node
    // anywhere, and the node is adopted under the lock without allocating.
    using SequenceNode = std::map<int, Sequence>::node_type;
    struct PlayModel {
        std::shared_ptr<const TrackList> model;
        double boost = 0.0;
    };
    // Null model for an id that is not loaded.
    PlayModel pattern_play_model(int id) const;
    static SequenceNode sequence_node(int sequence_id, Sequence sequence);
    // The node's id becomes taken (sequence_next_auto_id() moves past it);
    // eCoreInstanceAllocated when it already is, eCoreInvalidArgument for a
    // negative id or an empty node.
    int sequence_adopt(SequenceNode&& node);
    // Null for an unknown id.
    Sequence* sequence_get(int id);
    int sequence_delete(int id);
    int sequence_play(int id, double play_at, double latency);
    int sequence_stop(int id, double fade_out_duration);
    int stop_all(double fade_out_duration);
    // 0 unknown id, 1 playing, 2 stopping (fade running), 3 not playing.
    int sequence_state(int id) const;
    bool sequence_is_playing(int id) const;
    int sequence_get_pattern(int id) const;
    double sequence_get_duration(int id) const;
    // The id the next sequence_new(..., -1) gives: every id below it was
    // given out (or reserved) before.
    int sequence_next_auto_id() const { return m_next_sequence_id; }
    int sequence_reserve_id_range(int n);
    int sequence_reset_auto_id();

    void property_mute_set(int id, bool mute);
    bool property_mute_get(int id) const;
    void property_volume_set(int id, double volume);
    double property_volume_get(int id) const;
    void property_speed_set(int id, double speed);
    double property_speed_get(int id) const;
    void property_repeat_count_set(int id, unsigned repeat_count);
    unsigned property_repeat_count_get(int id) const;
    void property_repeat_delay_set(int id, double repeat_delay);
    double property_repeat_delay_get(int id) const;
    void property_max_duration_set(int id, double max_duration);
    double property_max_duration_get(int id) const;
    void property_boost_set(int id, double boost);
    double property_boost_get(int id) const;
    void property_spatial_transform_set(int id, const SpatialTransform& transform);
    void property_spatial_transform_get(int id, SpatialTransform& out) const;
    // The sequence's own transform, for changes in place. For an unknown id
    // (a caller's mistake) a scratch transform that no sequence reads.
    SpatialTransform& property_spatial_transform(int id);

    // Renders one buffer into buffers().
    void compute();

private:
    Sequence* find_sequence(int id);
    const Sequence* find_sequence(int id) const;
    int stop_sequence(Sequence& sequence, double fade_out_duration);

    double m_sample_rate;
    double m_global_boost = 0.0;
    bool m_paused = false;
    Layout m_layout;
    std::vector<std::vector<double>> m_buffers;
    int m_next_pattern_id = 0;
    std::map<int, Pattern> m_patterns;
    int m_next_sequence_id = 0;
    std::map<int, Sequence> m_sequences;
    SpatialTransform m_scratch_transform;
};

} // namespace qnc
