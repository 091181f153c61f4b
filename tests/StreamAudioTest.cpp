// The audio output stream on real PortAudio and ALSA, without a sound card:
// the program points ALSA at tests/alsa/asound.conf, whose virtual outputs
// have the names the presets look for. "Korvane Audio-20ch" plays in real
// time and records what it played to a file, which the tests read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/Logger.h"
#include "stream/AbstractCore.h"
#include "stream/PortaudioPerformanceMonitor.h"
#include "stream/StderrRedirect.h"
#include "stream/StreamAudio.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kTag = "StreamAudio";
constexpr unsigned kRecordedChannels = 20; // "Korvane Audio-20ch"

// Sample n (counted from the first compute) of channel c is known in advance
// and survives the conversion to float exactly; channel 0 also tells n.
class SignalSource : public AbstractCore {
public:
    explicit SignalSource(unsigned channels) : m_channels(channels) {}

    // Under the stream's lock; the first frame rendered with the new count.
    uint64_t setChannelCount(unsigned channels)
    {
        m_channels = channels;
        return m_next;
    }

    static double signal(unsigned channel, uint64_t n)
    {
        const double ramp = (static_cast<double>(n % 65536) - 32768.0) / 32768.0;
        return ramp * (channel + 1) / 32.0;
    }
    static uint64_t frameOf(float channel0)
    {
        return static_cast<uint64_t>(std::lround(channel0 * 32.0 * 32768.0 + 32768.0));
    }

    unsigned get_channel_count() override { return m_channels; }
    std::size_t get_buffer_size() override { return m_size; }
    void set_buffer_size(unsigned frames) override { m_size = frames; }
    double get_sample_rate() override { return m_rate; }
    void set_sample_rate(double rate) override { m_rate = rate; }
    void compute() override
    {
        m_blockStart = m_next;
        m_next += m_size;
    }
    double get_sample(unsigned channel, unsigned index) override { return signal(channel, m_blockStart + index); }
    bool dummy_compute_allowed() const override { return false; }

private:
    std::atomic<unsigned> m_channels; // the callback reads it without the lock
    std::size_t m_size = 0;
    double m_rate = 0;
    uint64_t m_blockStart = 0;
    uint64_t m_next = 0;
};

kvn_audio_settings_t defaultSettings()
{
    return {"default_output", "any_API", 48000, 256, -1, 0.0f};
}

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StreamAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture::clear();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        recording = ::testing::TempDir() + "korvane-audio-" + std::to_string(::getpid()) + "-" + info->name() + ".raw";
        ::setenv("KORVANE_TEST_AUDIO_FILE", recording.c_str(), 1);
    }
    void TearDown() override { std::remove(recording.c_str()); }

    std::unique_ptr<StreamAudio> makeStream(SignalSource& source)
    {
        return std::make_unique<StreamAudio>(&source, &lock, [this] { ++startReports; });
    }

    // Streams for about the given time, then disconnects as the application
    // would; the loop's result.
    int play(StreamAudio& stream, std::chrono::milliseconds duration)
    {
        int result = 1;
        std::thread loop([&] { result = stream.streamingLoop(); });
        std::this_thread::sleep_for(duration);
        EXPECT_EQ(stream.disconnectDevice(), 0);
        loop.join();
        return result;
    }

    // Checks the recording against the source's signal: after PortAudio's
    // leading silence, the blocks the callback copied must follow each other
    // in order. Blocks the callback could not fill in time keep older audio
    // (an earlier block or silence); they are allowed only when the monitor
    // counted a time-out or an underflow. Returns the frames of signal found.
    uint64_t checkRecording(unsigned sourceChannels, unsigned blockFrames, const PortaudioPerformanceMonitor& monitor)
    {
        const std::vector<float> samples = readFloats(recording);
        const std::size_t frames = samples.size() / kRecordedChannels;
        auto at = [&](std::size_t frame, unsigned channel) { return samples[frame * kRecordedChannels + channel]; };
        std::size_t first = 0;
        while (first < frames && at(first, 0) == 0.0f)
            ++first;
        if (first == frames) {
            ADD_FAILURE() << "no signal in " << frames << " recorded frames";
            return 0;
        }
        // The block computed before the stream starts may be dropped unused.
        const uint64_t start = SignalSource::frameOf(at(first, 0));
        EXPECT_TRUE(start == 0 || start == blockFrames) << start;

        uint64_t expected = start;
        std::size_t foreignBlocks = 0;
        for (std::size_t block = first; block + blockFrames <= frames; block += blockFrames) {
            bool matches = true;
            for (std::size_t f = 0; f < blockFrames && matches; ++f)
                for (unsigned c = 0; c < kRecordedChannels && matches; ++c) {
                    const float want =
                        c < sourceChannels ? static_cast<float>(SignalSource::signal(c, expected + f)) : 0.0f;
                    matches = at(block + f, c) == want;
                }
            if (matches) {
                expected += blockFrames;
                continue;
            }
            ++foreignBlocks;
            // Whatever fills a late block was played before: silence or an earlier block.
            const float head = at(block, 0);
            EXPECT_TRUE(head == 0.0f || SignalSource::frameOf(head) < expected) << "block at frame " << block;
        }
        if (monitor.timeoutCount() == 0 && monitor.underflowCount() == 0) {
            EXPECT_EQ(foreignBlocks, 0u);
        }
        return expected - start;
    }

    std::mutex lock;
    std::atomic<int> startReports{0}; // times the stream reported that it plays
    std::string recording;
};

TEST(StreamAudioNames, MatchLettersOnlyOrRegularExpressionCaseInsensitive)
{
    const std::string vtx = "VTX.+(mk|MK|mK|Mk)?.I{1}(?!I|V|X)";
    struct Case {
        std::string name;
        std::string target;
        bool useRegex;
        bool matches;
    } cases[] = {
        {"Korvane Audio-20ch (hw:2,0)", "KORVANE", false, true},
        {"korvane", "KORVANE", false, true},
        {"K-O-R-V-A-N-E 2", "korvane", false, true},
        {"Korvan Audio", "KORVANE", false, false},
        {"USB Audio DAC", "usb.+audio.+dac", true, true},
        {"HDMI", "usb.+audio.+dac", true, false},
        {"VTX MK I", vtx, true, true},
        {"VTX MK II", vtx, true, true},
        {"VTX MK III", vtx, true, true},
        {"vtx-mk-i", vtx, true, true},
        {"Output 3 (VTX MK I)", vtx, true, true},
        {"VTX MK IV", vtx, true, false},
        {"VTX MK V", vtx, true, false},
        {"VTX I", vtx, true, false},
        // Letters only: digits and punctuation vanish from both sides.
        {"VTX MK IV", "vtx mk", false, true},
        {"VTX 2", "VTX-2", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamAudio::deviceNameMatches(c.name, c.target, c.useRegex), c.matches)
            << c.name << " / " << c.target;
    EXPECT_EQ(StreamAudio::convertString("Korvane Audio-20ch (hw:2,0)"), "KORVANEAUDIOCHHW");
}

TEST_F(StreamAudioTest, PresetsAndSettingsChooseTheOutput)
{
    SignalSource source(20);
    auto stream = makeStream(source);
    struct Case {
        const char* what;
        int preset;
        kvn_audio_settings_t settings;
        int result;
        int channels;          // of the opened stream
        std::string logLine;   // logged by the choice
        std::string rejected;  // a name logged as rejected on the way, if any
    } cases[] = {
        {"Korvane preset", eKorvaneDevice, defaultSettings(), 0, 20,
         "Found valid output device 'Korvane Audio-20ch' using 'ALSA'", "  Reject device: VTX MK IV"},
        {"VTX preset A skips IV, I and V", eVtxDeviceA, defaultSettings(), 0, 20,
         "Found valid output device 'VTX MK II' using 'ALSA'", "  Reject device: VTX MK IV"},
        {"VTX preset B", eVtxDeviceB, defaultSettings(), 0, 20, "Found valid output device 'VTX MK II' using 'ALSA'",
         "  Reject device: VTX I"},
        {"VTX preset C", eVtxDeviceC, defaultSettings(), 0, 20, "Found valid output device 'VTX MK II' using 'ALSA'",
         "  Reject device: VTX MK V"},
        {"USB DAC preset", eUsbAudioDac, defaultSettings(), 0, 2,
         "Found valid output device 'USB Audio DAC' using 'ALSA'", "  Reject device: HDMI"},
        {"default output takes all its channels", eCustomDevice, defaultSettings(), 0, 6,
         "Using default output audio device", ""},
        {"custom name, letters only, all channels", eCustomDevice, {"korvane audio", "ALSA", 48000, 256, -1, 0.0f}, 0,
         20, "Found valid output device 'Korvane Audio-20ch' using 'ALSA'", "  Reject device: HDMI"},
        {"custom name is not a regular expression", eCustomDevice, {"vtx.+ii", "any_API", 48000, 256, 20, 0.0f},
         eInvalidParam, 0, "No suitable device found with provided parameters.", "  Reject device: VTX MK II"},
        {"other audio API", eCustomDevice, {"Korvane", "JACK Audio Connection Kit", 48000, 256, 20, 0.0f},
         eInvalidParam, 0, "No suitable device found with provided parameters.", "    Reject API: ALSA"},
        {"no such output", eCustomDevice, {"NoSuchOutput", "any_API", 48000, 256, -1, 0.0f}, eInvalidParam, 0,
         "No suitable device found with provided parameters.", ""},
        {"too many channels for the device", eCustomDevice, {"Korvane", "any_API", 48000, 256, 24, 0.0f},
         eInvalidParam, 0, "PortAudio error : Invalid number of channels (-9998)", ""},
        {"default output refuses the format", eCustomDevice, {"default_output", "any_API", 48000, 256, 24, 0.0f},
         ePortAudioError, 0, "PortAudio error : Invalid number of channels", ""},
        {"unknown preset", 6, defaultSettings(), eOutputNotSupported, 0, "Unknown audio preset: 6", ""},
    };
    Logger::setMaxLevel(eLogTrace);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture::clear();
        stream->releaseResources();
        EXPECT_EQ(stream->connectAudio(static_cast<kvn_audio_preset_t>(c.preset), c.settings), c.result);
        if (c.result == 0) {
            EXPECT_EQ(stream->channelCount(), c.channels);
        }
        EXPECT_TRUE(LogCapture::has(kTag, c.logLine));
        if (!c.rejected.empty()) {
            EXPECT_TRUE(LogCapture::find(LogCapture::records(), kTag, c.rejected) != nullptr) << c.rejected;
        }
        stream->disconnectDevice();
    }
    Logger::setMaxLevel(eLogInfo);
}

TEST_F(StreamAudioTest, PresetOverwritesTheSettings)
{
    SignalSource source(20);
    auto stream = makeStream(source);
    kvn_audio_settings_t settings{"whatever", "JACK Audio Connection Kit", 44100, 128, 8, 0.5f};
    ASSERT_EQ(stream->connectAudio(eVtxDeviceB, settings), 0);
    EXPECT_STREQ(settings.deviceName, "VTX.+(mk|MK|mK|Mk)?.I{1}(?!I|V|X)");
    EXPECT_STREQ(settings.audioAPI, "any_API");
    EXPECT_EQ(settings.sampleRate, 48000u);
    EXPECT_EQ(settings.bufferSize, 128u);
    EXPECT_EQ(settings.nbStreamChannels, 20);
    EXPECT_EQ(settings.suggestedOutputLatency, 0.0f);
    // 8 is neither the preset's 20 nor -1: the caller is told.
    EXPECT_TRUE(LogCapture::has(kTag, "Number of streaming channels set to 20. If there are less virtual actuators "
                                      "in the layout, the missing ones will be filled with zeros."));
    EXPECT_EQ(source.get_buffer_size(), 128u);
    EXPECT_EQ(source.get_sample_rate(), 48000.0);
    EXPECT_GT(stream->callbackTimeout(), 0.0);
}

TEST_F(StreamAudioTest, StatisticsWindowIsOneTenthOfASecondOfCallbacks)
{
    SignalSource source(20);
    auto stream = makeStream(source);
    const std::pair<unsigned, std::size_t> cases[] = {{256, 18}, {480, 10}, {4800, 1}, {9600, 1}};
    for (const auto& [frames, window] : cases) {
        kvn_audio_settings_t settings = defaultSettings();
        settings.bufferSize = frames;
        ASSERT_EQ(stream->connectAudio(eKorvaneDevice, settings), 0) << frames;
        EXPECT_EQ(stream->monitor().window(), window) << frames;
        stream->disconnectDevice();
    }
}

TEST_F(StreamAudioTest, DisconnectBeforeConnectChangesNothing)
{
    SignalSource source(20);
    auto stream = makeStream(source);
    EXPECT_EQ(stream->disconnectDevice(), 0);
    EXPECT_EQ(stream->streamingLoop(), eNoDeviceConnected);
    EXPECT_EQ(startReports, 0);

    // A later connection streams as usual.
    kvn_audio_settings_t settings = defaultSettings();
    ASSERT_EQ(stream->connectAudio(eKorvaneDevice, settings), 0);
    EXPECT_EQ(play(*stream, 100ms), 0);
    EXPECT_GT(stream->monitor().callbackCount(), 0u);
}

TEST_F(StreamAudioTest, PlaysAKnownSignalInOrderAndStopsOnDisconnect)
{
    SignalSource source(20);
    auto stream = makeStream(source);
    kvn_audio_settings_t settings = defaultSettings();
    ASSERT_EQ(stream->connectAudio(eKorvaneDevice, settings), 0);
    Logger::setMaxLevel(eLogTrace);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(play(*stream, 1000ms), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Logger::setMaxLevel(eLogInfo);

    EXPECT_EQ(startReports, 1);
    EXPECT_TRUE(LogCapture::find(LogCapture::records(), kTag, "Stop streaming signal:\n>>Haptic stream underflow: "));
    EXPECT_TRUE(LogCapture::has(kTag, "LOOP: stream is stopped."));

    const uint64_t frames = checkRecording(20, 256, stream->monitor());
    // The output is paced: no more than the wall time of the run was played,
    // and most of it (a loaded machine starts the device late).
    EXPECT_GT(frames, static_cast<uint64_t>(0.5 * 48000));
    EXPECT_LT(frames, static_cast<uint64_t>((seconds + 0.1) * 48000));
    EXPECT_GT(stream->monitor().averageCallbackTime(), 0.0);
    EXPECT_GT(stream->monitor().averageComputeTime(), 0.0);
}

// The source drops from 20 channels to 8 while streaming (its layout
// changed): from then on channels 8 to 19 are silent, not a replay of what
// PortAudio's buffers held.
TEST_F(StreamAudioTest, ChannelsBeyondTheSourceAreSilent)
{
    SignalSource source(20);
    auto stream = makeStream(source);
    kvn_audio_settings_t settings = defaultSettings();
    ASSERT_EQ(stream->connectAudio(eKorvaneDevice, settings), 0);
    ASSERT_EQ(stream->channelCount(), 20);
    uint64_t switchFrame = 0;
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        std::lock_guard guard(lock);
        switchFrame = source.setChannelCount(8);
    });
    EXPECT_EQ(play(*stream, 300ms), 0);
    later.join();
    ASSERT_GT(switchFrame, settings.bufferSize);

    const std::vector<float> samples = readFloats(recording);
    uint64_t framesAfter = 0;
    for (std::size_t frame = 0; frame < samples.size() / kRecordedChannels; ++frame) {
        const float* row = &samples[frame * kRecordedChannels];
        if (row[0] == 0.0f)
            continue; // leading silence
        const uint64_t n = SignalSource::frameOf(row[0]);
        // A block computed before the switch may be copied with either count.
        if (n >= switchFrame - settings.bufferSize && n < switchFrame)
            continue;
        const unsigned sourceChannels = n < switchFrame ? 20 : 8;
        framesAfter += n >= switchFrame;
        for (unsigned c = 0; c < kRecordedChannels; ++c) {
            const float want = c < sourceChannels ? static_cast<float>(SignalSource::signal(c, n)) : 0.0f;
            ASSERT_EQ(row[c], want) << "frame " << n << " channel " << c << ", switch at " << switchFrame;
        }
    }
    EXPECT_GT(framesAfter, 48000u / 10);
}

// Blocks that take three times the callback's time-out: each callback gives
// up at its time-out, counts it, and the stream goes on.
TEST_F(StreamAudioTest, LateBlocksAreCountedTimeOutsAndTheStreamGoesOn)
{
    class SlowSource : public SignalSource {
    public:
        using SignalSource::SignalSource;
        void compute() override
        {
            std::this_thread::sleep_for(32ms);
            SignalSource::compute();
            ++computes;
        }
        std::atomic<int> computes{0};
    } source(20);
    auto stream = makeStream(source);
    kvn_audio_settings_t settings = defaultSettings();
    ASSERT_EQ(stream->connectAudio(eKorvaneDevice, settings), 0);
    ASSERT_LT(stream->callbackTimeout(), 0.032 / 2);
    Logger::setMaxLevel(eLogTrace);
    EXPECT_EQ(play(*stream, 400ms), 0);
    Logger::setMaxLevel(eLogInfo);

    const auto& monitor = stream->monitor();
    EXPECT_GT(monitor.timeoutCount(), 0u);
    EXPECT_TRUE(LogCapture::has(kTag, "callback timeout reached"));
    // Callbacks did not wait for the blocks: there are clearly more of them.
    EXPECT_GT(static_cast<double>(monitor.callbackCount()), 1.5 * source.computes);
}

TEST(PortaudioPerformanceMonitor, AveragesTheLastWindowOfValues)
{
    PortaudioPerformanceMonitor monitor(3);
    for (double x : {100.0, 1.0, 2.0, 6.0})
        monitor.inputTimeCompute(x);
    EXPECT_NEAR(monitor.averageComputeTime(), 3.0, 1e-12);

    // (request compute time, callback time): the oldest pair falls out.
    const std::pair<double, double> callbacks[] = {{50.0, 50.0}, {1.0, 4.0}, {2.0, 4.0}, {3.0, 4.0}};
    for (const auto& [request, callback] : callbacks)
        monitor.inputTimesCallback(request, callback);
    // Running sums: exact up to rounding.
    EXPECT_NEAR(monitor.averageRequestComputeTime(), 2.0, 1e-12);
    EXPECT_NEAR(monitor.averageCallbackTime(), 4.0, 1e-12);
    EXPECT_NEAR(monitor.averageRatio(), 0.5, 1e-12);
    // The compute window is independent of the callback one.
    EXPECT_NEAR(monitor.averageComputeTime(), 3.0, 1e-12);

    monitor.countTimeout();
    monitor.resetInternals(0);
    EXPECT_EQ(monitor.window(), 1u);
    EXPECT_EQ(monitor.timeoutCount(), 0u);
    EXPECT_EQ(monitor.averageCallbackTime(), 0.0);
    monitor.inputTimeCompute(5.0);
    monitor.inputTimeCompute(7.0);
    EXPECT_DOUBLE_EQ(monitor.averageComputeTime(), 7.0);
}

// Standard error during a redirection goes to the file; afterwards it is the
// very descriptor it was before, whatever that was.
TEST(StderrRedirect, SendsStandardErrorToTheFileAndGivesItBack)
{
    const std::string before = ::testing::TempDir() + "korvane-stderr-before-" + std::to_string(::getpid());
    const std::string during = ::testing::TempDir() + "korvane-stderr-during-" + std::to_string(::getpid());
    {
        std::ofstream(during) << "left from an earlier run\n";
    }
    const int original = ::dup(STDERR_FILENO);
    const int beforeFd = ::open(before.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(beforeFd, 0);
    ::dup2(beforeFd, STDERR_FILENO);
    ::close(beforeFd);
    {
        StderrRedirect redirect(during);
        EXPECT_TRUE(redirect.active());
        std::fputs("through stdio\n", stderr);
        ASSERT_EQ(::write(STDERR_FILENO, "through the descriptor\n", 23), 23);
    }
    std::fputs("after\n", stderr);
    std::fflush(stderr);
    ::dup2(original, STDERR_FILENO);
    ::close(original);

    EXPECT_EQ(readText(during), "through stdio\nthrough the descriptor\n");
    EXPECT_EQ(readText(before), "after\n");
    std::remove(before.c_str());
    std::remove(during.c_str());
}

// A process without a terminal (a service, CI) keeps its standard error once
// PortAudio has started, and PortAudio's start-up messages stay out of it.
TEST_F(StreamAudioTest, KeepsStandardErrorAfterPortaudioStarts)
{
    const std::string ownStderr = ::testing::TempDir() + "korvane-own-stderr-" + std::to_string(::getpid());
    const int original = ::dup(STDERR_FILENO);
    const int own = ::open(ownStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(own, 0);
    ::dup2(own, STDERR_FILENO);
    ::close(own);
    {
        std::ofstream(PortaudioSession::kInitLogPath) << "stale\n";
    }

    SignalSource source(20);
    auto stream = makeStream(source);
    std::fputs("still here\n", stderr);
    std::fflush(stderr);
    ::dup2(original, STDERR_FILENO);
    ::close(original);

    EXPECT_EQ(readText(ownStderr), "still here\n");
    EXPECT_EQ(readText(PortaudioSession::kInitLogPath).find("stale"), std::string::npos);
    std::remove(ownStderr.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Before PortAudio first reads ALSA's configuration.
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    LogCapture::install();
    Logger::setMaxLevel(eLogInfo);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
