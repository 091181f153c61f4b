#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Timing statistics of an audio output stream: counts of callbacks and of
// their mishaps, and moving averages over the last N values of how long the
// callbacks and the block computations took (N is the window, at least 1).
//
// The callback thread feeds the callback times and the counters, the
// streaming thread the compute times; every figure may be read from any
// thread. resetInternals() must not race with the feeding.
class PortaudioPerformanceMonitor {
public:
    explicit PortaudioPerformanceMonitor(int window);

    // Zeroes everything and resizes the windows to max(window, 1).
    void resetInternals(int window);

    // One block computation, seconds.
    void inputTimeCompute(double computeTime);
    // One callback: how long it waited for its block and how long it took, seconds.
    void inputTimesCallback(double requestComputeTime, double callbackTime);

    void countCallback() { m_callbackCount.fetch_add(1, std::memory_order_relaxed); }
    void countTimeout() { m_timeoutCount.fetch_add(1, std::memory_order_relaxed); }
    void countOverflow() { m_overflowCount.fetch_add(1, std::memory_order_relaxed); }
    void countUnderflow() { m_underflowCount.fetch_add(1, std::memory_order_relaxed); }
    // PortAudio's CPU load of the stream, 0 to 1.
    void setCpuLoad(double load) { m_cpuLoad.store(load, std::memory_order_relaxed); }

    std::size_t window() const { return m_computeTimes.size(); }
    uint64_t callbackCount() const { return m_callbackCount.load(std::memory_order_relaxed); }
    uint64_t timeoutCount() const { return m_timeoutCount.load(std::memory_order_relaxed); }
    uint64_t overflowCount() const { return m_overflowCount.load(std::memory_order_relaxed); }
    uint64_t underflowCount() const { return m_underflowCount.load(std::memory_order_relaxed); }
    double cpuLoad() const { return m_cpuLoad.load(std::memory_order_relaxed); }

    // Averages over the window, seconds (the ratio has no unit).
    double averageRequestComputeTime() const { return m_requestComputeSum.load(std::memory_order_relaxed); }
    double averageCallbackTime() const { return m_callbackSum.load(std::memory_order_relaxed); }
    double averageRatio() const { return m_ratioSum.load(std::memory_order_relaxed); }
    double averageComputeTime() const { return m_computeSum.load(std::memory_order_relaxed); }

private:
    // Each ring holds value / N, so that its running sum is the average.
    std::vector<double> m_requestComputeTimes;
    std::vector<double> m_callbackTimes;
    std::vector<double> m_ratios;
    std::vector<double> m_computeTimes;
    std::size_t m_callbackIndex = 0; // shared by the three callback rings
    std::size_t m_computeIndex = 0;

    std::atomic<double> m_requestComputeSum{0.0};
    std::atomic<double> m_callbackSum{0.0};
    std::atomic<double> m_ratioSum{0.0};
    std::atomic<double> m_computeSum{0.0};

    std::atomic<uint64_t> m_callbackCount{0};
    std::atomic<uint64_t> m_timeoutCount{0};
    std::atomic<uint64_t> m_overflowCount{0};
    std::atomic<uint64_t> m_underflowCount{0};
    std::atomic<double> m_cpuLoad{0.0};
};
