/*
 * Implements the engine declared in quenra_core.h: fixed version numbers, configuration, id tables
 * of patterns and sequences, property forwarding and compute(). A pattern is parsed and validated
 * on load and kept under its id. sequence_new builds a Sequence from a kept pattern and hands it
 * to sequence_adopt, so engine-built and externally built sequences pass the same id checks and
 * move the same auto-id counter. compute() zeroes every actuator buffer, renders each sequence
 * into them, drops the sequences that request deletion, clears the layout's changed flag and
 * limits each buffer.
 */
#include "quenra-core/src/quenra_core.h"

#include <algorithm>
#include <cmath>

#include "quenra-core/src/log.h"
#include "quenra-core/src/kernels.h"
#include "quenra-core/src/result.h"
#include "quenra-core/src/utils.h"

namespace qnc {

// Fixed numbers; version_string and version_details return the same text, which matches the three
// numbers.
int version_major()
{
    return 0;
}

int version_minor()
{
    return 1;
}

int version_micro()
{
    return 9;
}

const char* version_string()
{
    return "0.1.9";
}

const char* version_details()
{
    return "0.1.9";
}

namespace {

// Shared warning for lookups by an unknown id; each caller then returns its own default value
// instead of throwing.
void not_allocated()
{
    QNC_LOG(log::kWarning, "entry not allocated (%s)", "map::at");
}

} // namespace

// m_buffers starts with one empty vector per actuator; config_buffer_size_set then sizes them all,
// turning a requested 0 into 1.
QuenraCore::QuenraCore(const Layout& layout, double sample_rate, std::size_t buffer_size)
    : m_sample_rate(sample_rate), m_layout(layout), m_buffers(layout.get_actuator_count())
{
    QNC_LOG(log::kInfo, "QuenraCore(layout=%p, sample_rate=%f, buffer_size=%zu)", static_cast<const void*>(&layout),
            sample_rate, buffer_size);
    config_buffer_size_set(buffer_size);
}

void QuenraCore::config_sample_rate_set(double rate)
{
    QNC_LOG(log::kInfo, "config_sample_rate_set(%f)", rate);
    // Only a positive rate is kept; 0, a negative value or NaN (the comparison fails) leaves the
    // previous rate.
    if (rate > 0.0)
        m_sample_rate = rate;
    else
        QNC_LOG(log::kWarning, "invalid sample rate: %f", rate);
}

void QuenraCore::config_global_boost_set(double boost)
{
    QNC_LOG(log::kInfo, "config_global_boost_set(%f)", boost);
    m_global_boost = boost;
}

void QuenraCore::config_buffer_size_set(std::size_t n)
{
    QNC_LOG(log::kInfo, "config_buffer_size_set(%zu)", n);
    // Every buffer keeps at least one sample; resize keeps existing samples and pads new ones with
    // 0.
    if (n == 0) {
        QNC_LOG(log::kWarning, "invalid buffer size (set to 1 instead)");
        n = 1;
    }
    for (auto& buffer : m_buffers)
        buffer.resize(n, 0.0);
}

std::size_t QuenraCore::config_buffer_size_get() const
{
    // With no actuator there is no buffer: report no samples.
    return m_buffers.empty() ? 0 : m_buffers.front().size();
}

void QuenraCore::set_pause(bool paused)
{
    QNC_LOG(log::kInfo, "set_pause(%d)", paused ? 1 : 0);
    m_paused = paused;
}

void QuenraCore::clear()
{
    QNC_LOG(log::kInfo, "clear()");
    m_sequences.clear();
    m_patterns.clear();
}

int QuenraCore::pattern_load_from_kvx(const std::string& text, int id)
{
    return pattern_load_from_kvx(text.c_str(), id);
}

int QuenraCore::pattern_load_from_kvx(const char* text, int id)
{
    QNC_LOG(log::kInfo, "pattern_load_from_kvx(kvx=%p, id=%d)", static_cast<const void*>(text), id);
    // The document is validated before the id is looked at, so an invalid document gives
    // eCoreInvalidKvx even for a taken or negative id.
    Pattern pattern(text);
    if (!pattern.valid())
        return eCoreInvalidKvx;
    // -1 asks for the next auto id; any other negative id is refused, and a taken id is refused
    // rather than replaced.
    if (id == -1)
        id = m_next_pattern_id;
    else if (id < 0)
        return eCoreInvalidArgument;
    if (m_patterns.count(id))
        return eCoreInstanceAllocated;
    m_patterns.emplace(id, std::move(pattern));
    // The counter only moves forward here: an explicit id 7 sets the next auto id to 8, and a
    // later explicit id 3 leaves it at 8.
    m_next_pattern_id = std::max(m_next_pattern_id, id + 1);
    return id;
}

int QuenraCore::pattern_unload(int id)
{
    QNC_LOG(log::kInfo, "pattern_unload(%d)", id);
    // Unloading an unknown id is not an error; 0 is returned in every case.
    m_patterns.erase(id);
    return 0;
}

bool QuenraCore::pattern_is_allocated(int id)
{
    QNC_LOG(log::kInfo, "pattern_is_allocated(%d)", id);
    return m_patterns.count(id) != 0;
}

double QuenraCore::pattern_get_default_boost(int id) const
{
    auto it = m_patterns.find(id);
    if (it == m_patterns.end()) {
        // An unknown id gives 0.0, the same value an invalid document's boost() has.
        not_allocated();
        return 0.0;
    }
    return it->second.boost();
}

int QuenraCore::pattern_get_max_simultaneous_effects(int id)
{
    QNC_LOG(log::kInfo, "pattern_get_max_simultaneous_effects(%d)", id);
    auto it = m_patterns.find(id);
    if (it == m_patterns.end()) {
        not_allocated();
        return 0;
    }
    return it->second.max_simultaneous_effects();
}

int QuenraCore::pattern_reserve_id_range(int n)
{
    QNC_LOG(log::kInfo, "pattern_reserve_id_range(%d)", n);
    // Keeps the ids below n for explicit use and never lowers the counter: next 3 with n 10 gives
    // 10, next 12 with n 10 stays 12.
    m_next_pattern_id = std::max(m_next_pattern_id, n);
    return m_next_pattern_id;
}

int QuenraCore::pattern_reset_auto_id()
{
    QNC_LOG(log::kInfo, "pattern_reset_auto_id()");
    // The map is sorted, so rbegin() is the highest loaded id; the counter becomes one past it (0
    // when empty), which can lower it below a reserved range, and gaps below the highest id are
    // not reused.
    m_next_pattern_id = m_patterns.empty() ? 0 : m_patterns.rbegin()->first + 1;
    return m_next_pattern_id;
}

int QuenraCore::sequence_new(int pattern_id, bool auto_delete, int sequence_id)
{
    QNC_LOG(log::kInfo, "sequence_new(pattern_id=%d, auto_delete=%d, sequence_id=%d)", pattern_id,
            auto_delete ? 1 : 0, sequence_id);
    // The pattern must be loaded; this is checked before the sequence id.
    auto pattern = m_patterns.find(pattern_id);
    if (pattern == m_patterns.end())
        return eCorePatternNotAllocated;
    if (sequence_id == -1)
        sequence_id = m_next_sequence_id;
    else if (sequence_id < 0)
        return eCoreInvalidArgument;
    // A taken id is refused by the adoption, which keeps the id rules in one place.
    return sequence_adopt(sequence_node(sequence_id, Sequence(pattern_id, auto_delete, pattern->second)));
}

QuenraCore::PlayModel QuenraCore::pattern_play_model(int id) const
{
    // An unknown id gives a null model with boost 0.
    auto it = m_patterns.find(id);
    if (it == m_patterns.end())
        return {};
    return {it->second.shared_model(), it->second.boost()};
}

QuenraCore::SequenceNode QuenraCore::sequence_node(int sequence_id, Sequence sequence)
{
    // The node is built in a temporary one-entry map and extracted; the node keeps the allocation
    // after that map is gone, so adopting it into m_sequences needs no allocation.
    std::map<int, Sequence> one;
    one.emplace(sequence_id, std::move(sequence));
    return one.extract(one.begin());
}

int QuenraCore::sequence_adopt(SequenceNode&& node)
{
    // On refusal the node is not moved from, so it stays with the caller.
    if (node.empty() || node.key() < 0)
        return eCoreInvalidArgument;
    const int id = node.key();
    if (m_sequences.count(id))
        return eCoreInstanceAllocated;
    m_sequences.insert(std::move(node));
    // Same counter rule as for patterns.
    m_next_sequence_id = std::max(m_next_sequence_id, id + 1);
    return id;
}

// Unlike find_sequence, an unknown id logs nothing.
Sequence* QuenraCore::sequence_get(int id)
{
    auto it = m_sequences.find(id);
    return it == m_sequences.end() ? nullptr : &it->second;
}

int QuenraCore::sequence_delete(int id)
{
    QNC_LOG(log::kInfo, "sequence_delete(%d)", id);
    // Deleting an unknown id is not an error; 0 is returned in every case.
    m_sequences.erase(id);
    return 0;
}

Sequence* QuenraCore::find_sequence(int id)
{
    auto it = m_sequences.find(id);
    if (it == m_sequences.end()) {
        not_allocated();
        return nullptr;
    }
    return &it->second;
}

const Sequence* QuenraCore::find_sequence(int id) const
{
    auto it = m_sequences.find(id);
    if (it == m_sequences.end()) {
        not_allocated();
        return nullptr;
    }
    return &it->second;
}

int QuenraCore::sequence_play(int id, double play_at, double latency)
{
    QNC_LOG(log::kInfo, "sequence_play(%d, play_at=%f, latency=%f)", id, play_at, latency);
    Sequence* sequence = find_sequence(id);
    return sequence ? sequence->play(play_at, latency) : eCoreSequenceNotAllocated;
}

int QuenraCore::stop_sequence(Sequence& sequence, double fade_out_duration)
{
    // Exactly 0 stops at once; otherwise the fade length in samples n gives a step of 1/n, e.g. n
    // = 10 passes 0.1.
    if (fade_out_duration == 0.0)
        return sequence.stop(0.0);
    const std::size_t n = utils::sample_count(m_sample_rate, fade_out_duration);
    // Under half a sample (or negative): an infinite decay ends the sequence
    // at the next compute().
    return sequence.stop(n == 0 ? HUGE_VAL : 1.0 / static_cast<double>(n), m_sample_rate);
}

int QuenraCore::sequence_stop(int id, double fade_out_duration)
{
    QNC_LOG(log::kInfo, "sequence_stop(%d, fade_out_duration=%f)", id, fade_out_duration);
    Sequence* sequence = find_sequence(id);
    return sequence ? stop_sequence(*sequence, fade_out_duration) : eCoreSequenceNotAllocated;
}

int QuenraCore::stop_all(double fade_out_duration)
{
    QNC_LOG(log::kInfo, "stop_all(fade_out_duration=%f)", fade_out_duration);
    // Results of the single stops are ignored; the call always returns 0.
    for (auto& entry : m_sequences)
        stop_sequence(entry.second, fade_out_duration);
    return 0;
}

int QuenraCore::sequence_state(int id) const
{
    // Stopping is checked before playing, so a sequence that is still fading out reports 2.
    auto it = m_sequences.find(id);
    if (it == m_sequences.end())
        return 0;
    if (it->second.is_stopping())
        return 2;
    return it->second.is_playing() ? 1 : 3;
}

bool QuenraCore::sequence_is_playing(int id) const
{
    auto it = m_sequences.find(id);
    return it != m_sequences.end() && it->second.is_playing();
}

int QuenraCore::sequence_get_pattern(int id) const
{
    auto it = m_sequences.find(id);
    // An unknown id gives the error code in place of a pattern id.
    return it == m_sequences.end() ? eCoreSequenceNotAllocated : it->second.get_pattern_id();
}

double QuenraCore::sequence_get_duration(int id) const
{
    auto it = m_sequences.find(id);
    return it == m_sequences.end() ? 0.0 : it->second.get_duration();
}

int QuenraCore::sequence_reserve_id_range(int n)
{
    QNC_LOG(log::kInfo, "sequence_reserve_id_range(%d)", n);
    // Same rule as pattern_reserve_id_range.
    m_next_sequence_id = std::max(m_next_sequence_id, n);
    return m_next_sequence_id;
}

int QuenraCore::sequence_reset_auto_id()
{
    QNC_LOG(log::kInfo, "sequence_reset_auto_id()");
    // Same rule as pattern_reset_auto_id, over the sequence table.
    m_next_sequence_id = m_sequences.empty() ? 0 : m_sequences.rbegin()->first + 1;
    return m_next_sequence_id;
}

// Defines a logged setter and a getter per property; an unknown id is only warned about by
// find_sequence, and the getter then returns the value-initialised type (0 or 0.0); the format
// must match the type for the log call.
#define QNC_PROPERTY_SET(name, type, format)                                                              \
    void QuenraCore::property_##name##_set(int id, type value)                                            \
    {                                                                                                      \
        QNC_LOG(log::kInfo, "property_" #name "_set(%d, " #name "=" format ")", id, value);               \
        if (Sequence* sequence = find_sequence(id))                                                        \
            sequence->property_##name##_set(value);                                                        \
    }                                                                                                      \
    type QuenraCore::property_##name##_get(int id) const                                                   \
    {                                                                                                      \
        const Sequence* sequence = find_sequence(id);                                                      \
        return sequence ? sequence->property_##name##_get() : type{};                                      \
    }

QNC_PROPERTY_SET(volume, double, "%f")
QNC_PROPERTY_SET(speed, double, "%f")
QNC_PROPERTY_SET(repeat_count, unsigned, "%u")
QNC_PROPERTY_SET(repeat_delay, double, "%f")
QNC_PROPERTY_SET(max_duration, double, "%f")
QNC_PROPERTY_SET(boost, double, "%f")
#undef QNC_PROPERTY_SET

void QuenraCore::property_mute_set(int id, bool mute)
{
    QNC_LOG(log::kInfo, "property_mute_set(%d, mute=%d)", id, mute ? 1 : 0);
    if (Sequence* sequence = find_sequence(id))
        sequence->property_mute_set(mute);
}

// An unknown id reads as not muted.
bool QuenraCore::property_mute_get(int id) const
{
    const Sequence* sequence = find_sequence(id);
    return sequence && sequence->property_mute_get();
}

void QuenraCore::property_spatial_transform_set(int id, const SpatialTransform& transform)
{
    // An unknown id is warned about and nothing changes; the getter below then leaves out
    // untouched.
    if (Sequence* sequence = find_sequence(id))
        sequence->property_spatial_transform_set(transform);
}

void QuenraCore::property_spatial_transform_get(int id, SpatialTransform& out) const
{
    if (const Sequence* sequence = find_sequence(id))
        sequence->property_spatial_transform_get(out);
}

SpatialTransform& QuenraCore::property_spatial_transform(int id)
{
    if (Sequence* sequence = find_sequence(id))
        return sequence->property_spatial_transform();
    // The scratch transform is reset on each unknown-id call, so writes through an earlier
    // reference do not show up in the next one.
    m_scratch_transform = SpatialTransform();
    return m_scratch_transform;
}

void QuenraCore::compute()
{
    const std::size_t actuators = m_layout.get_actuator_count();
    // The layout can change its actuator count through layout() or layout_set; buffers are then
    // resized and the current size re-applied so new ones match. From 0 actuators the front buffer
    // is new and empty, so the size falls to 1; when shrinking or growing from a nonzero count the
    // old size is kept.
    if (m_buffers.size() != actuators) {
        m_buffers.resize(actuators);
        const std::size_t size = m_buffers.empty() ? 0 : m_buffers.front().size();
        config_buffer_size_set(size);
    }
    // Zeroed on every call, so a paused engine or one without sequences outputs silence rather
    // than the previous buffer.
    for (auto& buffer : m_buffers)
        std::fill(buffer.begin(), buffer.end(), 0.0);
    if (m_paused || m_buffers.empty())
        return;

    // One walk over the sequences: each is rendered, then dropped if it
    // asked to be.
    for (auto it = m_sequences.begin(); it != m_sequences.end();) {
        // Every sequence renders into the same buffers, with the engine's rate, global boost and
        // layout.
        it->second.compute(m_sample_rate, m_global_boost, m_layout, m_buffers);
        // erase returns the next entry, so the walk goes on after a removal.
        if (it->second.is_deletion_requested())
            it = m_sequences.erase(it);
        else
            ++it;
    }
    // Cleared after every sequence has rendered this buffer, so all of them saw the same flag;
    // while paused this is not reached and a layout change stays flagged.
    m_layout.set_changed(false);

    for (auto& buffer : m_buffers)
        kernels::limit(buffer.data(), buffer.size());
}

} // namespace qnc
