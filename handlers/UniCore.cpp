/*
 * Wraps qnc::QuenraCore as an AbstractCore: rate, buffer size and channel count are forwarded to
 * the engine, and compute() first adopts the plays queued from other threads, then renders. The
 * queue has its own mutex, separate from the owner's lock.
 */
#include "handlers/UniCore.h"

// The engine is built on a default qnc::Layout.
UniCore::UniCore(double sampleRate, std::size_t bufferSize) : m_engine(qnc::Layout(), sampleRate, bufferSize) {}

unsigned UniCore::get_channel_count()
{
    return static_cast<unsigned>(m_engine.layout().get_actuator_count());
}

std::size_t UniCore::get_buffer_size()
{
    return m_engine.config_buffer_size_get();
}

void UniCore::set_buffer_size(unsigned frames)
{
    m_engine.config_buffer_size_set(frames);
}

double UniCore::get_sample_rate()
{
    return m_engine.config_sample_rate_get();
}

void UniCore::set_sample_rate(double rate)
{
    m_engine.config_sample_rate_set(rate);
}

void UniCore::compute()
{
    // Plays queued since the last compute are adopted first, so they are rendered in this buffer.
    adoptQueued();
    m_engine.compute();
}

void UniCore::queuePlay(qnc::QuenraCore::SequenceNode&& node)
{
    std::lock_guard lock(m_queueLock);
    m_queued.push_back(std::move(node));
}

void UniCore::adoptQueued()
{
    {
        std::lock_guard lock(m_queueLock);
        if (m_queued.empty())
            return;
        // Only the swap happens under the queue lock; queuePlay() then holds the lock just for a
        // push_back.
        std::swap(m_queued, m_adopting);
    }
    for (auto& node : m_adopting)
        m_engine.sequence_adopt(std::move(node));
    // clear() keeps the capacity, which the next swap hands back to m_queued.
    m_adopting.clear();
}

double UniCore::get_sample(unsigned channel, unsigned index)
{
    const auto& buffers = m_engine.buffers();
    // Out-of-range reads give 0.0, e.g. channel 5 when the engine has 4 buffers.
    if (channel >= buffers.size() || index >= buffers[channel].size())
        return 0.0;
    return buffers[channel][index];
}
