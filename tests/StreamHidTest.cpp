// The vest-paced stream, end to end through the real WiFi link: an emulated
// vest asks for data on its own clock and decodes every answer; the host
// renders from a test source of known signals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "stream/AbstractCore.h"
#include "stream/StreamHid.h"
#include "support/FakeHidapi.h"
#include "support/LogCapture.h"
#include "support/VestNetworkTest.h"
#include "tools/emulator/StreamDecoder.h"
#include "transport/HidComUdp.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;

namespace {

// A source whose every sample is a known function of the channel, the
// compute() call and the index, and that remembers what it rendered.
class TestSource : public AbstractCore {
public:
    struct Block {
        double rate;
        std::size_t size;
    };

    explicit TestSource(unsigned channels = 20) : m_channels(channels) {}

    // Covers the whole range, extremes included: full scale, both signs,
    // small values near the companding thresholds.
    static double value(unsigned channel, std::size_t block, std::size_t index)
    {
        switch (channel % 5) {
        case 0: return (index % 2 == 0) ? 1.0 : -1.0;
        case 1: return std::sin(0.37 * static_cast<double>(index + 7 * block) + channel);
        case 2: return 0.0005 * static_cast<double>(index % 7) - 0.0015;
        case 3: return (index % 3 == 0) ? 0.5 : -0.5;
        default: return 0.9 * std::cos(0.11 * static_cast<double>(index) + 0.5 * static_cast<double>(block));
        }
    }

    unsigned get_channel_count() override { return m_channels; }
    std::size_t get_buffer_size() override { return m_size; }
    void set_buffer_size(unsigned frames) override { m_size = frames; }
    double get_sample_rate() override { return m_rate; }
    void set_sample_rate(double rate) override { m_rate = rate; }
    void compute() override { m_blocks.push_back({m_rate, m_size}); }
    double get_sample(unsigned channel, unsigned index) override
    {
        return value(channel, m_blocks.size() - 1, index);
    }
    bool dummy_compute_allowed() const override { return true; }

    std::vector<Block> blocks(std::mutex& lock)
    {
        std::lock_guard guard(lock);
        return m_blocks;
    }

private:
    unsigned m_channels;
    std::size_t m_size = 0;
    double m_rate = 0;
    std::vector<Block> m_blocks;
};

class StreamHidTest : public VestNetworkTest {
protected:
    // Connects a StreamHid to the vest over WiFi and runs its loop on a thread.
    void startStream(EmulatedVest& vest, StreamHid::TransportFactory factory = {})
    {
        stream = std::make_unique<StreamHid>(&source, &lock, std::move(factory));
        ASSERT_EQ(stream->connectDevice(eWifi, vest.core->config().serialNumber), 0);
        loop = std::async(std::launch::async, [this] { return stream->streamingLoop(); });
    }

    // Waits until the vest has decoded this many answers.
    static bool waitForAnswers(const EmulatedVest& vest, uint64_t count, std::chrono::milliseconds limit = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (vest.core->streamStats().answers < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Waits until the vest has received this many messages of a command: the
    // last ones of a stream may still be on their way when the stream ends.
    static bool waitForCommand(const EmulatedVest& vest, uint8_t command, uint64_t count,
                               std::chrono::milliseconds limit = 2s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (vest.core->stats().byCommand[command] < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    int stopAndJoin()
    {
        stream->disconnectDevice();
        return loop.get();
    }

    void TearDown() override
    {
        if (loop.valid()) {
            stream->disconnectDevice();
            loop.wait();
        }
        VestNetworkTest::TearDown();
    }

    TestSource source;
    std::mutex lock;
    std::unique_ptr<StreamHid> stream;
    std::future<int> loop;
};

VestConfig streamingVest(uint32_t serial, std::vector<uint32_t> durations, std::chrono::microseconds interval = 0us)
{
    VestConfig config;
    config.serialNumber = serial;
    config.stream.durations = std::move(durations);
    config.stream.interval = interval;
    return config;
}

} // namespace

TEST_F(StreamHidTest, ConnectionFetchesTheVestsInformation)
{
    VestConfig config = streamingVest(0x0A0B0C0D, {10000});
    config.version = "FW 9.1";
    config.deviceType = 0x0123FFFF;
    config.actuatorCount = 16;
    addVest(config);

    StreamHid hid(&source, &lock);
    EXPECT_EQ(hid.getKorvaneSerialNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(hid.getKorvaneVersion(), "noDeviceConnected");
    ASSERT_EQ(hid.connectDevice(eWifi, 0), 0);
    EXPECT_EQ(hid.getKorvaneSerialNumber(), 0x0A0B0C0Du);
    EXPECT_EQ(hid.getKorvaneVersion(), "FW 9.1");
    EXPECT_EQ(hid.getKorvaneType(), eDeviceType0123FFFF);
    EXPECT_EQ(hid.actuatorCount(), 16u);
}

TEST_F(StreamHidTest, AVestReportingAnErrorStatusIsNotConnected)
{
    VestConfig config = streamingVest(77, {10000});
    config.statusCode = -4;
    addVest(config);
    StreamHid hid(&source, &lock);
    EXPECT_EQ(hid.connectDevice(eWifi, 77), eDeviceNotReachable);
    EXPECT_TRUE(LogCapture::has("HidCom", "The received message had invalid parameters."));
    EXPECT_TRUE(LogCapture::has("StreamHid", "Device found but could not communicate properly with it."));
}

TEST_F(StreamHidTest, EveryEncodingDeliversTheSourceWithinItsQuantisation)
{
    // One request per encoding, in turn, every 10 ms.
    auto& vest = addVest(streamingVest(1, {10000, 20000, 40000, 60000, 150000}, 10ms));
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 30));
    EXPECT_EQ(stopAndJoin(), 0);

    const auto stats = vest.core->streamStats();
    EXPECT_EQ(stats.badMessages, 0u) << stats.lastError;
    const auto blocks = vest.core->blocks();
    const auto rendered = source.blocks(lock);
    ASSERT_GE(blocks.size(), 30u);
    ASSERT_GE(rendered.size(), blocks.size());

    // Block b is the source's compute b, within the quantisation of its format.
    const uint8_t formats[] = {15, 14, 13, 9, 5};
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(blocks[b].formatByte, formats[b % 5]);
        ASSERT_EQ(rendered[b].size, blocks[b].sampleCount);
        ASSERT_EQ(blocks[b].samples.size(), 20u);
        for (unsigned channel = 0; channel < 20; ++channel) {
            for (std::size_t i = 0; i < blocks[b].sampleCount; ++i) {
                const double sent = TestSource::value(channel, b, i);
                const double got = blocks[b].samples[channel][i];
                const auto interval = StreamDecoder::sourceInterval(blocks[b].formatByte, got);
                ASSERT_TRUE(interval && interval->contains(sent))
                    << "channel " << channel << " sample " << i << ": sent " << sent << ", decoded " << got;
            }
        }
    }
}

TEST_F(StreamHidTest, RequestSizesPickTheirFormatAndSampleCount)
{
    const struct {
        uint32_t duration;
        uint8_t format;
        uint16_t samples;
    } cases[] = {
        {10000, 15, 20}, {12500, 15, 25}, {12501, 14, 25}, {25500, 13, 51}, {60000, 9, 60}, {300000, 5, 100},
    };
    std::vector<uint32_t> durations;
    for (const auto& c : cases)
        durations.push_back(c.duration);
    auto& vest = addVest(streamingVest(2, durations, 10ms));
    const std::string recordPath = ::testing::TempDir() + "korvane-stream-record.csv";
    ASSERT_TRUE(vest.core->recordTo(recordPath));
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, std::size(cases)));
    EXPECT_EQ(stopAndJoin(), 0);

    // The record a person reads: a header, then one line per decoded sample row.
    std::size_t rows = 0;
    for (const auto& block : vest.core->blocks())
        rows += block.sampleCount;
    std::ifstream record(recordPath);
    std::string line;
    std::getline(record, line);
    EXPECT_EQ(line.rfind("timestamp_us,format_byte,sample_rate_hz,row,a0,", 0), 0u);
    std::size_t lines = 0;
    while (std::getline(record, line))
        ++lines;
    EXPECT_EQ(lines, rows);

    EXPECT_EQ(vest.core->streamStats().badMessages, 0u) << vest.core->streamStats().lastError;
    const auto blocks = vest.core->blocks();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(blocks[i].formatByte, cases[i].format) << cases[i].duration;
        EXPECT_EQ(blocks[i].sampleCount, cases[i].samples) << cases[i].duration;
    }
    EXPECT_TRUE(LogCapture::has("StreamHid", "A request exceeded the encoding capacity: should not be happening"));
}

TEST_F(StreamHidTest, SixteenActuatorsGetRowsOfSixteen)
{
    VestConfig config = streamingVest(3, {10000, 62500}, 10ms);
    config.actuatorCount = 16;
    auto& vest = addVest(config);
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 4));
    EXPECT_EQ(stopAndJoin(), 0);

    // The decoder checks each row is 16 entries wide; 62500 µs at 2000 Hz in
    // 4-bit is 125 samples, of which 124 fit the payload.
    EXPECT_EQ(vest.core->streamStats().badMessages, 0u) << vest.core->streamStats().lastError;
    const auto blocks = vest.core->blocks();
    ASSERT_EQ(blocks[0].samples.size(), 16u);
    EXPECT_EQ(blocks[0].sampleCount, 20);
    EXPECT_EQ(blocks[1].formatByte, 13);
    EXPECT_EQ(blocks[1].sampleCount, 124);
}

TEST_F(StreamHidTest, TheVestsStopRequestIsAnsweredAndEndsTheStream)
{
    auto& vest = addVest(streamingVest(4, {10000}));
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 3));
    vest.core->requestStop();
    ASSERT_EQ(loop.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(loop.get(), 0);

    EXPECT_EQ(vest.core->streamStats().stopAnswers, 1u);
    bool answered = false;
    for (const auto& datagram : vest.server->received())
        answered |= datagram.bytes == std::vector<uint8_t>{0x95, 0xAD, 0xDE, 0x00, 0xFF, 0x37};
    EXPECT_TRUE(answered);
    // Then the stop exchange and the release.
    EXPECT_EQ(vest.core->stats().byCommand.count(0x15), 1u);
    EXPECT_FALSE(vest.core->bound());
}

TEST_F(StreamHidTest, AVestThatStopsAskingTimesOutAfterFourSeconds)
{
    auto& vest = addVest(streamingVest(5, {10000}));
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 3));
    vest.core->setAsking(false);
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_EQ(loop.wait_for(6s), std::future_status::ready);
    const auto waited = std::chrono::steady_clock::now() - silentSince;
    EXPECT_EQ(loop.get(), 0);
    EXPECT_GE(waited, 3900ms);
    EXPECT_TRUE(LogCapture::has("StreamHid", "Stream timeout: now exiting "));
    EXPECT_EQ(vest.core->stats().byCommand.count(0x15), 1u);
    EXPECT_FALSE(vest.core->bound());
}

TEST_F(StreamHidTest, AVestThatFallsSilentIsLetGoWithoutWaitingForItsRelease)
{
    // Switched off mid-stream: no more requests, no answers. After the 4 s
    // time-out the stop request goes unanswered (0.5 s); the release is sent
    // but not waited for, so the stream ends 4.5 s after the silence, not 5 s.
    auto& vest = addVest(streamingVest(7, {10000}));
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 3));
    vest.core->addFault({.type = FaultType::NoAnswer, .command = -1});
    vest.core->setAsking(false);
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_EQ(loop.wait_for(7s), std::future_status::ready);
    const auto waited = std::chrono::steady_clock::now() - silentSince;
    EXPECT_EQ(loop.get(), eDeviceNotReachable);
    EXPECT_GE(waited, 4400ms);
    EXPECT_LT(waited, 4800ms);
    EXPECT_TRUE(LogCapture::has("StreamHid", "Disconnection issue detected: the vest does not answer"));
    // The stop and the release both reached the vest (the release, not
    // waited for by the stream, may arrive just after it ended).
    EXPECT_TRUE(waitForCommand(vest, 0x12, 1));
    auto byCommand = vest.core->stats().byCommand;
    EXPECT_EQ(byCommand[0x15], 1u);
    EXPECT_EQ(byCommand[0x12], 1u);
}

TEST_F(StreamHidTest, ASendFailureEndsTheStreamAtOnce)
{
    // The real WiFi link, whose sends start failing after three stream answers.
    struct FailingLink : HidComUdp {
        int answers = 0;
        int sendMessage(unsigned char* message, int length) override
        {
            if (message[0] == 0x96 && ++answers > 3) {
                m_connected = false;
                return eDeviceNotReachable;
            }
            return HidComUdp::sendMessage(message, length);
        }
    };
    auto& vest = addVest(streamingVest(6, {10000}));
    startStream(vest, [](kvn_output_t link) -> std::unique_ptr<IHidCom> {
        if (link == eWifi)
            return std::make_unique<FailingLink>();
        return nullptr;
    });
    ASSERT_EQ(loop.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(loop.get(), eDeviceNotReachable);
    EXPECT_TRUE(LogCapture::has("StreamHid", "Could not send data to stream: Device not reachable"));
    EXPECT_EQ(vest.core->streamStats().answers, 3u);
    EXPECT_EQ(vest.core->stats().byCommand.count(0x15), 0u) << "no stop exchange after a failed send";
}

TEST_F(StreamHidTest, TheSourceCatchesUpWhenTheVestsClockJumpsAhead)
{
    auto& vest = addVest(streamingVest(7, {10000}));
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 3));
    const auto before = source.blocks(lock).size();
    vest.core->jumpClock(100000); // 100 ms ahead: 200 samples at 2000 Hz
    ASSERT_TRUE(waitForAnswers(vest, vest.core->streamStats().answers + 5));
    EXPECT_EQ(stopAndJoin(), 0);

    const auto rendered = source.blocks(lock);
    int fastForwards = 0;
    for (std::size_t i = before; i < rendered.size(); ++i) {
        if (rendered[i].size == 200 && rendered[i].rate == 2000.0)
            ++fastForwards;
        else
            EXPECT_EQ(rendered[i].size, 20u) << "block " << i;
    }
    EXPECT_EQ(fastForwards, 1);
    EXPECT_EQ(vest.core->streamStats().badMessages, 0u) << vest.core->streamStats().lastError;
}

TEST_F(StreamHidTest, AVestClockBehindTheStreamIsNotRenderedAhead)
{
    VestConfig config = streamingVest(8, {10000});
    config.stream.startTimestamp = 0xFFFFF000; // the clock wraps during the stream
    auto& vest = addVest(config);
    startStream(vest);
    ASSERT_TRUE(waitForAnswers(vest, 5));
    EXPECT_EQ(stopAndJoin(), 0);
    // The host starts at 0: the vest is "ahead" by 2^32 - 4096 µs, far beyond
    // 2^31, so nothing is fast-forwarded and every block is a plain answer.
    for (const auto& block : source.blocks(lock))
        EXPECT_EQ(block.size, 20u);
}

TEST_F(StreamHidTest, AutomaticScanListsUsbThenWifiAndBluetoothAddsNothing)
{
    VestCore usbVest({.serialNumber = 0x11, .version = "USB FW", .deviceType = 0x01100101});
    FakeHidapi::reset();
    FakeHidapi::addDevice("/dev/hidraw-test0", &usbVest);
    addVest({.serialNumber = 0x22, .version = "WIFI FW", .deviceType = 0x0122FFFF});

    StreamHid hid(&source, &lock);
    EXPECT_EQ(hid.scanDevices(eAutodetect), 2); // the number found
    FakeHidapi::reset();

    kvn_device_info_t* first = hid.getFirstScannedDevice();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->outputType, eUsb);
    EXPECT_EQ(first->serialNumber, 0x11u);
    EXPECT_STREQ(first->deviceVersion, "USB FW");
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->outputType, eWifi);
    EXPECT_EQ(first->next->serialNumber, 0x22u);
    EXPECT_STREQ(first->next->deviceVersion, "WIFI FW");
    EXPECT_EQ(first->next->next, nullptr);
}

TEST_F(StreamHidTest, NoVestAnywhere)
{
    StreamHid hid(&source, &lock);
    EXPECT_EQ(hid.scanDevices(eWifi), 0);
    EXPECT_EQ(hid.getFirstScannedDevice(), nullptr);
    EXPECT_TRUE(LogCapture::has("StreamHid", "Cannot get scanned devices: no Korvane device found."));
    EXPECT_EQ(hid.connectDevice(eWifi, 99), eDeviceNotReachable);
}
