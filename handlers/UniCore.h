#pragma once

#include "quenra-core/src/quenra_core.h"
#include "stream/AbstractCore.h"

// The rendering engine as a sample source: the streams set its rate and
// buffer size, compute and read its per-actuator buffers.
class UniCore : public AbstractCore {
public:
    UniCore(double sampleRate, std::size_t bufferSize);

    unsigned get_channel_count() override;
    std::size_t get_buffer_size() override;
    void set_buffer_size(unsigned frames) override;
    double get_sample_rate() override;
    void set_sample_rate(double rate) override;
    void compute() override;
    // 0 outside the buffers.
    double get_sample(unsigned channel, unsigned index) override;
    bool dummy_compute_allowed() const override { return true; }

    qnc::QuenraCore& engine() { return m_engine; }

private:
    qnc::QuenraCore m_engine;
};
