// End to end through the public C interface only, as on a desktop: what the
// computer plays (a drum loop played into the speakers of a PulseAudio server
// the test starts itself) is captured from the speakers' monitor, turned into
// haptics and felt on an emulated vest over WiFi inside a private network
// namespace, or played on a virtual 20-channel sound card.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>

#include "support/ConnectionCalls.h"
#include "support/NetworkNamespace.h"
#include "support/PulseAudioServer.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;
using namespace std::chrono_literals;

namespace {

std::string g_noNetwork;
constexpr uint32_t kSerial = 0x0A0B0C0D;
constexpr const char* kMonitor = "Speakers Monitor";
const std::string kClip = std::string(KORVANE_SOURCE_DIR) + "/examples/audio/drum-loop.wav";

// When the clip's kicks start (s): two bars of sixteenths 0, 3, 8 and 11.
constexpr std::array<double, 8> kKicks = {0.0, 0.45, 1.2, 1.65, 2.4, 2.85, 3.6, 4.05};

// Ten lone kicks (a 60 Hz tone dying away in 0.12 s), 0.302 s apart: a mono
// 16-bit WAV at 48000 Hz of 3.2 s. The 2 ms beyond 0.3 s puts each kick at
// another place in the 20 ms analysis chunks: how long a hit rings depends on
// where it falls in its chunk, and the ten places average that out.
void writeKicks(const std::string& path)
{
    constexpr uint32_t kRate = 48000;
    std::vector<int16_t> samples(kRate * 16 / 5, 0);
    for (int k = 0; k < 10; ++k)
        for (uint32_t i = 0; i < kRate * 12 / 100; ++i) {
            const double t = static_cast<double>(i) / kRate;
            samples[static_cast<std::size_t>((0.1 + 0.302 * k) * kRate) + i] =
                static_cast<int16_t>(26000 * std::sin(2 * M_PI * 60 * t) * std::exp(-t / 0.03));
        }
    const auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << u32(36 + bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(kRate) << u32(kRate * 2)
        << u16(2) << u16(16) << "data" << u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes); // little-endian machine
}

// The loudness of a signal over time: the peak of each 10 ms.
std::vector<double> envelope(const std::vector<double>& signal, double rate)
{
    const auto window = static_cast<std::size_t>(std::lround(rate / 100));
    std::vector<double> peaks(signal.size() / window);
    for (std::size_t w = 0; w < peaks.size(); ++w)
        for (std::size_t i = 0; i < window; ++i)
            peaks[w] = std::max(peaks[w], std::abs(signal[w * window + i]));
    return peaks;
}

// Checks the rhythm of the drum loop in an envelope of 10 ms steps: the
// first kick is the first loud moment; each next kick must come, of the
// loudest, the clip's interval after the one before; and the signal must be
// quiet between the hits. Capture in bursts, analysis in 20 ms chunks and the
// vest's requests move each hit by a few tens of milliseconds, which the
// windows allow. The capture keeps its delay short: after a stall, what piled
// up is dropped rather than played late, which may cut one hit; one kick of
// the eight may therefore be missing (three under the sanitizers, whose
// slowdown makes such stalls common: those builds look for races and memory
// faults, not for timing). Returns what is wrong, or an empty string.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kKicksAllowedMissing = 3;
#else
constexpr int kKicksAllowedMissing = 1;
#endif

std::string rhythmMissing(const std::vector<double>& loudness)
{
    const double loudest = loudness.empty() ? 0.0 : *std::max_element(loudness.begin(), loudness.end());
    if (loudest <= 0.0)
        return "silence throughout";
    const auto size = static_cast<std::ptrdiff_t>(loudness.size());
    const auto at = [](double seconds) { return static_cast<std::ptrdiff_t>(std::lround(seconds * 100)); };
    const auto clampRange = [&](std::ptrdiff_t& from, std::ptrdiff_t& to) {
        from = std::clamp<std::ptrdiff_t>(from, 0, size);
        to = std::clamp<std::ptrdiff_t>(to, from, size);
    };
    std::string missing;
    std::string cut; // the kicks not felt, up to the number allowed
    int cuts = 0;
    std::ptrdiff_t kick = std::find_if(loudness.begin(), loudness.end(), [&](double v) { return v > loudest / 3; }) -
                          loudness.begin();
    const std::ptrdiff_t first = kick;
    for (std::size_t k = 1; k < kKicks.size(); ++k) {
        // Where the kick begins: the first step of the search window at half
        // the window's peak.
        const std::ptrdiff_t interval = at(kKicks[k] - kKicks[k - 1]);
        std::ptrdiff_t from = kick + interval - 6, to = from + 13;
        clampRange(from, to);
        const double peak = from < to ? *std::max_element(loudness.begin() + from, loudness.begin() + to) : 0.0;
        if (peak < loudest / 3) {
            (++cuts <= kKicksAllowedMissing ? cut : missing) += "kick at " + std::to_string(kKicks[k]) + " s: " + std::to_string(peak / loudest) +
                       " of the loudest; ";
            kick += interval;
            continue;
        }
        kick = std::find_if(loudness.begin() + from, loudness.begin() + to, [&](double v) { return v >= peak / 2; }) -
               loudness.begin();
    }
    // Between the hits the drum loop leaves the body at rest at least half
    // of the time.
    std::ptrdiff_t from = first, to = kick + at(0.4);
    clampRange(from, to);
    const auto loud = std::count_if(loudness.begin() + from, loudness.begin() + to, [&](double v) { return v > loudest / 5; });
    if (2 * loud > to - from)
        missing += "loud " + std::to_string(loud) + " of " + std::to_string(to - from) + " steps; ";
    if (!missing.empty())
        missing += cut;
    return missing;
}

class AshEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kicksClip = ::testing::TempDir() + "korvane-ash-kicks-" + std::to_string(::getpid()) + ".wav";
        writeKicks(kicksClip);
        pulse = std::make_unique<PulseAudioServer>();
        pulseError = pulse->start();
        if (!g_noNetwork.empty())
            return;
        network = std::make_unique<VestNetwork>();
        if (auto error = network->setUp(); !error.empty())
            g_noNetwork = error;
    }
    static void TearDownTestSuite()
    {
        network.reset();
        pulse.reset();
        std::remove(kicksClip.c_str());
    }

    void SetUp() override
    {
        ASSERT_EQ(pulseError, "");
        sdk = kvn_createSDKInstance("");
        ASSERT_GE(sdk, 0);
        kvn_setConnectionCallback(sdk, &ConnectionCalls::record, &connection);
    }

    void TearDown() override
    {
        if (sdk >= 0)
            kvn_freeSDKInstance(sdk);
        if (server)
            server->stop();
    }

    // Waits for the n-th connection callback.
    std::array<int64_t, 3> callback(std::size_t n, std::chrono::milliseconds limit = 8s)
    {
        return connection.wait(n, limit);
    }

    // An emulated vest over WiFi, and the audio-to-haptics back-end connected
    // to it with the speakers' monitor as capture device.
    void connectVest()
    {
        if (!g_noNetwork.empty())
            GTEST_SKIP() << "no private network namespace: " << g_noNetwork;
        VestConfig config;
        config.serialNumber = kSerial;
        config.stream.durations = {10000};
        vest = std::make_unique<VestCore>(config);
        server = std::make_unique<UdpVestServer>(*vest, UdpVestOptions{.address = VestNetwork::kVestAddress});
        std::string error;
        network->runInVestNamespace([&] { error = server->start(); });
        ASSERT_EQ(error, "");

        ASSERT_EQ(kvn_exp_connectAsh(sdk, eWifi, kSerial, kMonitor), 0);
        ASSERT_EQ(callback(1), (std::array<int64_t, 3>{eConnected, eNoError, kSerial}));
        for (int i = 0; i < 300 && vest->streamStats().answers < 3; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(vest->streamStats().answers, 3u);
    }

    // Plays the clip on the desktop and returns what every actuator of the
    // vest received meanwhile (500 Hz), and after it for a moment.
    std::array<std::vector<double>, 20> feel(const std::string& clip, double* rate = nullptr)
    {
        const std::size_t from = vest->blocks().size();
        EXPECT_EQ(pulse->playToEnd(clip), "");
        std::this_thread::sleep_for(300ms);
        std::array<std::vector<double>, 20> felt;
        const auto blocks = vest->blocks();
        for (std::size_t b = from; b < blocks.size(); ++b) {
            if (rate) *rate = blocks[b].sampleRate;
            for (std::size_t a = 0; a < 20; ++a)
                felt[a].insert(felt[a].end(), blocks[b].samples[a].begin(), blocks[b].samples[a].end());
        }
        return felt;
    }

    static inline std::string kicksClip;
    static inline std::unique_ptr<PulseAudioServer> pulse;
    static inline std::string pulseError;
    static inline std::unique_ptr<VestNetwork> network;
    std::unique_ptr<VestCore> vest;
    std::unique_ptr<UdpVestServer> server;
    ConnectionCalls connection;
    int sdk = -1;
};

// How much the hits of a signal ring on: the loudness over the 150 ms after
// each hit's peak, relative to that peak, on average over the hits.
double ringing(const std::vector<double>& loudness)
{
    const double loudest = loudness.empty() ? 0.0 : *std::max_element(loudness.begin(), loudness.end());
    std::size_t hits = 0;
    double tail = 0.0;
    for (std::size_t i = 0; i < loudness.size();) {
        if (loudness[i] <= loudest / 10) {
            ++i;
            continue;
        }
        // A hit: up to the next step at or below a tenth of the loudest.
        std::size_t end = i;
        while (end < loudness.size() && loudness[end] > loudest / 10)
            ++end;
        const auto peak = std::max_element(loudness.begin() + static_cast<std::ptrdiff_t>(i),
                                           loudness.begin() + static_cast<std::ptrdiff_t>(end));
        if (*peak > loudest / 2) {
            ++hits;
            const auto last = std::min(peak + 16, loudness.end());
            for (auto after = peak + 1; after < last; ++after)
                tail += *after / *peak;
        }
        i = end;
    }
    return hits > 0 ? tail / static_cast<double>(hits) : 0.0;
}

} // namespace

// The kicks of the drum loop are felt on all 20 actuators at their times;
// volume 0 silences the vest, and another preset changes what is felt.
TEST_F(AshEndToEnd, TheDesktopsSoundIsFeltOnTheVest)
{
    connectVest();
    if (IsSkipped() || HasFatalFailure())
        return;

    double rate = 0;
    const auto felt = feel(kClip, &rate);
    ASSERT_GT(felt[0].size(), 500u * 4) << "the clip lasts 4.8 s";
    ASSERT_GT(rate, 0.0);
    for (std::size_t a = 1; a < 20; ++a)
        EXPECT_EQ(felt[a], felt[0]) << "actuator " << a << " feels what actuator 0 does";
    const auto loudness = envelope(felt[0], rate);
    EXPECT_EQ(rhythmMissing(loudness), "");

    // Silenced from the next block on.
    ASSERT_EQ(kvn_exp_setAshVolume(sdk, 0.0f), 0);
    EXPECT_EQ(kvn_exp_getAshVolume(sdk), 0.0f);
    const auto silenced = feel(kicksClip);
    ASSERT_GT(silenced[0].size(), 500u);
    for (const auto& actuator : silenced)
        EXPECT_TRUE(std::all_of(actuator.begin(), actuator.end(), [](double v) { return v == 0.0; }));

    // Lone kicks ring on after their peak with "Sharp"; with "Default" they
    // fall soon (on this clip about 4 against 1.5 peaks' worth in 150 ms).
    ASSERT_EQ(kvn_exp_setAshVolume(sdk, 1.0f), 0);
    const auto defaultKicks = envelope(feel(kicksClip)[0], rate);
    ASSERT_FALSE(defaultKicks.empty());
    EXPECT_GT(*std::max_element(defaultKicks.begin(), defaultKicks.end()), 0.1) << "felt again at volume 1";
    const double defaultKick = ringing(defaultKicks);
    ASSERT_EQ(kvn_exp_setAshPreset(sdk, 1), 0);
    EXPECT_EQ(kvn_exp_getAshPreset(sdk), 1);
    const double sharpKick = ringing(envelope(feel(kicksClip)[0], rate));
    EXPECT_GT(sharpKick, 1.5 * defaultKick) << sharpKick << " against " << defaultKick;

    ASSERT_EQ(kvn_disconnectDevice(sdk), 0);
    EXPECT_EQ(callback(2), (std::array<int64_t, 3>{eDisconnected, eNoError, kSerial}));
}

// The same sound on the 20 channels of a sound card.
TEST_F(AshEndToEnd, TheDesktopsSoundPlaysOnATwentyChannelOutput)
{
    const std::string recording = ::testing::TempDir() + "korvane-ash-end-to-end-" + std::to_string(::getpid()) + ".raw";
    ::setenv("KORVANE_TEST_AUDIO_FILE", recording.c_str(), 1);
    kvn_audio_settings_t settings;
    kvn_exp_defaultAudioSettings(&settings);
    ASSERT_EQ(kvn_exp_connectAshAudio(sdk, eKorvaneDevice, kMonitor, settings), 0);
    ASSERT_EQ(callback(1)[0], eConnected);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pulse->playToEnd(kClip), "");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kvn_disconnectDevice(sdk), 0);
    EXPECT_EQ(callback(2)[0], eDisconnected);

    std::ifstream file(recording, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(recording.c_str());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
    const std::size_t frames = samples.size() / 20;
    ASSERT_GT(frames, 48000u * 5) << "the output played for the whole clip";
    std::vector<double> channel0(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        channel0[f] = samples[f * 20];
        for (std::size_t c = 1; c < 20; ++c)
            ASSERT_EQ(samples[f * 20 + c], samples[f * 20]) << "frame " << f << " channel " << c;
    }
    EXPECT_EQ(rhythmMissing(envelope(channel0, 48000)), "");
}

int main(int argc, char** argv)
{
    // Before any thread starts: the private network, then ALSA's virtual
    // devices and the speakers' monitor for PortAudio.
    g_noNetwork = enterPrivateNetwork();
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_PULSE_CONFIG, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
