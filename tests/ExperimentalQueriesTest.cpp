// The audio device queries of the experimental interface on real PortAudio and
// ALSA, without a sound card: the program points ALSA at tests/alsa/asound.conf,
// which declares virtual outputs and the capture devices "Loopback Clip" and
// "Loopback 22k". The queries report their problems on standard error, which
// each test captures into a file of its own.
#include <gtest/gtest.h>

#include <KorvaneSDKExperimental.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <portaudio.h>

#include "stream/PortaudioSession.h"
#include "support/DescriptorCapture.h"
#include "support/LogCapture.h"

namespace {

const std::vector<std::string> kOutputs = {"HDMI",      "VTX MK IV",  "VTX I",         "VTX MK V",    "Korvane Audio-20ch",
                                           "VTX MK II", "VTX MK III", "USB Audio DAC", "Odd Rate 3ch"};
const std::vector<uint32_t> kStandardRates = {8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                              32000, 44100, 48000, 88200, 96000, 192000};

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listOf(const char** names, int count)
{
    return names == nullptr || count < 0 ? std::vector<std::string>{} : std::vector<std::string>(names, names + count);
}


// Every virtual output once, in the configuration's order, and no capture
// device; PortAudio's and ALSA's start-up noise stays out of standard error.
TEST(ExperimentalQueries, OutputNamesAreTheVirtualOutputs)
{
    DescriptorCapture err;
    const char** names = nullptr;
    int count = -1;
    ASSERT_EQ(kvn_exp_getOutputDevicesNames(&names, &count), eNoError);
    EXPECT_EQ(err.text(), "");

    std::vector<std::string> outputs = listOf(names, count);
    std::vector<std::string> declared;
    for (const std::string& name : outputs)
        if (std::find(kOutputs.begin(), kOutputs.end(), name) != kOutputs.end())
            declared.push_back(name);
    EXPECT_EQ(declared, kOutputs);
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), "default"), 1);
    for (const char* capture : {"Loopback Clip", "Loopback 22k"})
        EXPECT_EQ(std::count(outputs.begin(), outputs.end(), capture), 0) << capture;
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(std::adjacent_find(outputs.begin(), outputs.end()), outputs.end()) << "a name twice";
}

TEST(ExperimentalQueries, OutputApis)
{
    for (const std::string& output : kOutputs) {
        const char** apis = nullptr;
        int count = -1;
        ASSERT_EQ(kvn_exp_getOutputDeviceAPIs(output.c_str(), &apis, &count), eNoError) << output;
        EXPECT_EQ(listOf(apis, count), std::vector<std::string>{"ALSA"}) << output;
    }

    // An unknown name, and a capture device, which is no output.
    for (const char* name : {"Nowhere", "Loopback 22k"}) {
        DescriptorCapture err;
        const char** apis = nullptr;
        int count = -1;
        EXPECT_EQ(kvn_exp_getOutputDeviceAPIs(name, &apis, &count), eOutputNotSupported) << name;
        EXPECT_EQ(err.text(), std::string("Device ") + name + " does not support any API.\n");
        EXPECT_EQ(listOf(apis, count), std::vector<std::string>{"noAPI"}) << name;
    }
}

TEST(ExperimentalQueries, OutputInfo)
{
    struct Case {
        const char* output;
        int channels;
    };
    // null outputs take up to 128 channels; the paced ones their fixed count.
    for (const Case& c : {Case{"VTX MK IV", 128}, Case{"USB Audio DAC", 2}, Case{"Odd Rate 3ch", 3}}) {
        DescriptorCapture err;
        int channels = -1;
        float low = -1.0f;
        float high = -1.0f;
        ASSERT_EQ(kvn_exp_getOutputDeviceInfo(c.output, "ALSA", &channels, &low, &high), eNoError) << c.output;
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(channels, c.channels) << c.output;
        EXPECT_GT(low, 0.0f) << c.output;
        EXPECT_LT(low, 1.0f) << c.output;
        EXPECT_GE(high, low) << c.output;
        EXPECT_LT(high, 1.0f) << c.output;
    }

    // The name and the API must both match exactly.
    struct Missing {
        const char* output;
        const char* api;
    };
    for (const Missing& m : {Missing{"Nowhere", "ALSA"}, Missing{"VTX MK IV", "JACK Audio Connection Kit"},
                             Missing{"vtx mk iv", "ALSA"}, Missing{"VTX MK", "ALSA"}, Missing{"Loopback 22k", "ALSA"}}) {
        DescriptorCapture err;
        int channels = -1;
        float low = -1.0f;
        float high = -1.0f;
        EXPECT_EQ(kvn_exp_getOutputDeviceInfo(m.output, m.api, &channels, &low, &high), eInvalidParam) << m.output;
        EXPECT_EQ(err.text(), std::string("Could not find a device named ") + m.output + " using " + m.api + "\n");
        EXPECT_EQ(channels, -1);
        EXPECT_EQ(low, -1.0f);
        EXPECT_EQ(high, -1.0f);
    }
}

TEST(ExperimentalQueries, StandardSampleRates)
{
    uint32_t* rates = nullptr;
    int count = -1;
    // Any rate from 8000 to 192000 Hz.
    ASSERT_EQ(kvn_exp_getSupportedStandardSampleRates("USB Audio DAC", "ALSA", &rates, &count), eNoError);
    EXPECT_EQ(std::vector<uint32_t>(rates, rates + count), kStandardRates);

    // A device that takes none of them.
    {
        DescriptorCapture err;
        EXPECT_EQ(kvn_exp_getSupportedStandardSampleRates("Odd Rate 3ch", "ALSA", &rates, &count), eOutputNotSupported);
        EXPECT_EQ(err.text(), "Device Odd Rate 3ch using ALSAdoes not support any standard sample rates.\n");
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rates[0], 0xFFFFFFFFu);
    }

    // Without the device, every standard rate is offered with the failure.
    DescriptorCapture err;
    rates = nullptr;
    count = -1;
    EXPECT_EQ(kvn_exp_getSupportedStandardSampleRates("Nowhere", "ALSA", &rates, &count), eInvalidParam);
    EXPECT_EQ(err.text(), "Could not find a device named Nowhere using ALSA\n");
    ASSERT_NE(rates, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(rates, rates + count), kStandardRates);
}

// On Linux the loopback list holds ALSA's devices that capture: the two
// capture devices, and the "null" outputs, which also capture silence; not
// the outputs that only play.
TEST(ExperimentalQueries, LoopbackNamesAreTheCaptureDevices)
{
    DescriptorCapture err;
    const char** names = nullptr;
    int count = -1;
    ASSERT_EQ(kvn_exp_getLoopbackDevicesNames(&names, &count), eNoError);
    EXPECT_EQ(err.text(), "");
    std::vector<std::string> captures = listOf(names, count);
    for (const char* capture : {"Loopback Clip", "Loopback 22k", "HDMI", "VTX MK IV"})
        EXPECT_EQ(std::count(captures.begin(), captures.end(), capture), 1) << capture;
    for (const char* playbackOnly : {"USB Audio DAC", "Korvane Audio-20ch", "Odd Rate 3ch", "default"})
        EXPECT_EQ(std::count(captures.begin(), captures.end(), playbackOnly), 0) << playbackOnly;
    std::sort(captures.begin(), captures.end());
    EXPECT_EQ(std::adjacent_find(captures.begin(), captures.end()), captures.end()) << "a name twice";
}

TEST(ExperimentalQueries, AshPresetNames)
{
    const char** names = nullptr;
    int count = -1;
    ASSERT_EQ(kvn_exp_listAshPresets(&names, &count), eNoError);
    EXPECT_EQ(listOf(names, count), (std::vector<std::string>{"Default", "Sharp", "Crunchy", "Smooth"}));
    const char** again = nullptr;
    ASSERT_EQ(kvn_exp_listAshPresets(&again, &count), eNoError);
    EXPECT_EQ(again, names); // one table for the whole process
}

// A process without a terminal keeps its standard error after a query, and
// PortAudio's start-up messages go to their log file instead.
// Queries on several threads at once: each thread gets the whole answer in
// arrays of its own, and the last query to end leaves PortAudio stopped.
TEST(ExperimentalQueries, QueriesOnSeveralThreadsAtOnce)
{
    const char** names = nullptr;
    int count = -1;
    ASSERT_EQ(kvn_exp_getOutputDevicesNames(&names, &count), eNoError);
    const std::vector<std::string> outputs = listOf(names, count);
    ASSERT_EQ(kvn_exp_getLoopbackDevicesNames(&names, &count), eNoError);
    const std::vector<std::string> captures = listOf(names, count);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const char** mine = nullptr;
                int n = -1;
                wrong += kvn_exp_getOutputDevicesNames(&mine, &n) != eNoError || listOf(mine, n) != outputs;
                wrong += kvn_exp_getLoopbackDevicesNames(&mine, &n) != eNoError || listOf(mine, n) != captures;
                uint32_t* rates = nullptr;
                wrong += kvn_exp_getSupportedStandardSampleRates("USB Audio DAC", "ALSA", &rates, &n) != eNoError ||
                         std::vector<uint32_t>(rates, rates + n) != kStandardRates;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
}

TEST(ExperimentalQueries, KeepStandardErrorAfterPortaudioStarts)
{
    {
        std::ofstream(PortaudioSession::kInitLogPath) << "stale\n";
    }
    DescriptorCapture err;
    const char** names = nullptr;
    int count = -1;
    EXPECT_EQ(kvn_exp_getOutputDeviceAPIs("Nowhere", &names, &count), eOutputNotSupported);
    std::fputs("still here\n", stderr);
    EXPECT_EQ(err.text(), "Device Nowhere does not support any API.\nstill here\n");
    EXPECT_EQ(readText(PortaudioSession::kInitLogPath).find("stale"), std::string::npos);
}

} // namespace

int main(int argc, char** argv)
{
    // Before PortAudio first reads ALSA's configuration.
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    LogCapture::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
