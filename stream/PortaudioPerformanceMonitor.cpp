/*
 * Keeps moving averages by storing each sample divided by the window size in a ring and updating a
 * running sum, so the sum equals the average after every input. The three callback rings share one
 * index and advance together. The compute ring has its own index.
 */
#include "stream/PortaudioPerformanceMonitor.h"

#include <algorithm>

namespace {

// Replaces the ring entry at index by entry and keeps sum equal to the ring's total.
void replace(std::vector<double>& ring, std::size_t index, double entry, std::atomic<double>& sum)
{
    // Subtracting the old entry and adding the new one updates the sum in constant time, up to
    // rounding drift. The load and the store are separate operations, so this relies on a single
    // feeding thread per sum.
    const double total = sum.load(std::memory_order_relaxed) - ring[index] + entry;
    ring[index] = entry;
    sum.store(total, std::memory_order_relaxed);
}

} // namespace

PortaudioPerformanceMonitor::PortaudioPerformanceMonitor(int window)
{
    resetInternals(window);
}

void PortaudioPerformanceMonitor::resetInternals(int window)
{
    // A window of 0 or less is taken as 1, so the modulo in the input methods never divides by
    // zero.
    const std::size_t size = static_cast<std::size_t>(std::max(window, 1));
    for (auto* ring : {&m_requestComputeTimes, &m_callbackTimes, &m_ratios, &m_computeTimes})
        ring->assign(size, 0.0);
    m_callbackIndex = 0;
    m_computeIndex = 0;
    for (auto* sum : {&m_requestComputeSum, &m_callbackSum, &m_ratioSum, &m_computeSum})
        sum->store(0.0, std::memory_order_relaxed);
    for (auto* count : {&m_callbackCount, &m_timeoutCount, &m_overflowCount, &m_underflowCount})
        count->store(0, std::memory_order_relaxed);
    m_cpuLoad.store(0.0, std::memory_order_relaxed);
}

void PortaudioPerformanceMonitor::inputTimeCompute(double computeTime)
{
    const double n = static_cast<double>(m_computeTimes.size());
    // Example: with window 4, a compute time of 0.008 s is stored as 0.002. After four such inputs
    // the sum reads 0.008.
    replace(m_computeTimes, m_computeIndex, computeTime / n, m_computeSum);
    m_computeIndex = (m_computeIndex + 1) % m_computeTimes.size();
}

void PortaudioPerformanceMonitor::inputTimesCallback(double requestComputeTime, double callbackTime)
{
    const double n = static_cast<double>(m_callbackTimes.size());
    // A callback measured as taking no time at all has no meaningful ratio.
    const double ratio = callbackTime > 0.0 ? requestComputeTime / (n * callbackTime) : 0.0;
    replace(m_requestComputeTimes, m_callbackIndex, requestComputeTime / n, m_requestComputeSum);
    replace(m_callbackTimes, m_callbackIndex, callbackTime / n, m_callbackSum);
    replace(m_ratios, m_callbackIndex, ratio, m_ratioSum);
    m_callbackIndex = (m_callbackIndex + 1) % m_callbackTimes.size();
}
