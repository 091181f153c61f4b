#pragma once

#include <mutex>
#include <vector>

#include "quenra-core/src/quenra_core.h"
#include "stream/AbstractCore.h"

// The rendering engine as a sample source: the streams set its rate and
// buffer size, compute and read its per-actuator buffers. Plays may be
// queued from any thread without the owner's lock: compute() takes them in
// before it renders.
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

    // The engine, without the queued plays: call adoptQueued() first where
    // they matter. Under the owner's lock.
    qnc::QuenraCore& engine() { return m_engine; }

    // Any thread, any lock held: never waits for a compute.
    void queuePlay(qnc::QuenraCore::SequenceNode&& node);
    // Moves the queued plays into the engine, in the order they came,
    // without allocating. Under the owner's lock.
    void adoptQueued();

private:
    qnc::QuenraCore m_engine;
    std::mutex m_queueLock;
    std::vector<qnc::QuenraCore::SequenceNode> m_queued;
    // Swapped with m_queued to take the plays out; kept for its capacity.
    std::vector<qnc::QuenraCore::SequenceNode> m_adopting;
};
