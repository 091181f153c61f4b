/*
 * Renders one sample of a pattern into the per-actuator buffers. The generator produces the signal
 * at the stretched rate, the volume envelope and the fade shape it in place, and the
 * spatialization's gains spread it over the actuators. reset seeks and clears the carried clock,
 * while repeated_reset folds the generator's elapsed time into m_time_offset, so that the envelope
 * and the spatial timeline keep advancing across repetitions.
 */
#include "quenra-core/src/effect.h"

#include <algorithm>

#include "quenra-core/src/fade_out.h"
#include "quenra-core/src/kernels.h"

namespace qnc {

namespace {

// With no volume keys the envelope is flat at 1 from time 0, so the signal passes at its own
// volume.
Curve volume_envelope(const nlohmann::json& keys)
{
    Curve curve(keys, "timestamp", "volume");
    if (keys.empty())
        curve.add_key(0.0, 1.0);
    return curve;
}

} // namespace

Effect::Effect(const nlohmann::json& sample)
    : m_speed(sample["speed"].get<double>()),
      m_volume(volume_envelope(sample["volumeKeyframes"])),
      m_generator(sample),
      m_spatialization(sample)
{
}

void Effect::reset(double t)
{
    m_generator.reset(t);
    m_spatialization.reset();
    m_time_offset = 0.0;
}

void Effect::repeated_reset()
{
    // The timestamp must be read before the generator resets, or this repetition's played time is
    // lost; for example, two passes of a 0.5 s signal leave the offset at 1.0.
    m_time_offset += m_generator.timestamp();
    m_generator.reset(0.0);
}

double Effect::duration() const
{
    return m_generator.duration();
}

std::size_t Effect::fill_buffer(double rate, double volume, double speed, double boost, const FadeOut& fade,
                                 const Layout& layout, const SpatialTransform& transform,
                                 std::vector<std::vector<double>>& buffers, std::size_t offset, std::size_t count)
{
    std::size_t wanted = count;
    if (fade.is_enabled()) {
        const std::size_t fadeEnd = fade.sample_count();
        // With a fade on, output stops at silence. If the fade ends at sample 100, with offset 60
        // and count 64, wanted is 40; at or past the end it is 0.
        wanted = fadeEnd > offset ? std::min(count, fadeEnd - offset) : 0;
    }
    m_work.resize(wanted);

    // The node's rate divided by both speeds gives the signal-time rate. For example, rate 8000,
    // speed 2 and m_speed 1 give 4000, so each output sample advances step = 1/4000 s of signal
    // time.
    const double signalRate = rate / (speed * m_speed);
    const double step = 1.0 / signalRate;
    const double t0 = m_time_offset + m_generator.timestamp();

    const std::size_t n = m_generator.generate_buffer(signalRate, static_cast<float>(volume), m_work);
    m_volume.apply_to_buf(t0, step, m_work.data(), n);
    fade.apply_to_buf(offset, m_work.data(), n);

    // Spatial gains are computed once per buffer, at its start time, scaled by the envelope's
    // value there and by the boost.
    m_spatialization.compute(layout, transform, t0, m_volume.get_value(t0) * boost);
    const auto& gains = m_spatialization.gains();
    const std::size_t channels = std::min<std::size_t>(buffers.size(), static_cast<std::size_t>(gains.size()));
    // Vicinities leave most actuators at exactly 0: only the others are
    // mixed. They are gathered without a branch per actuator, whose outcome
    // would be a guess, and mixed by one kernel call per group.
    constexpr std::size_t kGroup = 32;
    double* outs[kGroup];
    double groupGains[kGroup];
    for (std::size_t first = 0; first < channels; first += kGroup) {
        const std::size_t last = std::min(channels, first + kGroup);
        std::size_t mixed = 0;
        for (std::size_t k = first; k < last; ++k) {
            const double gain = gains[static_cast<Eigen::Index>(k)];
            outs[mixed] = buffers[k].data() + offset;
            groupGains[mixed] = gain;
            // Every slot is written, but the count advances only for a nonzero gain, so a
            // zero-gain actuator's entry is overwritten by the next actuator's.
            mixed += gain != 0.0 ? 1 : 0;
        }
        kernels::add_scaled_each(outs, groupGains, mixed, m_work.data(), n);
    }
    // Fewer than count samples tells the parent that this filler is done, including when the fade
    // has reached silence.
    return offset + n;
}

} // namespace qnc
