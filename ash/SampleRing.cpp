#include "ash/SampleRing.h"

#include <algorithm>
#include <cstring>

SampleRing::SampleRing(std::size_t capacity) : m_samples(capacity, 0.0f) {}

std::size_t SampleRing::size() const
{
    // Popped first: read the other way round, a push and pop in between
    // could make popped overtake pushed.
    const std::uint64_t popped = m_popped.load(std::memory_order_acquire);
    const std::uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    return static_cast<std::size_t>(pushed - popped);
}

bool SampleRing::push(const float* samples, std::size_t count)
{
    if (count == 0)
        return true;
    const std::uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    // Acquire: the consumer has finished reading the slots it gave back.
    const std::uint64_t popped = m_popped.load(std::memory_order_acquire);
    if (count > capacity() - static_cast<std::size_t>(pushed - popped))
        return false;
    const std::size_t start = static_cast<std::size_t>(pushed % capacity());
    const std::size_t first = std::min(count, capacity() - start);
    std::memcpy(m_samples.data() + start, samples, first * sizeof(float));
    std::memcpy(m_samples.data(), samples + first, (count - first) * sizeof(float));
    // Release: the samples are written before the consumer can see them.
    m_pushed.store(pushed + count, std::memory_order_release);
    return true;
}

void SampleRing::pop(double* out, std::size_t count)
{
    const std::uint64_t popped = m_popped.load(std::memory_order_relaxed);
    const std::uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    count = std::min(count, static_cast<std::size_t>(pushed - popped));
    if (count == 0)
        return;
    const std::size_t start = static_cast<std::size_t>(popped % capacity());
    const std::size_t first = std::min(count, capacity() - start);
    std::copy_n(m_samples.data() + start, first, out);
    std::copy_n(m_samples.data(), count - first, out + first);
    // Release: the slots are read before the producer may overwrite them.
    m_popped.store(popped + count, std::memory_order_release);
}

void SampleRing::discard(std::size_t count)
{
    const std::uint64_t popped = m_popped.load(std::memory_order_relaxed);
    const std::uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    count = std::min(count, static_cast<std::size_t>(pushed - popped));
    m_popped.store(popped + count, std::memory_order_release);
}
