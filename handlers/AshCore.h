#pragma once

#include <vector>

#include "ash/AshLoopback.h"
#include "stream/AbstractCore.h"

// Captured audio turned into haptics, as a sample source: one haptic signal
// from the loopback capture, the same on all 20 channels, scaled by a volume
// and limited to -1..1. The capture starts once both a positive sample rate
// (set by the stream) and a capture device are known, in either order; a
// later rate change updates the running capture in place.
//
// Like every source it has no lock: the handler calls it under its lock.
class AshCore : public AbstractCore {
public:
    static constexpr unsigned kChannelCount = 20;

    unsigned get_channel_count() override { return kChannelCount; }
    std::size_t get_buffer_size() override { return m_samples.size(); }
    // New samples are 0.
    void set_buffer_size(unsigned frames) override;
    // -1 until set.
    double get_sample_rate() override { return m_sampleRate; }
    void set_sample_rate(double rate) override;
    // Takes the next haptic samples from the capture (zeros when it has none).
    void compute() override;
    // channel is ignored: every channel carries the same signal. 0 outside the buffer.
    double get_sample(unsigned channel, unsigned index) override;
    // Live audio cannot be run ahead.
    bool dummy_compute_allowed() const override { return false; }

    // The capture device's PortAudio index, -1 until set.
    void set_loopback_interface(int index);
    int get_loopback_interface() const { return m_interface; }
    // Clamped below at 0 (NaN too); no upper limit.
    void set_volume(float volume);
    float get_volume() const { return m_volume; }
    // The audio-to-haptics preset: AshLoopback::set_preset's result.
    int set_preset(int preset) { return m_loopback.set_preset(preset); }
    int get_preset() const { return m_loopback.get_preset(); }

    // The capture, for its counters and state.
    AshLoopback& loopback() { return m_loopback; }

private:
    // Starts the capture if the rate and the device are both known:
    // AshLoopback::start's result, or 0 when it is not time yet.
    int start();

    AshLoopback m_loopback;
    std::vector<double> m_samples;
    double m_sampleRate = -1.0;
    int m_interface = -1;
    float m_volume = 1.0f;
};
