// The loopback capture on real PortAudio and ALSA, without a sound card: the
// program points ALSA at tests/alsa/asound.conf, whose "Loopback Clip" plays
// a raw stereo clip back as a capture device in real time (listed with 128
// input channels, like a desktop's plug devices) and whose "Loopback 22k"
// captures at a rate no handle takes. The haptic samples are set against what
// the ash_ interface makes of the clip's mono mean.
#include <gtest/gtest.h>

#include <KorvaneASH.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <portaudio.h>

#include "ash/AshLoopback.h"
#include "core/Logger.h"
#include "stream/PortaudioSession.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kTag = "AshLoopback";
constexpr int kCaptureRate = 48000;
constexpr std::size_t kCaptureChunk = 960; // 20 ms at 48000 Hz
constexpr std::size_t kClipChunks = 60;    // 1.2 s
constexpr std::size_t kTokenBytes = 32;    // one chunk, one channel, double processing
constexpr double kPi = 3.14159265358979323846;

using Token = std::array<std::uint8_t, kTokenBytes>;
using Tokens = std::vector<Token>;

struct AshDeleter {
    void operator()(BaseASH* ash) const { ash_free(ash); }
};
using AshPtr = std::unique_ptr<BaseASH, AshDeleter>;

AshPtr makeAsh(int rate)
{
    AshPtr ash(ash_create(static_cast<ash_sample_rate_t>(rate), 1, ASH_BUFFER_FLOAT, ASH_COMPUTE_DOUBLE));
    EXPECT_NE(ash, nullptr) << rate;
    return ash;
}

// A decaying sine burst added to channel from t0 on.
void addBurst(std::vector<float>& channel, double t0, double frequency, double amplitude, double duration)
{
    const auto first = static_cast<std::size_t>(t0 * kCaptureRate);
    const auto length = static_cast<std::size_t>(duration * kCaptureRate);
    for (std::size_t i = 0; i < length && first + i < channel.size(); ++i) {
        const double t = static_cast<double>(i) / kCaptureRate;
        channel[first + i] += static_cast<float>(amplitude * std::sin(2 * kPi * frequency * t) *
                                                 std::exp(-t / (duration / 4)));
    }
}

// Drum hits at known times, different on each side: kicks (60 Hz) on both,
// a snare (5.2 kHz: heard by the "Smooth" analysis only) and hats (12 kHz)
// on the right.
struct Clip {
    std::vector<float> left = std::vector<float>(kClipChunks * kCaptureChunk, 0.0f);
    std::vector<float> right = std::vector<float>(kClipChunks * kCaptureChunk, 0.0f);

    Clip()
    {
        for (double t : {0.10, 0.50, 0.90})
            addBurst(left, t, 60, 0.8, 0.12);
        for (double t : {0.30, 0.70}) {
            addBurst(right, t, 60, 0.5, 0.12);
            addBurst(right, t, 5200, 0.4, 0.06);
        }
        for (double t : {0.20, 0.60, 1.00})
            addBurst(right, t, 12000, 0.25, 0.03);
    }

    // The capture's mix-down, divided by the channel count it averages over.
    std::vector<float> mono(float channels = 2.0f) const
    {
        std::vector<float> mixed(left.size());
        for (std::size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = (left[i] + right[i]) / channels;
        return mixed;
    }

    void write(const std::string& path) const
    {
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < left.size(); ++i)
            interleaved.insert(interleaved.end(), {left[i], right[i]});
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(interleaved.data()),
                  static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
    }
};

// The tokens of `chunks` chunks of mono (silence after its end) from one
// 48000 Hz handle of the ash_ interface, "Default" preset.
Tokens analyse(const std::vector<float>& mono, std::size_t chunks)
{
    AshPtr ash = makeAsh(kCaptureRate);
    EXPECT_EQ(ash_get_haptic_token_size(ash.get(), kCaptureChunk), kTokenBytes);
    Tokens tokens(chunks);
    std::vector<float> chunk(kCaptureChunk);
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t i = 0; i < kCaptureChunk; ++i) {
            const std::size_t at = c * kCaptureChunk + i;
            chunk[i] = at < mono.size() ? mono[at] : 0.0f;
        }
        EXPECT_EQ(ash_compute_haptic_token_float(ash.get(), chunk.data(), tokens[c].data(), kCaptureChunk), 0);
    }
    return tokens;
}

struct Synthesis {
    int rate;
    int preset;
};

std::size_t chunkOf(int rate)
{
    return static_cast<std::size_t>(rate / 50);
}

// What a fresh handle with the synthesis's rate and preset makes of tokens
// [first, last).
std::vector<float> synthesise(const Tokens& tokens, std::size_t first, std::size_t last, Synthesis synthesis)
{
    AshPtr ash = makeAsh(synthesis.rate);
    EXPECT_EQ(ash_set_preset(ash.get(), static_cast<ash_preset_t>(synthesis.preset)), 0);
    const std::size_t chunk = chunkOf(synthesis.rate);
    std::vector<float> out((last - first) * chunk);
    for (std::size_t c = first; c < last; ++c) {
        Token token = tokens[c];
        EXPECT_EQ(ash_generate_float(ash.get(), token.data(), kTokenBytes, out.data() + (c - first) * chunk, chunk), 0);
    }
    return out;
}

// Whether got[from, from + expected.size()) holds exactly expected.
bool matchesAt(const std::vector<double>& got, std::size_t from, const std::vector<float>& expected)
{
    if (from + expected.size() > got.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (got[from + i] != static_cast<double>(expected[i]))
            return false;
    return true;
}

// The chunks k at which got may have switched synthesis: got is `before`'s
// synthesis of tokens [0, k), then that of a fresh `after` handle of the
// tokens from k + skipped on (the chunks the callback skipped while the
// application's thread held the synthesis). Where both syntheses are silent
// several k explain got; none when the switch did not happen that way.
std::vector<std::size_t> switchPoints(const std::vector<double>& got, const Tokens& tokens, Synthesis before,
                                      Synthesis after, std::size_t skipped)
{
    std::vector<std::size_t> points;
    const std::size_t beforeChunk = chunkOf(before.rate);
    const std::size_t afterChunk = chunkOf(after.rate);
    const std::vector<float> untilSwitch = synthesise(tokens, 0, tokens.size(), before);
    for (std::size_t k = 0; k * beforeChunk <= got.size(); ++k) {
        if (k > 0) {
            const auto chunkStart = untilSwitch.begin() + static_cast<long>((k - 1) * beforeChunk);
            if (!matchesAt(got, (k - 1) * beforeChunk, std::vector<float>(chunkStart, chunkStart + beforeChunk)))
                break;
        }
        const std::size_t rest = got.size() - k * beforeChunk;
        const std::size_t first = k + skipped;
        if (rest % afterChunk != 0 || first + rest / afterChunk > tokens.size())
            continue;
        if (matchesAt(got, k * beforeChunk, synthesise(tokens, first, first + rest / afterChunk, after)))
            points.push_back(k);
    }
    return points;
}

// Whether one of points lies in [first, last].
bool anyWithin(const std::vector<std::size_t>& points, std::size_t first, std::size_t last)
{
    return std::any_of(points.begin(), points.end(), [&](std::size_t k) { return k >= first && k <= last; });
}

float peak(const std::vector<float>& samples)
{
    float largest = 0.0f;
    for (float s : samples)
        largest = std::max(largest, std::abs(s));
    return largest;
}

// The streaming thread's part: takes whatever is queued, whole, so that
// nothing is ever dropped for being late, until stopped.
class Collector {
public:
    explicit Collector(AshLoopback& loopback) : m_loopback(loopback), m_thread([this] { run(); }) {}
    ~Collector() { stop(); }

    // Waits until at least count samples were taken; false on time-out.
    bool waitFor(std::size_t count, std::chrono::seconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_taken < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    std::size_t taken() const { return m_taken; }
    std::vector<double> stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_samples;
    }

private:
    void run()
    {
        while (!m_done) {
            const std::size_t queued = m_loopback.queued_samples();
            if (queued == 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            std::vector<double> block(queued);
            m_loopback.read_ash_data(block);
            m_samples.insert(m_samples.end(), block.begin(), block.end());
            m_taken = m_samples.size();
        }
    }

    AshLoopback& m_loopback;
    std::vector<double> m_samples; // the collector thread's until stop()
    std::atomic<std::size_t> m_taken{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

int deviceIndex(const std::string& name)
{
    PortaudioSession session;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i); info && name == info->name)
            return i;
    ADD_FAILURE() << "no device " << name;
    return -1;
}

std::size_t countRecords(const std::string& message)
{
    std::size_t count = 0;
    for (const auto& r : LogCapture::records())
        count += r.tag == kTag && r.message == message;
    return count;
}

class AshLoopbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clipPath = ::testing::TempDir() + "korvane-loopback-" + std::to_string(::getpid()) + ".raw";
        clip = std::make_unique<Clip>();
        clip->write(clipPath);
        ::setenv("KORVANE_TEST_CAPTURE_FILE", clipPath.c_str(), 1);
        tokens = std::make_unique<Tokens>(analyse(clip->mono(), 2 * kClipChunks));
        clipDevice = deviceIndex("Loopback Clip");
    }
    static void TearDownTestSuite()
    {
        std::remove(clipPath.c_str());
        tokens.reset();
        clip.reset();
    }
    void SetUp() override { LogCapture::clear(); }

    static inline std::string clipPath;
    static inline std::unique_ptr<Clip> clip;
    static inline std::unique_ptr<Tokens> tokens; // of the clip and silence after it, twice its length
    static inline int clipDevice = -1;
};

// The steps behind start, without a device: handles at 48000 Hz and 500 Hz
// (output chunks of 10) and the queue.
class LoopbackSteps : public AshLoopback {
public:
    using AshLoopback::init_input_ash;
    using AshLoopback::init_output_ash;
    using AshLoopback::queue_haptic_chunk;
};

} // namespace

TEST(AshLoopbackQueue, ReadTakesTheOldestAndDropsWhatIsTooLate)
{
    LogCapture::clear();
    LoopbackSteps loopback;
    std::vector<double> out(10, 7.0);
    loopback.read_ash_data(out);
    EXPECT_EQ(out, std::vector<double>(10, 0.0));
    EXPECT_EQ(loopback.underflow_count(), 1u);

    ASSERT_EQ(loopback.init_input_ash(kCaptureRate), 0);
    ASSERT_EQ(loopback.init_output_ash(500), 0);
    ASSERT_EQ(loopback.output_chunk_size(), 10u);
    std::vector<float> samples(45);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i);
    ASSERT_TRUE(loopback.queue_haptic_chunk(samples.data(), samples.size()));

    // 45 wait, more than twice max(10, 10): the 25 oldest go, the next 10 come out.
    loopback.read_ash_data(out);
    std::vector<double> expected;
    for (int i = 25; i < 35; ++i)
        expected.push_back(i);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(loopback.overflow_count(), 1u);
    EXPECT_EQ(loopback.underflow_count(), 1u);
    EXPECT_EQ(loopback.queued_samples(), 10u);

    loopback.print_statistics();
    const std::vector<std::string> lines{"-------", "underflow:  1", "overflow:   1", "queue_full: 0", "-------"};
    std::vector<std::string> logged;
    for (const auto& r : LogCapture::records())
        if (r.tag == kTag && r.level == eLogDebug)
            logged.push_back(r.message);
    EXPECT_EQ(logged, lines);
}

TEST(AshLoopbackQueue, HoldsOneSecondOfChunks)
{
    LoopbackSteps loopback;
    ASSERT_EQ(loopback.init_input_ash(kCaptureRate), 0);
    ASSERT_EQ(loopback.init_output_ash(500), 0);
    const std::vector<float> chunk(10, 0.5f);
    for (std::size_t c = 0; c < AshLoopback::kQueueChunks; ++c)
        ASSERT_TRUE(loopback.queue_haptic_chunk(chunk.data(), chunk.size())) << c;
    EXPECT_FALSE(loopback.queue_haptic_chunk(chunk.data(), chunk.size()));
    EXPECT_EQ(loopback.queue_full_count(), 1u);
    EXPECT_EQ(loopback.queued_samples(), 500u);
}

TEST_F(AshLoopbackTest, RefusesWhatItCannotCapture)
{
    const struct Case {
        const char* name;
        int device;
        double outputRate;
        int result;
        const char* logLine; // at error level; null for none
    } cases[] = {
        {"no device", paNoDevice, 500, eInvalidParam, nullptr},
        {"index past the last device", 100000, 500, eInvalidParam, nullptr},
        {"capture rate no handle takes", deviceIndex("Loopback 22k"), 500, eAshError,
         "ZUR-ez error: invalid input parameter"},
        {"output rate no handle takes", clipDevice, 22050, eAshError, "ZUR-ez error: invalid input parameter"},
        {"output-only device", deviceIndex("USB Audio DAC"), 500, ePortAudioError,
         "PortAudio error : Invalid number of channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture::clear();
        AshLoopback loopback;
        EXPECT_EQ(loopback.start(c.outputRate, c.device), c.result);
        EXPECT_FALSE(loopback.is_started());
        EXPECT_TRUE(LogCapture::has(kTag, "Start ASH loopback..."));
        EXPECT_FALSE(LogCapture::has(kTag, "ASH loopback started."));
        std::vector<std::string> errors;
        for (const auto& r : LogCapture::records())
            if (r.tag == kTag && r.level == eLogErr)
                errors.push_back(r.message);
        EXPECT_EQ(errors, c.logLine ? std::vector<std::string>{c.logLine} : std::vector<std::string>{});
    }
}

// The clip's two channels, mixed to their mean, in chunks of 960 at 48000 Hz,
// become chunks of 10 at 500 Hz, exactly as the ash_ interface makes them;
// with the preset set while stopped, which the analysis does not take.
TEST_F(AshLoopbackTest, CapturedStereoBecomesTheHapticSignalOfItsMonoMean)
{
    constexpr std::size_t kChunks = kClipChunks + 5; // and a little silence
    const std::vector<float> defaultSignal = synthesise(*tokens, 0, kChunks, {500, ASH_PRESET_DEFAULT});
    // The fixture can tell: hits are heard, and a mean over the 128 channels
    // the device lists would be quite another signal.
    ASSERT_GT(peak(defaultSignal), 0.1f);
    ASSERT_NE(synthesise(analyse(clip->mono(128.0f), kChunks), 0, kChunks, {500, ASH_PRESET_DEFAULT}),
              defaultSignal);

    for (const int preset : {ASH_PRESET_DEFAULT, ASH_PRESET_SMOOTH}) {
        SCOPED_TRACE(preset);
        LogCapture::clear();
        AshLoopback loopback;
        EXPECT_EQ(loopback.set_preset(preset), 0);
        EXPECT_EQ(loopback.get_preset(), preset);
        ASSERT_EQ(loopback.start(500, clipDevice), 0);
        EXPECT_TRUE(loopback.is_started());
        EXPECT_EQ(loopback.output_chunk_size(), 10u);
        EXPECT_TRUE(LogCapture::has(kTag, "Start ASH loopback..."));
        EXPECT_TRUE(LogCapture::has(kTag, "ASH loopback started."));

        Collector collector(loopback);
        EXPECT_TRUE(collector.waitFor(kChunks * 10));
        std::vector<double> got = collector.stop();
        EXPECT_FALSE(LogCapture::has(kTag, "underflow:  0"));
        EXPECT_EQ(loopback.stop(), paNoError);
        EXPECT_FALSE(loopback.is_started());
        // The counters the callback kept are logged once the capture stops.
        EXPECT_TRUE(LogCapture::has(kTag, "underflow:  " + std::to_string(loopback.underflow_count())));
        EXPECT_TRUE(LogCapture::has(kTag, "queue_full: 0"));
        ASSERT_GE(got.size(), kChunks * 10);
        got.resize(kChunks * 10);

        const std::vector<float> expected = synthesise(*tokens, 0, kChunks, {500, preset});
        if (preset != ASH_PRESET_DEFAULT) {
            ASSERT_NE(expected, defaultSignal);
        }
        EXPECT_TRUE(matchesAt(got, 0, expected));
        EXPECT_EQ(loopback.underflow_count() + loopback.overflow_count() + loopback.queue_full_count() +
                      loopback.skipped_count(),
                  0u);
    }
}

TEST_F(AshLoopbackTest, SetPresetWhileStartedSwitchesTheRunningSynthesis)
{
    AshLoopback loopback;
    ASSERT_EQ(loopback.start(500, clipDevice), 0);
    Collector collector(loopback);
    ASSERT_TRUE(collector.waitFor(200));
    const std::size_t earliestSwitch = collector.taken() / 10; // all made with "Default"
    EXPECT_EQ(loopback.set_preset(ASH_PRESET_SMOOTH), 0);
    EXPECT_EQ(loopback.get_preset(), ASH_PRESET_SMOOTH);
    // Every chunk made after set_preset returned is Smooth: the switch comes
    // no later than the chunks already queued or taken.
    const std::size_t queued = loopback.queued_samples();
    const std::size_t latestSwitch = (queued + collector.taken()) / 10;
    EXPECT_TRUE(collector.waitFor(700));
    std::vector<double> got = collector.stop();
    loopback.stop();

    const auto points = switchPoints(got, *tokens, {500, ASH_PRESET_DEFAULT}, {500, ASH_PRESET_SMOOTH},
                                     loopback.skipped_count());
    EXPECT_TRUE(anyWithin(points, earliestSwitch, latestSwitch))
        << "switch expected in [" << earliestSwitch << ", " << latestSwitch << "], found at "
        << ::testing::PrintToString(points);
}

TEST_F(AshLoopbackTest, UpdateOutputRateSwitchesTheChunkSize)
{
    AshLoopback loopback;
    EXPECT_EQ(loopback.update_output_spr(1000), 0); // stopped: nothing to do
    ASSERT_EQ(loopback.start(500, clipDevice), 0);
    Collector collector(loopback);
    ASSERT_TRUE(collector.waitFor(200));
    const std::size_t earliestSwitch = collector.taken() / 10;
    EXPECT_EQ(loopback.update_output_spr(1000), 0);
    EXPECT_EQ(loopback.output_chunk_size(), 20u);
    // Chunks of 10 made before the switch are queued or taken by now.
    const std::size_t queued = loopback.queued_samples();
    const std::size_t latestSwitch = (queued + collector.taken()) / 10;
    EXPECT_TRUE(collector.waitFor(latestSwitch * 10 + 600));
    std::vector<double> got = collector.stop();

    const auto points = switchPoints(got, *tokens, {500, ASH_PRESET_DEFAULT}, {1000, ASH_PRESET_DEFAULT},
                                     loopback.skipped_count());
    EXPECT_TRUE(anyWithin(points, earliestSwitch, latestSwitch))
        << "switch expected in [" << earliestSwitch << ", " << latestSwitch << "], found at "
        << ::testing::PrintToString(points);
    EXPECT_TRUE(loopback.is_started());

    // A rate no handle takes stops everything.
    LogCapture::clear();
    EXPECT_EQ(loopback.update_output_spr(12345), eAshError);
    EXPECT_FALSE(loopback.is_started());
    EXPECT_TRUE(LogCapture::has(kTag, "ZUR-ez error: invalid input parameter"));
}

TEST_F(AshLoopbackTest, StartWhileStartedBeginsAgainWithClearedCounters)
{
    AshLoopback loopback;
    ASSERT_EQ(loopback.start(500, clipDevice), 0);
    // More than the queue can ever hold: an underflow, and zeros.
    std::vector<double> out(1000, 1.0);
    loopback.read_ash_data(out);
    EXPECT_EQ(out, std::vector<double>(1000, 0.0));
    EXPECT_EQ(loopback.underflow_count(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loopback.queued_samples() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(loopback.queued_samples(), 100u);

    LogCapture::clear();
    ASSERT_EQ(loopback.start(500, clipDevice), 0);
    EXPECT_TRUE(loopback.is_started());
    EXPECT_EQ(loopback.underflow_count(), 0u);
    EXPECT_EQ(countRecords("Start ASH loopback..."), 1u);
    EXPECT_EQ(countRecords("ASH loopback started."), 1u);

    // A new capture from the clip's start, and nothing left from the first.
    Collector collector(loopback);
    EXPECT_TRUE(collector.waitFor(300));
    std::vector<double> got = collector.stop();
    ASSERT_GE(got.size(), 300u);
    got.resize(300);
    EXPECT_TRUE(matchesAt(got, 0, synthesise(*tokens, 0, 30, {500, ASH_PRESET_DEFAULT})));
}

int main(int argc, char** argv)
{
    // Before PortAudio first reads ALSA's configuration.
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    LogCapture::install();
    Logger::setMaxLevel(eLogDebug);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
