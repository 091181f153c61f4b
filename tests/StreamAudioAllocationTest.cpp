// PortAudio's callback allocates nothing: every allocation made on the
// callback's thread while the stream plays is counted. A program of its own,
// as the allocation counter replaces malloc.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/Logger.h"
#include "stream/AbstractCore.h"
#include "stream/StreamAudio.h"
#include "support/AllocationCounter.h"

using namespace std::chrono_literals;

namespace {

// A steady tone on every channel. At the first sample of each block the
// callback copies, it notes how many allocations the callback's thread has
// made so far. Every 100th block is computed too late, so that the callback
// times out now and then.
class CountingSource : public AbstractCore {
public:
    static constexpr std::size_t kMaxBlocks = 4096;

    unsigned get_channel_count() override { return 20; }
    std::size_t get_buffer_size() override { return m_size; }
    void set_buffer_size(unsigned frames) override { m_size = frames; }
    double get_sample_rate() override { return m_rate; }
    void set_sample_rate(double rate) override { m_rate = rate; }
    void compute() override
    {
        if (++m_computed % 100 == 0)
            std::this_thread::sleep_for(20ms);
    }
    double get_sample(unsigned channel, unsigned index) override
    {
        if (channel == 0 && index == 0) {
            const std::size_t block = m_blocks.load(std::memory_order_relaxed);
            if (block < kMaxBlocks) {
                m_counts[block] = allocationCountOnThisThread();
                m_blocks.store(block + 1, std::memory_order_release);
            }
        }
        return 0.25;
    }
    bool dummy_compute_allowed() const override { return false; }

    std::size_t blocks() const { return m_blocks.load(std::memory_order_acquire); }
    long countAt(std::size_t block) const { return m_counts[block]; }

private:
    std::size_t m_size = 0;
    double m_rate = 0;
    unsigned m_computed = 0;
    std::array<long, kMaxBlocks> m_counts{};
    std::atomic<std::size_t> m_blocks{0};
};

} // namespace

// Once the stream runs, the callback's thread allocates nothing from one
// block to the next, with trace logging on: through late blocks, time-outs
// and the periodic report (every 1000 callbacks), whose lines the streaming
// thread writes.
TEST(StreamAudioAllocation, TheCallbackAllocatesNothing)
{
    Logger::setMaxLevel(eLogTrace);
    CountingSource source;
    std::mutex lock;
    StreamAudio stream(&source, &lock);
    kvn_audio_settings_t settings{"Korvane Audio-20ch", "any_API", 48000, 64, -1, 0.0f};
    ASSERT_EQ(stream.connectAudio(eCustomDevice, settings), 0);
    int result = 1;
    std::thread loop([&] { result = stream.streamingLoop(); });
    for (int i = 0; i < 500 && source.blocks() < 1200; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stream.disconnectDevice(), 0);
    loop.join();
    EXPECT_EQ(result, 0);

    // The first blocks may meet PortAudio's and ALSA's start-up on the thread.
    const std::size_t blocks = source.blocks();
    ASSERT_GE(blocks, 1100u);
    EXPECT_EQ(source.countAt(blocks - 1) - source.countAt(20), 0)
        << "allocations on the callback's thread over " << blocks - 21 << " blocks";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    return RUN_ALL_TESTS();
}
