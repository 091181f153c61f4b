#include "tools/emulator/SlotEffect.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "quenra-core/src/fade_out.h"

namespace korvane::emulator {

namespace {

// The intensity byte that plays the signal at its own level: the host sends
// the pattern's weights in percent, which boosts may raise beyond 100.
constexpr double kFullIntensity = 100.0;

nlohmann::json signalOf(const LegacyPlayCommand& command)
{
    return {{"signalIndex", command.signal},
            {"startCrop", static_cast<double>(command.startCrop)},
            {"stopCrop", static_cast<double>(command.stopCrop)}};
}

} // namespace

SlotEffect::SlotEffect(const LegacyPlayCommand& command)
    : m_keys(command.keys), m_repeatKeys(command.spatialRepeat), m_generator(signalOf(command))
{
}

void SlotEffect::reset(double t)
{
    m_generator.reset(t);
    m_timeOffset = 0.0;
}

void SlotEffect::repeated_reset()
{
    m_timeOffset += m_generator.timestamp();
    m_generator.reset(0.0);
}

double SlotEffect::duration() const
{
    return m_generator.duration();
}

void SlotEffect::gainsAt(double t, Gains& out) const
{
    out.fill(0.0);
    if (m_keys.empty())
        return;
    // With spatial repeat the keys start over, with the last key's time
    // stamp as the period (the last jumps back to the first).
    const double period = m_keys.back().timestamp;
    if (m_repeatKeys && m_keys.size() > 1 && period > 0.0 && t >= period)
        t = std::fmod(t, period);
    // The first key after t: before the first key the first holds, after the last the last.
    const auto later = std::upper_bound(m_keys.begin(), m_keys.end(), t,
                                        [](double time, const LegacyPlayCommand::Key& key) {
                                            return time < static_cast<double>(key.timestamp);
                                        });
    if (later == m_keys.begin() || later == m_keys.end()) {
        const auto& key = later == m_keys.begin() ? m_keys.front() : m_keys.back();
        for (std::size_t a = 0; a < out.size(); ++a)
            out[a] = key.intensities[a] / kFullIntensity;
        return;
    }
    const auto& from = *(later - 1);
    const auto& to = *later; // later in time than t, so than from
    const double s = (t - from.timestamp) / (static_cast<double>(to.timestamp) - from.timestamp);
    for (std::size_t a = 0; a < out.size(); ++a)
        out[a] = (from.intensities[a] + s * (to.intensities[a] - from.intensities[a])) / kFullIntensity;
}

std::size_t SlotEffect::fill_buffer(double rate, double volume, double speed, double, const qnc::FadeOut& fade,
                                    const qnc::Layout&, const qnc::SpatialTransform&,
                                    std::vector<std::vector<double>>& buffers, std::size_t offset,
                                    std::size_t count)
{
    m_work.resize(count);
    const double signalRate = rate / speed;
    const double step = 1.0 / signalRate;
    const double t0 = m_timeOffset + m_generator.timestamp();
    const std::size_t n = m_generator.generate_buffer(signalRate, static_cast<float>(volume), m_work);
    fade.apply_to_buf(offset, m_work.data(), n);

    const std::size_t channels = std::min(buffers.size(), LegacyPlayCommand::kActuators);
    Gains gains;
    for (std::size_t i = 0; i < n; ++i) {
        gainsAt(t0 + static_cast<double>(i) * step, gains);
        for (std::size_t k = 0; k < channels; ++k)
            buffers[k][offset + i] += static_cast<double>(m_work[i]) * gains[k];
    }
    return offset + n;
}

} // namespace korvane::emulator
