#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// A bounded FIFO of float samples between one producer thread and one
// consumer thread, without locks and without allocating after construction:
// an audio callback can append to it while another thread takes samples out.
//
// push() belongs to the producer; pop() and discard() to the consumer. Calls
// of one side must not overlap (the owner serialises them); size() may be
// called from either side.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);

    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    std::size_t capacity() const { return m_samples.size(); }
    // Samples waiting. The other side may change it at any moment: the
    // producer can only see it too high, the consumer too low.
    std::size_t size() const;

    // Appends all count samples, or none (false) when they do not fit.
    bool push(const float* samples, std::size_t count);
    // Moves the count oldest samples into out, widened to double. Asking for
    // more than size() takes what there is; the rest of out is untouched.
    void pop(double* out, std::size_t count);
    // Drops the count oldest samples (at most size()).
    void discard(std::size_t count);

private:
    std::vector<float> m_samples;
    // Totals since construction; a sample's slot is its number modulo the
    // capacity. Each is written by one side only, on its own cache line.
    alignas(64) std::atomic<std::uint64_t> m_pushed{0};
    alignas(64) std::atomic<std::uint64_t> m_popped{0};
};
