/*
 * Plays the source's channels on a PortAudio output. connectAudio turns a preset into settings and
 * calls openStream, which closes any earlier stream, picks the output with selectDevice, opens it
 * with this object as the callback's user data and tells the core the block size and rate.
 * streamingLoop then starts the stream and trades blocks with callbackMethod through
 * m_bufferReady, m_bufferRequested and m_handoff: the loop computes a block, the callback copies
 * it out, and the loop clears the flag so the next callback asks again. The callback only counts;
 * the loop writes the log lines, and it alone stops and closes the stream after disconnectDevice
 * or the finished callback sets the stop request.
 */
#include "stream/StreamAudio.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/Logger.h"
#include "stream/AbstractCore.h"

namespace {

constexpr const char* kTag = "StreamAudio";
// A deviceName equal to this skips the name search and takes PortAudio's default output.
constexpr const char* kDefaultOutput = "default_output";
// Accepts any host API; a null audioAPI is read as this too.
constexpr const char* kAnyApi = "any_API";
// "VTX MK I", "VTX MK II" or "VTX MK III", in any case and punctuation: an I
// that no I, V or X follows, so that "VTX MK IV" and "VTX MK V" stay out.
constexpr const char* kVtxPattern = "VTX.+(mk|MK|mK|Mk)?.I{1}(?!I|V|X)";
// Searched case-insensitively, so "USB Audio DAC" matches; each .+ needs at least one character,
// so "usbaudiodac" does not.
constexpr const char* kUsbDacPattern = "usb.+audio.+dac";
constexpr uint32_t kPresetSampleRate = 48000;
// paNonInterleaved makes the callback's output an array of one float pointer per channel, which is
// why callbackMethod casts it to float* const*.
constexpr PaSampleFormat kSampleFormat = paFloat32 | paNonInterleaved;
// The report flag is raised on the 999th callback, then the 1999th, and so on.
constexpr int kReportEvery = 1000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point then)
{
    return std::chrono::duration<double>(Clock::now() - then).count();
}

// A latency of 0 or less in the settings falls back to the device's default low output latency.
double suggestedLatency(const kvn_audio_settings_t& settings, const PaDeviceInfo& device)
{
    return settings.suggestedOutputLatency > 0.0f ? settings.suggestedOutputLatency
                                                   : device.defaultLowOutputLatency;
}

// Channel count and latency for one candidate output.
void fitParameters(PaStreamParameters& parameters, PaDeviceIndex index, const kvn_audio_settings_t& settings,
                   const PaDeviceInfo& device)
{
    parameters.device = index;
    parameters.suggestedLatency = suggestedLatency(settings, device);
    // A negative channel count in the settings means all of the device's output channels;
    // otherwise the count openStream put in parameters is kept.
    if (settings.nbStreamChannels < 0)
        parameters.channelCount = device.maxOutputChannels;
}

void logHostError(const char* prefix, const char* typeLabel, const char* textLabel)
{
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    // Nothing is logged when PortAudio has no host error record.
    if (!host)
        return;
    Logger(eLogErr, kTag) << prefix << host->errorCode << typeLabel << host->hostApiType << textLabel
                          << (host->errorText ? host->errorText : "");
}

struct Preset {
    int channels;
    const char* deviceName;
    bool useRegex;
    const char* channelNote;
};

// Presets 1 to 5.
const Preset* presetFor(kvn_audio_preset_t preset)
{
    static const Preset korvane{
        20, "KORVANE", false,
        "Number of streaming channels set to 20. If there are less virtual actuators, the missing ones will be "
        "filled with zeros."};
    static const Preset vtx{
        20, kVtxPattern, true,
        "Number of streaming channels set to 20. If there are less virtual actuators in the layout, the missing "
        "ones will be filled with zeros."};
    static const Preset usbDac{
        2, kUsbDacPattern, true,
        "Number of streaming channels set to 2. If there are less virtual actuators, the missing ones will be "
        "filled with zeros."};
    // The three VTX presets share one pattern, channel count and note.
    switch (preset) {
    case eKorvaneDevice: return &korvane;
    case eVtxDeviceA:
    case eVtxDeviceB:
    case eVtxDeviceC: return &vtx;
    case eUsbAudioDac: return &usbDac;
    default: return nullptr;
    }
}

} // namespace

// m_session has already run Pa_Initialize by the time the body runs; a failure is only logged, and
// later PortAudio calls report their own errors. releaseResources locks *m_mutex, so mutex must be
// valid here.
StreamAudio::StreamAudio(AbstractCore* core, std::mutex* mutex, StartedCallback onStarted)
    : IStream(core, mutex), m_onStarted(std::move(onStarted)), m_monitor(kInitialWindow)
{
    if (m_session.initError() != paNoError)
        portaudioErrorReport(m_session.initError());
    releaseResources();
}

StreamAudio::~StreamAudio()
{
    // The stream is closed while PortAudio is still initialised: m_stream would otherwise be
    // destroyed only after terminate() has run.
    closeStream();
    if (const int error = m_session.terminate(); error != paNoError)
        portaudioErrorReport(error);
}

// Digits, spaces and punctuation are dropped: "VTX mk-II" becomes "VTXMKII".
std::string StreamAudio::convertString(std::string text)
{
    std::string letters;
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return letters;
}

bool StreamAudio::deviceNameMatches(const std::string& name, const std::string& target, bool useRegex)
{
    // Without regex both sides are reduced to upper-case letters, so "Korvane" finds "KORVANE
    // 20ch"; an empty target matches every name.
    if (!useRegex)
        return convertString(name).find(convertString(target)) != std::string::npos;
    try {
        const std::regex pattern(target, std::regex::ECMAScript | std::regex::icase);
        return std::regex_search(name, pattern);
    } catch (const std::regex_error&) {
        // A target that is not a valid pattern matches nothing instead of throwing.
        return false;
    }
}

int StreamAudio::connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings)
{
    // A custom device keeps the caller's settings untouched and is matched by letters-only
    // substring.
    if (preset == eCustomDevice) {
        Logger(eLogTrace, kTag) << "Open stream to eCustomDevice";
        return openStream(settings, false);
    }
    const Preset* chosen = presetFor(preset);
    if (!chosen) {
        Logger(eLogInfo, kTag) << "Unknown audio preset: " << static_cast<int>(preset);
        return eOutputNotSupported;
    }

    unsigned sourceChannels = 0;
    {
        std::lock_guard lock(*m_mutex);
        // Read under the mutex because the streaming thread may be computing on the core.
        sourceChannels = m_core->get_channel_count();
    }
    const int requested = settings.nbStreamChannels;
    // The note is logged when the caller asked for another count than the preset's (8 against 20,
    // say), or asked for -1 while the source already has the preset's count.
    if ((requested != chosen->channels && requested != -1) ||
        (requested == -1 && sourceChannels == static_cast<unsigned>(chosen->channels)))
        Logger(eLogInfo, kTag) << chosen->channelNote;

    // The settings are overwritten, so the caller sees the name, rate and count actually used; a
    // latency of 0 later selects the device default.
    settings.deviceName = chosen->deviceName;
    settings.audioAPI = kAnyApi;
    settings.sampleRate = kPresetSampleRate;
    settings.nbStreamChannels = chosen->channels;
    settings.suggestedOutputLatency = 0.0f;
    return openStream(settings, chosen->useRegex);
}

int StreamAudio::selectDevice(const kvn_audio_settings_t& settings, bool useRegex, PaStreamParameters& parameters)
{
    // A null name becomes the empty target, which matches every device.
    const std::string target = settings.deviceName ? settings.deviceName : "";
    const std::string api = settings.audioAPI ? settings.audioAPI : kAnyApi;

    if (target == kDefaultOutput) {
        Logger(eLogInfo, kTag) << "Using default output audio device";
        const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* device = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
        if (!device) {
            Logger(eLogErr, kTag) << "PortAudio error : No default output device found.";
            return ePortAudioError;
        }
        fitParameters(parameters, index, settings, *device);
        // Failure goes through portaudioErrorReport and so yields -15, not the no-match result.
        if (const PaError error = Pa_IsFormatSupported(nullptr, &parameters, settings.sampleRate);
            error != paFormatIsSupported)
            return portaudioErrorReport(error);
        return index;
    }

    // Traces show the target in the form it is matched in.
    const std::string shownTarget = useRegex ? target : convertString(target);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // The first device in index order that passes name, host API and format wins; a candidate that
    // fails the format check is logged and skipped.
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
        if (!device)
            continue;
        const std::string name = device->name ? device->name : "";
        Logger(eLogTrace, kTag) << "  device " << (useRegex ? name : convertString(name));
        Logger(eLogTrace, kTag) << "  target " << shownTarget;
        if (!deviceNameMatches(name, target, useRegex)) {
            Logger(eLogTrace, kTag) << "  Reject device: " << name;
            continue;
        }

        Logger(eLogTrace, kTag) << "  Checking " << name;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(device->hostApi);
        const std::string hostName = host && host->name ? host->name : "";
        // The API name must equal PortAudio's host API name exactly, case included.
        if (api != kAnyApi && hostName != api) {
            Logger(eLogTrace, kTag) << "    Reject API: " << hostName;
            continue;
        }

        fitParameters(parameters, index, settings, *device);
        if (const PaError error = Pa_IsFormatSupported(nullptr, &parameters, settings.sampleRate);
            error != paFormatIsSupported) {
            Logger(eLogErr, kTag) << "PortAudio error : " << Pa_GetErrorText(error) << " (" << error << ")";
            if (error == paUnanticipatedHostError) {
                const PaHostErrorInfo* hostError = Pa_GetLastHostErrorInfo();
                if (hostError) {
                    Logger(eLogErr, kTag) << "---> Host API error = #" << hostError->errorCode
                                          << ", hostApiType = " << hostError->hostApiType;
                    Logger(eLogErr, kTag) << "---> Host API error = "
                                          << (hostError->errorText ? hostError->errorText : "");
                }
            }
            continue;
        }
        Logger(eLogInfo, kTag) << "Found valid output device '" << name << "' using '" << hostName << "'";
        return index;
    }
    Logger(eLogErr, kTag) << "No suitable device found with provided parameters.";
    return eInvalidParam;
}

int StreamAudio::openStream(kvn_audio_settings_t& settings, bool useRegex)
{
    // A stream left from an earlier connection is not reused.
    closeStream();
    if (settings.bufferSize == 0) {
        // PortAudio would then vary the block length, which the hand-off cannot follow.
        Logger(eLogErr, kTag) << "The buffer size must be at least one frame.";
        return eInvalidParam;
    }

    PaStreamParameters parameters{};
    // A negative count is a placeholder 0 here; fitParameters replaces it with the device's
    // maximum.
    parameters.channelCount = settings.nbStreamChannels >= 0 ? settings.nbStreamChannels : 0;
    parameters.sampleFormat = kSampleFormat;
    parameters.hostApiSpecificStreamInfo = nullptr;
    if (const int selected = selectDevice(settings, useRegex, parameters); selected < 0)
        return selected;

    // Stored before the stream opens so copyBlock fills exactly the channels PortAudio was asked
    // for.
    m_channelCount = parameters.channelCount;
    PaStream* stream = nullptr;
    // this is the user data of both callbacks, so the object must outlive the stream; a null input
    // makes it output-only.
    const PaError opened = Pa_OpenStream(&stream, nullptr, &parameters, settings.sampleRate, settings.bufferSize,
                                         paNoFlag, &StreamAudio::portaudioCallback, this);
    if (opened != paNoError)
        return portaudioErrorReport(opened);
    m_stream.reset(stream);

    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    const double latency = info ? info->outputLatency : 0.0;
    Logger(eLogInfo, kTag) << "Output stream latency : " << latency
                           << " - Output stream sample rate: " << (info ? info->sampleRate : 0.0);
    // The callback waits at most this long for a block; with no stream info it is 0, and then no
    // callback waits and every one counts as a time-out.
    m_callbackTimeout = latency;

    if (const PaError installed = Pa_SetStreamFinishedCallback(stream, &StreamAudio::portaudioStopStreamCallback);
        installed != paNoError) {
        portaudioErrorReport(installed);
        std::lock_guard lock(*m_mutex);
        m_streamOpen = false;
        return ePortAudioError;
    }

    // The statistics cover the callbacks of the last 0.1 s.
    m_monitor.resetInternals(static_cast<int>(settings.sampleRate / (10 * settings.bufferSize)));
    std::lock_guard lock(*m_mutex);
    m_streamOpen = true;
    // The core is told the block length and rate so each compute() yields one callback's worth of
    // frames.
    m_core->set_buffer_size(settings.bufferSize);
    m_core->set_sample_rate(settings.sampleRate);
    return 0;
}

// Only raises the stop request and wakes the loop; aborting and closing happen on the streaming
// thread. Returns 0 also when nothing is open.
int StreamAudio::disconnectDevice()
{
    {
        std::lock_guard lock(*m_mutex);
        if (!m_streamOpen)
            return 0;
        m_stopRequested = true;
        m_streamOpen = false;
    }
    m_handoff.notify();
    return 0;
}

bool StreamAudio::stopRequested()
{
    std::lock_guard lock(*m_mutex);
    return m_stopRequested;
}

// m_stopRequested is not cleared on the way out: releaseResources must run before another loop, or
// that loop ends on its first pass.
int StreamAudio::streamingLoop()
{
    Logger(eLogTrace, kTag) << "Thread start";
    {
        std::lock_guard lock(*m_mutex);
        if (!m_streamOpen || !m_stream)
            return eNoDeviceConnected;
        // A first block is computed before the stream starts, so an early callback can find one
        // ready.
        m_core->compute();
    }
    m_bufferReady = true;

    if (const PaError started = Pa_StartStream(m_stream.get()); started != paNoError)
        return portaudioErrorReport(started);
    if (m_onStarted)
        m_onStarted();

    // Sleeps until the callback or a stop request changes something: the
    // callback asks for a block, or has taken the ready one.
    m_readyLogged = m_readyAtCallback.load(std::memory_order_relaxed);
    m_timeoutsLogged = m_monitor.timeoutCount();
    for (;;) {
        // Read before the flags, so a change made after they are read differs from seen and the
        // wait at the end does not sleep through it.
        const uint32_t seen = m_handoff.value();
        logCallbackEvents();
        if (stopRequested())
            break;
        const bool ready = m_bufferReady;
        const bool requested = m_bufferRequested;
        // Right after start this also discards the pre-computed block when no callback has run
        // yet; the first callback then requests a fresh one.
        if (ready && !requested) {
            // The callback has copied the block (or none has asked for it yet).
            m_bufferReady = false;
            m_handoff.notify();
        } else if (!ready && requested) {
            const auto start = Clock::now();
            {
                std::lock_guard lock(*m_mutex);
                // compute() runs only while m_bufferReady is false, so it never overwrites a block
                // the callback is copying.
                m_core->compute();
            }
            m_bufferReady = true;
            m_handoff.notify();
            m_monitor.inputTimeCompute(secondsSince(start));
        } else {
            // Both flags set means the callback is copying; both clear means nothing is asked for.
            m_handoff.wait(seen);
        }
    }

    // Abort drops queued output at once; it also fires the finished callback, which sets the stop
    // request again harmlessly.
    Pa_AbortStream(m_stream.get());
    logCallbackEvents();
    logStopStatistics();
    Logger(eLogTrace, kTag) << "LOOP: stream is stopped.";
    // A finished stream is not restarted: the next connection opens a new one.
    closeStream();
    std::lock_guard lock(*m_mutex);
    m_streamOpen = false;
    return 0;
}

// Clears the hand-off and stop state; the stream and monitor are left as they are.
void StreamAudio::releaseResources()
{
    m_bufferReady = false;
    m_bufferRequested = false;
    {
        std::lock_guard lock(*m_mutex);
        m_stopRequested = false;
    }
    m_channelCount = 0;
    m_callbackCounter = 0;
    m_callbackTimeout = 0.0;
}

int StreamAudio::portaudioCallback(const void* input, void* output, unsigned long frameCount,
                                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                                   void* userData)
{
    // userData is the this given to Pa_OpenStream.
    return static_cast<StreamAudio*>(userData)->callbackMethod(input, output, frameCount, timeInfo, statusFlags);
}

void StreamAudio::portaudioStopStreamCallback(void* userData)
{
    // PortAudio passes this callback the same user data as the stream callback.
    static_cast<StreamAudio*>(userData)->StopStreamCallbackMethod();
}

// Runs in the callback without m_mutex, relying on the hand-off to keep compute() away. With 16
// source channels and 20 stream channels, 0-15 are copied and 16-19 filled with zeros; source
// channels past the stream count are not sent.
void StreamAudio::copyBlock(float* const* output, unsigned long frameCount)
{
    const unsigned sourceChannels = m_core->get_channel_count();
    // Frames beyond the core's buffer size are left as PortAudio gave them.
    const auto frames = static_cast<unsigned>(std::min<std::size_t>(m_core->get_buffer_size(), frameCount));
    const unsigned streamChannels = static_cast<unsigned>(std::max(m_channelCount, 0));
    const unsigned shared = std::min(sourceChannels, streamChannels);
    for (unsigned c = 0; c < shared; ++c)
        for (unsigned f = 0; f < frames; ++f)
            output[c][f] = static_cast<float>(m_core->get_sample(c, f));
    for (unsigned c = shared; c < streamChannels; ++c)
        std::fill(output[c], output[c] + frames, 0.0f);
}

int StreamAudio::callbackMethod(const void* /*input*/, void* output, unsigned long frameCount,
                                const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags statusFlags)
{
    const auto t0 = Clock::now();
    if (statusFlags & paOutputUnderflow)
        m_monitor.countUnderflow();
    if (statusFlags & paOutputOverflow)
        m_monitor.countOverflow();
    m_monitor.countCallback();

    auto* const* channels = static_cast<float* const*>(output);
    // A zero timeout means no waiting: timedOut starts true and the callback returns after one
    // attempt.
    const bool mayWait = m_callbackTimeout > 0.0;
    const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_callbackTimeout));
    bool timedOut = !mayWait;
    double requestComputeTime = 0.0;

    // The block is already waiting: copy it, then wait for the loop to clear the flag so the next
    // callback requests a new one; the whole wait counts as request-compute time.
    if (m_bufferReady) {
        m_readyAtCallback.fetch_add(1, std::memory_order_relaxed);
        m_bufferRequested = false;
        copyBlock(channels, frameCount);
        m_handoff.notify();
        // Wait for the loop to take the block back, so that the next callback asks for a new one.
        while (mayWait) {
            const uint32_t seen = m_handoff.value();
            if (!m_bufferReady)
                break;
            if (!m_handoff.waitUntil(seen, deadline)) {
                timedOut = true;
                break;
            }
        }
        requestComputeTime = secondsSince(t0);
    } else {
        // No block yet: raise the request, wait for the block, copy it, then wait for the loop to
        // take the flag back. A request that times out stays raised: the loop still computes that
        // block and the next callback finds it ready.
        m_bufferRequested = true;
        m_handoff.notify();
        const auto t1 = Clock::now();
        bool pending = true;
        while (mayWait) {
            const uint32_t seen = m_handoff.value();
            if (pending && m_bufferReady) {
                requestComputeTime = secondsSince(t1);
                m_bufferRequested = false;
                pending = false;
                copyBlock(channels, frameCount);
                m_handoff.notify();
                // Loops again to wait for the loop to clear m_bufferReady.
                continue;
            }
            if (!pending && !m_bufferReady)
                break;
            if (!m_handoff.waitUntil(seen, deadline)) {
                timedOut = true;
                break;
            }
        }
        // With no block, the time measured is how long the callback waited before giving up.
        if (pending)
            requestComputeTime = secondsSince(t1);
    }

    const double callbackTime = secondsSince(t0);
    if (++m_callbackCounter % kReportEvery == kReportEvery - 1)
        m_reportDue.store(true, std::memory_order_relaxed);
    m_monitor.inputTimesCallback(requestComputeTime, callbackTime);
    if (timedOut)
        m_monitor.countTimeout();
    m_monitor.setCpuLoad(Pa_GetStreamCpuLoad(m_stream.get()));
    // Always continues; the stream ends only through Pa_AbortStream in the loop.
    return paContinue;
}

// Runs when PortAudio finishes the stream, also after the loop's own abort; it only sets the stop
// request and wakes the loop.
void StreamAudio::StopStreamCallbackMethod()
{
    {
        std::lock_guard lock(*m_mutex);
        m_stopRequested = true;
    }
    m_handoff.notify();
}

// One line per kind however many events happened since the last wake: three time-outs log one
// line.
void StreamAudio::logCallbackEvents()
{
    if (const uint64_t ready = m_readyAtCallback.load(std::memory_order_relaxed); ready != m_readyLogged) {
        m_readyLogged = ready;
        Logger(eLogTrace, kTag) << "buffer already available";
    }
    if (const uint64_t timeouts = m_monitor.timeoutCount(); timeouts != m_timeoutsLogged) {
        m_timeoutsLogged = timeouts;
        Logger(eLogTrace, kTag) << "callback timeout reached";
    }
    if (m_reportDue.exchange(false, std::memory_order_relaxed)) {
        Logger(eLogTrace, kTag) << "Callback report:\n>>Haptic stream average request compute time: "
                                << m_monitor.averageRequestComputeTime()
                                << "\n>>Haptic stream average compute time: " << m_monitor.averageComputeTime()
                                << "\n>>Haptic stream average callback time: " << m_monitor.averageCallbackTime()
                                << "( ratio " << 100.0 * m_monitor.averageRatio()
                                << "/100)\n>>Haptic stream CPU load: " << m_monitor.cpuLoad();
    }
}

void StreamAudio::logStopStatistics()
{
    // Clamped to 1 so a stream that never called back gives ratios of 0 instead of dividing by
    // zero.
    const auto callbacks = static_cast<double>(std::max<uint64_t>(m_monitor.callbackCount(), 1));
    const auto percent = [callbacks](uint64_t count) { return static_cast<double>(count) / callbacks * 100.0; };
    Logger(eLogInfo, kTag) << "Stop streaming signal:\n>>Haptic stream underflow: " << m_monitor.underflowCount()
                           << "( ratio " << percent(m_monitor.underflowCount())
                           << "/100)\n>>Haptic stream overflow occurrence: " << m_monitor.overflowCount()
                           << "( ratio " << percent(m_monitor.overflowCount())
                           << "/100)\n>>Haptic stream timeout occurrence: " << m_monitor.timeoutCount()
                           << "( ratio " << percent(m_monitor.timeoutCount()) << "/100)\n";
}

// Also used for session errors, when no stream exists; then only the log lines are written.
int StreamAudio::portaudioErrorReport(int paError)
{
    Logger(eLogErr, kTag) << "PortAudio error : " << Pa_GetErrorText(paError);
    if (paError == paUnanticipatedHostError)
        logHostError("PortAudio error ---> Host API error = ", ", hostApiType = ", ", error : ");
    if (m_stream) {
        // release() hands the pointer over so StreamCloser does not close it a second time.
        if (const PaError closed = Pa_CloseStream(m_stream.release()); closed != paNoError)
            Logger(eLogErr, kTag) << "PortAudio error : " << Pa_GetErrorText(closed);
        std::lock_guard lock(*m_mutex);
        m_streamOpen = false;
    }
    return ePortAudioError;
}

void StreamAudio::closeStream()
{
    // Closes through StreamCloser; does nothing when no stream is open.
    m_stream.reset();
}
