#include "quenra-core/src/sequence.h"

#include <algorithm>
#include <memory>

#include "quenra-core/src/result.h"
#include "quenra-core/src/utils.h"

namespace qnc {

namespace {

// Negative values and NaN become 0: a NaN gain would make every sample of
// the effect NaN, which the limiter turns into full-scale output.
double not_negative(double value)
{
    return value > 0.0 ? value : 0.0;
}

} // namespace

Sequence::Sequence(int pattern_id, bool auto_delete, const Pattern& pattern)
    : Sequence(pattern_id, auto_delete, pattern.model(), pattern.boost())
{
}

Sequence::Sequence(int pattern_id, bool auto_delete, const TrackList& model, double boost)
    : m_pattern_id(pattern_id),
      m_auto_delete(auto_delete),
      m_boost(boost),
      m_repetition(std::make_unique<TrackList>(model), 0.0, 0.0, 1, 0.0, /*caller_time_base=*/true)
{
}

int Sequence::play(double play_at, double latency)
{
    if (play_at < 0.0 || latency < 0.0)
        return eCoreInvalidArgument;
    if (m_playing)
        return eCoreSequenceAlreadyPlaying;
    m_start_delay = latency;
    m_repetition.reset(play_at);
    m_playing = true;
    m_repetition.clear_idle();
    m_fade.reset(0.0);
    m_started = true;
    return 0;
}

int Sequence::stop(double decay, double rate)
{
    if (decay < 0.0)
        return eCoreInvalidArgument;
    if (decay > 0.0 && m_playing) {
        if (m_fade.is_enabled())
            m_fade.overwrite_decay(decay);
        else
            m_fade.reset(decay);
        m_fade_rate = rate;
    } else {
        m_playing = false;
    }
    return 0;
}

double Sequence::get_duration() const
{
    const double a = m_repetition.child().duration();
    const uint32_t count = m_repetition.repeat_count();
    const double maxDuration = m_repetition.max_duration();
    if (a == 0.0 || count == 0)
        return maxDuration;
    const double d = (a + m_repetition.repeat_delay()) * count - m_repetition.repeat_delay();
    return maxDuration == 0.0 ? d : std::min(d, maxDuration);
}

void Sequence::property_volume_set(double volume)
{
    m_volume = not_negative(volume);
}

void Sequence::property_speed_set(double speed)
{
    m_speed = not_negative(speed);
}

void Sequence::property_repeat_delay_set(double delay)
{
    m_repetition.set_repeat_delay(not_negative(delay));
}

void Sequence::property_max_duration_set(double duration)
{
    m_repetition.set_max_duration(not_negative(duration));
}

namespace {
// How long a change of volume takes, and in how many steps at most.
constexpr double kVolumeRamp = 0.004; // seconds
constexpr std::size_t kVolumeRampSteps = 8;
} // namespace

void Sequence::compute(double rate, double global_boost, const Layout& layout,
                       std::vector<std::vector<double>>& buffers)
{
    if (!m_playing || buffers.empty())
        return;
    const std::size_t n = buffers[0].size();
    const double gain = m_mute ? 0.0 : m_volume;

    std::size_t start = 0;
    if (m_start_delay > 0.0) {
        start = std::min(n, utils::sample_count(rate, m_start_delay));
        if (start > 0)
            m_start_delay -= static_cast<double>(start) / rate;
        else
            m_start_delay = 0.0;
    }
    const double boost = utils::clamp(global_boost + m_boost, 0.0, 1.0);
    // A stream may render at another rate than the one the fade was asked
    // at (a stop before the vest's first request, a change of encoding): the
    // fade keeps its length in seconds.
    if (m_fade.is_enabled() && m_fade_rate > 0.0 && rate > 0.0 && rate != m_fade_rate) {
        m_fade.overwrite_decay(m_fade.decay_rate() * m_fade_rate / rate);
        m_fade_rate = rate;
    }

    // The repetition applies the maximum duration and the fade to the end
    // of the stretch; delays and repetitions run as in any repetition. A
    // changed volume (or mute) ramps there over the first few milliseconds
    // in steps, instead of jumping at the block's start: a level driven live
    // then changes without clicks.
    std::size_t final = start;
    std::size_t position = start;
    if (m_rendered_gain && *m_rendered_gain != gain) {
        const double from = *m_rendered_gain;
        const std::size_t ramp = std::min(n - start, std::max<std::size_t>(1, utils::sample_count(rate, kVolumeRamp)));
        const std::size_t steps = std::min(kVolumeRampSteps, ramp);
        for (std::size_t step = 1; step <= steps && final == position; ++step) {
            const std::size_t until = start + ramp * step / steps;
            const double stepGain = from + (gain - from) * static_cast<double>(step) / static_cast<double>(steps);
            final = m_repetition.fill_buffer(rate, stepGain, m_speed, boost, m_fade, layout, m_transform, buffers,
                                             position, until - position);
            position = until;
        }
    }
    if (final == position && position < n)
        final = m_repetition.fill_buffer(rate, gain, m_speed, boost, m_fade, layout, m_transform, buffers, position,
                                         n - position);
    m_rendered_gain = gain;

    m_fade.decay(final);
    m_transform.setDirty(false);
    if (final < n)
        m_playing = false;
}

} // namespace qnc
