#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <portaudio.h>

#include "stream/HandoffSignal.h"
#include "stream/IStream.h"
#include "stream/PortaudioPerformanceMonitor.h"
#include "stream/PortaudioSession.h"

// Plays the source's channels on a multi-channel audio output through
// PortAudio: one output channel per actuator, non-interleaved 32-bit float.
//
// connectAudio() picks the output (by preset or by the settings' name) and
// opens the stream; streamingLoop() then runs on the handler's streaming
// thread and computes a block each time PortAudio's callback asks for one.
// The callback never waits longer than the stream's output latency for its
// block: a late block is counted as a time-out and the output keeps what
// PortAudio gave.
class StreamAudio : public IStream {
public:
    static constexpr int kInitialWindow = 19;
    static constexpr unsigned int kSerialNumber = 0xFFFFFFFF;

    // Called on the streaming thread once the output plays.
    using StartedCallback = std::function<void()>;

    StreamAudio(AbstractCore* core, std::mutex* mutex, StartedCallback onStarted = {});
    ~StreamAudio() override;

    int getStreamType() const override { return eAudioStream; }
    int scanDevices(kvn_output_t) override { return eOutputNotSupported; }
    kvn_device_info_t* getFirstScannedDevice() override { return nullptr; }
    int connectDevice(kvn_output_t, unsigned int) override { return eOutputNotSupported; }
    int disconnectDevice() override;
    int streamingLoop() override;
    unsigned int getKorvaneSerialNumber() override { return kSerialNumber; }
    std::string getKorvaneVersion() override { return "Experimental-AudioConnection"; }
    int getKorvaneType() override { return -1; }
    void releaseResources() override;

    // Applies the preset to settings (every preset but eCustomDevice
    // overwrites them) and opens the stream: 0, -4 for an unknown preset, -2
    // when no output matches, -15 for a PortAudio failure.
    int connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings);
    // Selects the output by name (a case-insensitive regular expression with
    // useRegex, a letters-only substring without) and opens the stream.
    int openStream(kvn_audio_settings_t& settings, bool useRegex);

    // The letters A-Z and a-z of text, in order, in upper case.
    static std::string convertString(std::string text);
    // Whether the output named name is the one target asks for.
    static bool deviceNameMatches(const std::string& name, const std::string& target, bool useRegex);

    const PortaudioPerformanceMonitor& monitor() const { return m_monitor; }
    int channelCount() const { return m_channelCount; }
    // Seconds a callback may wait for its block; the stream's output latency.
    double callbackTimeout() const { return m_callbackTimeout; }

private:
    struct StreamCloser {
        void operator()(PaStream* stream) const { Pa_CloseStream(stream); }
    };

    static int portaudioCallback(const void* input, void* output, unsigned long frameCount,
                                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                                 void* userData);
    static void portaudioStopStreamCallback(void* userData);
    int callbackMethod(const void* input, void* output, unsigned long frameCount,
                       const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags);
    void StopStreamCallbackMethod();
    // On the loop's thread: the lines the callback has asked for since the last call.
    void logCallbackEvents();
    void logStopStatistics();
    // Logs a PortAudio error, closes the stream; always -15.
    int portaudioErrorReport(int paError);
    // Index of the output that settings ask for (trying each candidate's
    // format), or a negative result for openStream.
    int selectDevice(const kvn_audio_settings_t& settings, bool useRegex, PaStreamParameters& parameters);
    void copyBlock(float* const* output, unsigned long frameCount);
    bool stopRequested();
    void closeStream();

    StartedCallback m_onStarted;
    PortaudioPerformanceMonitor m_monitor;
    PortaudioSession m_session;
    std::unique_ptr<PaStream, StreamCloser> m_stream;
    double m_callbackTimeout = 0.0;
    // The hand-off between the callback and the loop: a block is waiting in
    // the source / the callback is waiting for one. m_handoff is notified on
    // every change of either, and on a stop request.
    std::atomic<bool> m_bufferReady{false};
    std::atomic<bool> m_bufferRequested{false};
    HandoffSignal m_handoff;
    bool m_stopRequested = false; // under *m_mutex
    int m_channelCount = 0;
    int m_callbackCounter = 0;
    // The callback logs nothing (a log line allocates): it counts, and the
    // loop writes the lines when it wakes.
    std::atomic<bool> m_reportDue{false};
    std::atomic<uint64_t> m_readyAtCallback{0};
    uint64_t m_readyLogged = 0;    // the loop's own
    uint64_t m_timeoutsLogged = 0; // the loop's own
};
