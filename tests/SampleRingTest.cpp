// The lock-free sample queue between the loopback capture's callback and the
// streaming thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "ash/SampleRing.h"

namespace {

std::vector<double> popAll(SampleRing& ring, std::size_t count)
{
    std::vector<double> out(count, -1.0);
    ring.pop(out.data(), count);
    return out;
}

} // namespace

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit)
{
    SampleRing ring(5);
    const float first[] = {1, 2, 3};
    ASSERT_TRUE(ring.push(first, 3));
    EXPECT_EQ(popAll(ring, 2), (std::vector<double>{1, 2}));

    // Four more fill the ring exactly, wrapping past its end.
    const float second[] = {4, 5, 6, 7};
    ASSERT_TRUE(ring.push(second, 4));
    EXPECT_EQ(ring.size(), 5u);
    const float extra[] = {8};
    EXPECT_FALSE(ring.push(extra, 1));
    EXPECT_EQ(ring.size(), 5u);

    ring.discard(2);
    EXPECT_EQ(popAll(ring, 3), (std::vector<double>{5, 6, 7}));

    // Asking for more than waits takes what there is and leaves the rest of out alone.
    const float third[] = {9, 10};
    ASSERT_TRUE(ring.push(third, 2));
    EXPECT_EQ(popAll(ring, 3), (std::vector<double>{9, 10, -1}));
    EXPECT_EQ(ring.size(), 0u);
    ring.discard(4);
    EXPECT_EQ(ring.size(), 0u);
}

// One producer and one consumer at full speed: every sample arrives once, in
// order (run under ThreadSanitizer this also checks the memory ordering).
TEST(SampleRing, ProducerAndConsumerThreadsSeeOneOrderedStream)
{
    constexpr std::size_t kTotal = 200000; // exact in float
    constexpr std::size_t kBlock = 7;      // does not divide the capacity
    SampleRing ring(64);
    std::thread producer([&] {
        float block[kBlock];
        for (std::size_t next = 0; next < kTotal;) {
            const std::size_t count = std::min(kBlock, kTotal - next);
            for (std::size_t i = 0; i < count; ++i)
                block[i] = static_cast<float>(next + i);
            if (ring.push(block, count))
                next += count;
            else
                std::this_thread::yield();
        }
    });

    std::size_t expected = 0;
    std::size_t wrong = 0;
    std::vector<double> out(64);
    while (expected < kTotal) {
        const std::size_t count = ring.size();
        if (count == 0) {
            std::this_thread::yield();
            continue;
        }
        ring.pop(out.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            wrong += out[i] != static_cast<double>(expected + i);
        expected += count;
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(ring.size(), 0u);
}
