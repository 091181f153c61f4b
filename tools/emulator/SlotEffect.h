#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "quenra-core/src/ibuffer_filler.h"
#include "quenra-core/src/signal_generator.h"
#include "tools/emulator/LegacyPlayCommand.h"

namespace korvane::emulator {

// One play of a legacy slot's signal: the cropped library signal, placed on
// the actuators by the play command's keys. The keys follow the signal clock
// (signal time since the sample's start, continuing across repetitions), as
// the engine's spatial key frames do. A slot wraps it in the engine's
// RepeatMgr for its repetitions, delays, window and fade.
class SlotEffect final : public qnc::IBufferFiller {
public:
    explicit SlotEffect(const LegacyPlayCommand& command);

    void reset(double t) override;
    void repeated_reset() override;
    // The cropped signal's length at speed 1.
    double duration() const override;
    // Adds the signal x volume x each actuator's intensity / 255 into the
    // first 20 buffers; layout, transform and boost play no part.
    std::size_t fill_buffer(double rate, double volume, double speed, double boost, const qnc::FadeOut& fade,
                            const qnc::Layout& layout, const qnc::SpatialTransform& transform,
                            std::vector<std::vector<double>>& buffers, std::size_t offset,
                            std::size_t count) override;

private:
    using Gains = std::array<double, LegacyPlayCommand::kActuators>;
    // Each actuator's gain at t seconds of signal time.
    void gainsAt(double t, Gains& out) const;

    std::vector<LegacyPlayCommand::Key> m_keys;
    bool m_repeatKeys;
    double m_timeOffset = 0.0; // signal time played by earlier repetitions
    qnc::PlaybackGenerator m_generator;
    std::vector<float> m_work; // reused; grows once to the largest stretch
};

} // namespace korvane::emulator
