// The audio-to-haptics back-end and its sample source on real PortAudio and
// ALSA, without a sound card: the program points ALSA at tests/alsa/asound.conf,
// whose "Loopback Clip" plays a raw clip back as a capture device in real time
// and whose "Korvane Audio-20ch" output records what it played; the
// audio-to-haptics calls of the C interface are tried on the same devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <KorvaneSDKExperimental.h>
#include <fcntl.h>
#include <portaudio.h>

#include "core/Logger.h"
#include "handlers/AshCore.h"
#include "handlers/HandlerASH.h"
#include "handlers/SerializedContext.h"
#include "stream/PortaudioSession.h"
#include "support/DescriptorCapture.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kCaptureRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// Kicks (60 Hz decaying bursts) 0.2 s apart, alternating sides.
void writeClip(const std::string& path)
{
    const std::size_t frames = kCaptureRate * 6 / 5; // 1.2 s
    std::vector<float> interleaved(2 * frames, 0.0f);
    const double kicks[] = {0.10, 0.30, 0.50, 0.70, 0.90};
    for (std::size_t k = 0; k < std::size(kicks); ++k) {
        const auto first = static_cast<std::size_t>(kicks[k] * kCaptureRate);
        for (std::size_t i = 0; i < kCaptureRate * 12 / 100 && first + i < frames; ++i) {
            const double t = static_cast<double>(i) / kCaptureRate;
            interleaved[2 * (first + i) + k % 2] += static_cast<float>(0.8 * std::sin(2 * kPi * 60 * t) * std::exp(-t / 0.03));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(interleaved.data()),
              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
}

int deviceIndex(const std::string& name)
{
    PortaudioSession session;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i); info && name == info->name)
            return i;
    ADD_FAILURE() << "no device " << name;
    return -1;
}

// Reaches the loopback's queue, as the capture callback fills it (once the
// synthesis handle has fixed its size).
struct QueueAccess : AshLoopback {
    using AshLoopback::init_input_ash;
    using AshLoopback::init_output_ash;
    using AshLoopback::queue_haptic_chunk;
};

void queue(AshCore& core, const std::vector<float>& samples)
{
    if (core.loopback().output_chunk_size() == 0) {
        auto analysis = &QueueAccess::init_input_ash;
        auto synthesis = &QueueAccess::init_output_ash;
        ASSERT_EQ((core.loopback().*analysis)(kCaptureRate), 0);
        ASSERT_EQ((core.loopback().*synthesis)(500), 0);
    }
    auto push = &QueueAccess::queue_haptic_chunk;
    ASSERT_TRUE((core.loopback().*push)(samples.data(), samples.size()));
}

// The connection callbacks the handler made, in order.
class Callbacks {
public:
    static void record(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber, void* self)
    {
        auto& callbacks = *static_cast<Callbacks*>(self);
        std::lock_guard lock(callbacks.m_mutex);
        callbacks.m_events.push_back({state, error, serialNumber});
        callbacks.m_changed.notify_all();
    }
    struct Event {
        int state;
        int error;
        uint32_t serialNumber;
    };
    // The count-th event (1 first); state -2 on time-out.
    Event wait(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 10s, [&] { return m_events.size() >= count; }))
            return {-2, 0, 0};
        return m_events[count - 1];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}


class HandlerASHTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clipPath = ::testing::TempDir() + "korvane-ash-handler-" + std::to_string(::getpid()) + ".raw";
        writeClip(clipPath);
        ::setenv("KORVANE_TEST_CAPTURE_FILE", clipPath.c_str(), 1);
        clipDevice = deviceIndex("Loopback Clip");
    }
    static void TearDownTestSuite() { std::remove(clipPath.c_str()); }
    void SetUp() override { LogCapture::clear(); }

    static inline std::string clipPath;
    static inline int clipDevice = -1;
};

} // namespace

TEST(AshCore, OneSignalOnTwentyChannelsScaledByTheVolumeAndLimited)
{
    AshCore core;
    EXPECT_EQ(core.get_channel_count(), 20u);
    EXPECT_FALSE(core.dummy_compute_allowed());
    EXPECT_EQ(core.get_sample_rate(), -1.0);
    EXPECT_EQ(core.get_loopback_interface(), -1);
    EXPECT_EQ(core.get_volume(), 1.0f);

    const std::vector<float> captured{0.7f, -0.7f, 0.3f, -0.3f, 0.0f};
    const struct Case {
        float volume;
        float stored;
        std::vector<double> expected;
    } cases[] = {
        {1.0f, 1.0f, {0.7f, -0.7f, 0.3f, -0.3f, 0.0}},
        {2.0f, 2.0f, {1.0, -1.0, 2.0 * 0.3f, -2.0 * 0.3f, 0.0}},
        {0.5f, 0.5f, {0.5 * 0.7f, -0.5 * 0.7f, 0.5 * 0.3f, -0.5 * 0.3f, 0.0}},
        {1e9f, 1e9f, {1.0, -1.0, 1.0, -1.0, 0.0}},
        {-3.0f, 0.0f, {0.0, 0.0, 0.0, 0.0, 0.0}},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, {0.0, 0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        core.set_volume(c.volume);
        EXPECT_EQ(core.get_volume(), c.stored);
        core.set_buffer_size(static_cast<unsigned>(captured.size()));
        queue(core, captured);
        core.compute();
        ASSERT_EQ(core.get_buffer_size(), captured.size());
        for (unsigned i = 0; i < captured.size(); ++i) {
            EXPECT_EQ(core.get_sample(0, i), c.expected[i]) << i;
            for (unsigned channel = 1; channel < 20; ++channel)
                ASSERT_EQ(core.get_sample(channel, i), core.get_sample(0, i)) << channel << ", " << i;
        }
    }
}

TEST(AshCore, BufferSizeKeepsSamplesAndNothingCapturedIsSilence)
{
    AshCore core;
    core.set_buffer_size(3);
    queue(core, {0.1f, 0.2f, 0.3f});
    core.compute();
    core.set_buffer_size(5); // grows with zeros
    EXPECT_EQ(core.get_buffer_size(), 5u);
    const std::vector<double> grown{0.1f, 0.2f, 0.3f, 0.0, 0.0};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(core.get_sample(3, i), grown[i]) << i;
    core.set_buffer_size(2); // drops the surplus
    EXPECT_EQ(core.get_buffer_size(), 2u);
    EXPECT_EQ(core.get_sample(0, 1), static_cast<double>(0.2f));

    // The capture has not started: zeros, counted as an underflow.
    core.compute();
    EXPECT_EQ(core.get_sample(0, 0), 0.0);
    EXPECT_EQ(core.get_sample(0, 1), 0.0);
    EXPECT_EQ(core.loopback().underflow_count(), 1u);
}

// The capture starts once both the rate and the device are known, whichever
// comes last; setting either again unchanged restarts nothing (a start clears
// the counters), and a new rate updates the running capture.
TEST_F(HandlerASHTest, CoreStartsTheCaptureOnceRateAndDeviceAreKnown)
{
    for (const bool deviceFirst : {true, false}) {
        SCOPED_TRACE(deviceFirst ? "device first" : "rate first");
        LogCapture::clear();
        AshCore core;
        if (deviceFirst)
            core.set_loopback_interface(clipDevice);
        else
            core.set_sample_rate(500);
        EXPECT_FALSE(core.loopback().is_started());
        if (deviceFirst)
            core.set_sample_rate(500);
        else
            core.set_loopback_interface(clipDevice);
        ASSERT_TRUE(core.loopback().is_started());
        EXPECT_EQ(core.get_sample_rate(), 500.0);
        EXPECT_EQ(core.get_loopback_interface(), clipDevice);
        EXPECT_EQ(core.loopback().output_chunk_size(), 10u);

        core.set_buffer_size(100000); // more than ever waits: an underflow
        core.compute();
        ASSERT_EQ(core.loopback().underflow_count(), 1u);
        core.set_sample_rate(500);
        core.set_loopback_interface(clipDevice);
        EXPECT_EQ(core.loopback().underflow_count(), 1u);
        const auto records = LogCapture::records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const auto& r) { return r.message == "Start ASH loopback..."; }),
                  1);

        core.set_sample_rate(1000);
        EXPECT_TRUE(core.loopback().is_started());
        EXPECT_EQ(core.loopback().output_chunk_size(), 20u);
    }
}

TEST_F(HandlerASHTest, PatternsAndEffectsAreInert)
{
    SerializedContext context;
    context.addToMap(3, "{}");
    HandlerASH handler(&context);
    EXPECT_EQ(handler.getHandlerType(), IHandler::eHandlerASH);
    handler.loadSerializedContext();
    kvn_effect_properties_t properties{};
    const struct Case {
        const char* call;
        int result;
        int expected;
    } cases[] = {
        {"getGlobalSpatialOffsetPercent", handler.getGlobalSpatialOffsetPercent(), 0},
        {"setGlobalSpatialOffsetPercent", handler.setGlobalSpatialOffsetPercent(50), 0},
        {"loadPatternFromJSON", handler.loadPatternFromJSON("{}"), 0},
        {"unloadPattern", handler.unloadPattern(3), 0},
        {"getPatternSpatialOffsetPercent", handler.getPatternSpatialOffsetPercent(3), 0},
        {"setAccumulationWindowToPattern", handler.setAccumulationWindowToPattern(3, 3, 1.0f, 2), 0},
        {"eraseAccumulationWindowToPattern", handler.eraseAccumulationWindowToPattern(3), 0},
        {"playEffect", handler.playEffect(3, properties), -1},
        {"stopEffect", handler.stopEffect(0, 0.0f), -1},
        {"effectState", handler.effectState(0), -1},
        {"pauseAll", handler.pauseAll(), 0},
        {"resumeAll", handler.resumeAll(), 0},
        {"stopAll", handler.stopAll(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.call;
    EXPECT_EQ(handler.getKorvaneSerialNumberAsString(), "noDeviceConnected");
    EXPECT_TRUE(LogCapture::records().empty());
}

TEST_F(HandlerASHTest, SettersReachTheCore)
{
    SerializedContext context;
    HandlerASH handler(&context);
    EXPECT_EQ(handler.getLoopbackInterface(), -1);
    EXPECT_EQ(handler.getVolume(), 1.0f);
    EXPECT_EQ(handler.getPreset(), 0);

    handler.setVolume(2.5f);
    EXPECT_EQ(handler.getVolume(), 2.5f);
    handler.setVolume(-3.0f);
    EXPECT_EQ(handler.getVolume(), 0.0f);
    EXPECT_EQ(handler.setPreset(1), 0);
    EXPECT_EQ(handler.getPreset(), 1);
    // Without a sample rate the device is only stored.
    handler.setLoopbackInterface(clipDevice);
    EXPECT_EQ(handler.getLoopbackInterface(), clipDevice);
    EXPECT_FALSE(LogCapture::has("AshLoopback", "Start ASH loopback..."));
}

TEST_F(HandlerASHTest, ConnectAudioRefusesInvalidSettingsFirst)
{
    SerializedContext context;
    HandlerASH handler(&context);
    for (const auto& [bufferSize, channels] : {std::pair{0u, 20}, std::pair{256u, 0}}) {
        kvn_audio_settings_t settings{"Korvane", "any_API", 48000, bufferSize, channels, 0.0f};
        LogCapture::clear();
        EXPECT_EQ(handler.connectAudio(eCustomDevice, settings), eInvalidParam);
        EXPECT_TRUE(LogCapture::has("HandlerASH", "Invalid audio settings."));
        EXPECT_TRUE(LogCapture::find(LogCapture::records(), "HandlerASH", "Command: connectAudio(0, Korvane, any_API"));
        EXPECT_EQ(handler.connectionStatus(), eDisconnected);
    }
}

// The clip captured, turned into haptics and played on a 20-channel sound
// card: the same signal on every channel, its kicks felt, and scaled by the
// volume (0.5 plays exactly twice 0.25, as both are powers of two).
TEST_F(HandlerASHTest, PlaysTheCapturedClipOnAMultiChannelAudioOutput)
{
    const std::string recording =
        ::testing::TempDir() + "korvane-ash-handler-audio-" + std::to_string(::getpid()) + ".raw";
    ::setenv("KORVANE_TEST_AUDIO_FILE", recording.c_str(), 1);
    float peaks[2] = {};
    const float volumes[2] = {0.5f, 0.25f};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(volumes[run]);
        SerializedContext context;
        HandlerASH handler(&context);
        Callbacks callbacks;
        handler.setConnectionCallback(&Callbacks::record, &callbacks);
        handler.setVolume(volumes[run]);
        handler.setLoopbackInterface(clipDevice);

        kvn_audio_settings_t settings{"", "", 48000, 256, 20, 0.0f};
        ASSERT_EQ(handler.connectAudio(eKorvaneDevice, settings), 0);
        const auto connected = callbacks.wait(1);
        ASSERT_EQ(connected.state, eConnected);
        EXPECT_EQ(connected.serialNumber, 0xFFFFFFFFu);
        // Already connected: refused with this back-end's tag.
        EXPECT_EQ(handler.connectAudio(eKorvaneDevice, settings), eAlreadyConnected);
        EXPECT_TRUE(LogCapture::has("HandlerASH", "Cannot connect device: a device is already connected."));
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(handler.disconnectDevice(), 0);
        const auto ended = callbacks.wait(2);
        EXPECT_EQ(ended.state, eDisconnected);
        EXPECT_EQ(ended.error, eNoError);

        const std::vector<float> samples = readFloats(recording);
        std::remove(recording.c_str());
        const std::size_t frames = samples.size() / 20;
        ASSERT_GT(frames, 48000u) << "at least a second played";
        // Active stretches (above a tenth of the peak), apart by 50 ms of quiet.
        std::size_t bursts = 0;
        std::size_t quiet = 48000;
        for (std::size_t f = 0; f < frames; ++f) {
            const float* row = &samples[f * 20];
            for (unsigned c = 1; c < 20; ++c)
                ASSERT_EQ(row[c], row[0]) << "frame " << f << " channel " << c;
            peaks[run] = std::max(peaks[run], std::abs(row[0]));
        }
        for (std::size_t f = 0; f < frames; ++f) {
            if (std::abs(samples[f * 20]) > peaks[run] / 10) {
                bursts += quiet >= 2400;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        EXPECT_GT(peaks[run], 0.01f);
        EXPECT_GE(bursts, 4u) << "kicks 0.2 s apart";
    }
    EXPECT_NEAR(peaks[0] / peaks[1], 2.0f, 1e-3f);
}

namespace {

// What the 20-channel output played: frames, whether every channel carried
// the same signal, the peak, and the bursts (stretches above a tenth of the
// peak, apart by 50 ms of quiet) with their mean length in frames.
struct Played {
    std::size_t frames = 0;
    bool channelsEqual = true;
    float peak = 0.0f;
    std::size_t bursts = 0;
    double burstFrames = 0.0;
    std::size_t lastActive = 0; // frame after the last sample above a tenth of the peak
};

Played analyse(const std::vector<float>& samples)
{
    Played played;
    played.frames = samples.size() / 20;
    for (std::size_t f = 0; f < played.frames; ++f) {
        const float* row = &samples[f * 20];
        played.channelsEqual = played.channelsEqual && std::all_of(row, row + 20, [&](float s) { return s == row[0]; });
        played.peak = std::max(played.peak, std::abs(row[0]));
    }
    std::size_t quiet = 48000;
    std::size_t active = 0;
    for (std::size_t f = 0; f < played.frames; ++f) {
        if (played.peak > 0.0f && std::abs(samples[f * 20]) > played.peak / 10) {
            played.bursts += quiet >= 2400;
            active += quiet + 1 <= 2400 ? quiet + 1 : 1;
            quiet = 0;
            played.lastActive = f + 1;
        } else {
            ++quiet;
        }
    }
    played.burstFrames = played.bursts > 0 ? static_cast<double>(active) / played.bursts : 0.0;
    return played;
}

// An instance of the C interface, with its connection callbacks recorded and
// what its 20-channel output plays written to recording.
class AshInstance {
public:
    AshInstance()
        : recording(::testing::TempDir() + "korvane-ash-instance-" + std::to_string(::getpid()) + ".raw"),
          id(kvn_createSDKInstance((::testing::TempDir() + "korvane-ash-instance.log").c_str()))
    {
        ::setenv("KORVANE_TEST_AUDIO_FILE", recording.c_str(), 1);
        kvn_setConnectionCallback(id, &Callbacks::record, &callbacks);
    }
    ~AshInstance()
    {
        kvn_freeSDKInstance(id);
        std::remove(recording.c_str());
    }

    int connect(const char* loopbackDevice)
    {
        kvn_audio_settings_t settings{"", "", 48000, 256, 20, 0.0f};
        return kvn_exp_connectAshAudio(id, eKorvaneDevice, loopbackDevice, settings);
    }
    // Disconnects once the output has played for a while; what it played.
    Played played()
    {
        EXPECT_EQ(kvn_disconnectDevice(id), 0);
        EXPECT_EQ(callbacks.wait(2).state, eDisconnected);
        return analyse(readFloats(recording));
    }

    std::string recording;
    Callbacks callbacks;
    int id;
};

} // namespace

// The audio-to-haptics settings answer for the back-end in use: a fresh
// instance streams, and refusals of the connection keep that back-end.
TEST_F(HandlerASHTest, AshSettingsOutsideTheAshBackEnd)
{
    AshInstance sdk;
    EXPECT_EQ(kvn_exp_setAshPreset(sdk.id, 4), eInvalidParam);
    EXPECT_EQ(kvn_exp_setAshPreset(sdk.id, -1), eInvalidParam);
    EXPECT_EQ(kvn_exp_setAshPreset(sdk.id, 1), eAshError);
    EXPECT_EQ(kvn_exp_setAshVolume(sdk.id, 0.5f), 0);
    EXPECT_EQ(kvn_exp_getAshVolume(sdk.id), 0.0f);
    EXPECT_EQ(kvn_exp_getAshPreset(sdk.id), 0);

    // Without WASAPI only a named ALSA capture device is looked for; an
    // output that only plays is none.
    const struct Case {
        const char* device;
        std::string error;
    } cases[] = {
        {nullptr, "Audio interface WASAPI not found\n"},
        {"Nowhere", "Could not find a loopback device named Nowhere\n"},
        {"USB Audio DAC", "Could not find a loopback device named USB Audio DAC\n"},
        {"Loopback Clip and more", "Could not find a loopback device named Loopback Clip and more\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device != nullptr ? c.device : "NULL");
        for (const bool vest : {false, true}) {
            DescriptorCapture out(STDOUT_FILENO);
            DescriptorCapture err;
            const int result = vest ? kvn_exp_connectAsh(sdk.id, eUsb, 0, c.device) : sdk.connect(c.device);
            const std::string printed = out.text();
            EXPECT_EQ(err.text(), c.error);
            EXPECT_EQ(result, eInvalidParam) << (vest ? "to the vest" : "to a sound card");
            EXPECT_EQ(printed, "");
        }
    }
    EXPECT_EQ(kvn_exp_setAshPreset(sdk.id, 1), eAshError);
    EXPECT_EQ(kvn_connectionStatus(sdk.id), eDisconnected);
}

// The clip, captured from the named device, on all 20 channels of a sound
// card; the volume and preset of the audio-to-haptics back-end apply to it.
TEST_F(HandlerASHTest, ConnectAshAudioPlaysTheCapturedClip)
{
    Played full;
    {
        AshInstance sdk;
        DescriptorCapture out(STDOUT_FILENO);
        const int result = sdk.connect("Loopback Clip");
        EXPECT_EQ(out.text(), ">>> KorvaneSDK [Experimental] loopback input device used for ASH: Loopback Clip\n");
        ASSERT_EQ(result, 0);
        const auto connected = sdk.callbacks.wait(1);
        ASSERT_EQ(connected.state, eConnected);
        EXPECT_EQ(connected.serialNumber, 0xFFFFFFFFu);
        EXPECT_EQ(kvn_exp_getAshVolume(sdk.id), 1.0f);
        EXPECT_EQ(kvn_exp_getAshPreset(sdk.id), 0);
        EXPECT_EQ(sdk.connect("Loopback Clip"), eAlreadyConnected);
        std::this_thread::sleep_for(1500ms);
        full = sdk.played();
        ASSERT_GT(full.frames, 48000u) << "at least a second played";
        EXPECT_TRUE(full.channelsEqual);
        EXPECT_GT(full.peak, 0.01f);
        EXPECT_GE(full.bursts, 4u) << "kicks 0.2 s apart";
        // The back-end stays selected once the connection has ended.
        EXPECT_EQ(kvn_exp_setAshPreset(sdk.id, 2), 0);
        EXPECT_EQ(kvn_exp_getAshPreset(sdk.id), 2);
    }
    {
        // Silenced after the first two kicks.
        AshInstance sdk;
        ASSERT_EQ(sdk.connect("Loopback Clip"), 0);
        ASSERT_EQ(sdk.callbacks.wait(1).state, eConnected);
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(kvn_exp_setAshVolume(sdk.id, 0.0f), 0);
        EXPECT_EQ(kvn_exp_getAshVolume(sdk.id), 0.0f);
        std::this_thread::sleep_for(1100ms);
        const Played silenced = sdk.played();
        EXPECT_GE(silenced.bursts, 1u);
        EXPECT_LT(silenced.bursts, full.bursts);
        EXPECT_GE(silenced.frames - silenced.lastActive, 48000u * 8 / 10) << "silent for the rest";
    }
    {
        // Another preset, chosen once connected: longer pulses.
        AshInstance sdk;
        ASSERT_EQ(sdk.connect("Loopback Clip"), 0);
        EXPECT_EQ(kvn_exp_setAshPreset(sdk.id, 1), 0);
        ASSERT_EQ(sdk.callbacks.wait(1).state, eConnected);
        std::this_thread::sleep_for(1500ms);
        const Played sharp = sdk.played();
        EXPECT_TRUE(sharp.channelsEqual);
        EXPECT_GE(sharp.bursts, 4u);
        // "Sharp" kicks last about 0.12 s, twice those of "Default".
        EXPECT_GT(sharp.burstFrames, 1.2 * full.burstFrames);
    }
}

// A capture device whose rate no audio-to-haptics handle takes: found by the
// beginning of its name, but its capture cannot start, and the output stays
// silent.
TEST_F(HandlerASHTest, ConnectAshAudioWithACaptureRateTheHapticsCannotUse)
{
    AshInstance sdk;
    DescriptorCapture out(STDOUT_FILENO);
    const int result = sdk.connect("Loopback 2");
    EXPECT_EQ(out.text(), ">>> KorvaneSDK [Experimental] loopback input device used for ASH: Loopback 22k\n");
    ASSERT_EQ(result, 0);
    ASSERT_EQ(sdk.callbacks.wait(1).state, eConnected);
    std::this_thread::sleep_for(500ms);
    const Played played = sdk.played();
    EXPECT_EQ(played.peak, 0.0f);
    EXPECT_TRUE(LogCapture::has("AshLoopback", "ZUR-ez error: invalid input parameter"));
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
