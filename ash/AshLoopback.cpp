#include "ash/AshLoopback.h"

#include <algorithm>
#include <cmath>

#include "core/Logger.h"
#include "stream/PortaudioSession.h"

namespace {

constexpr const char* kTag = "AshLoopback";
// The token bytes of one chunk of one channel with double processing.
constexpr std::size_t kTokenBytes = 32;
// 20 ms at 96000 Hz: the longest chunk of any output rate, so that the queue
// never has to grow when the output rate changes.
constexpr std::size_t kLongestChunk = 1920;
// PortAudio reports 128 input channels for ALSA plug devices and 32 for
// PulseAudio's ALSA device, of which only the first two carry sound: a mean
// over all of them would divide the level by up to 64. The capture takes
// these first channels only.
constexpr int kMaxCaptureChannels = 2;

} // namespace

AshLoopback::AshLoopback() : m_token(kTokenBytes, 0), m_queue((kQueueChunks + 1) * kLongestChunk) {}

AshLoopback::~AshLoopback()
{
    stop();
}

int AshLoopback::start(double outputSampleRate, int deviceIndex)
{
    if (m_started)
        stop();
    Logger(eLogDebug, kTag) << "Start ASH loopback...";
    m_underflowCount = 0;
    m_overflowCount = 0;
    m_queueFullCount = 0;
    m_skippedCount = 0;

    // A session left by a start refused for its device ends before the next begins.
    m_session.reset();
    m_session = std::make_unique<PortaudioSession>();
    if (const int error = m_session->initError(); error != paNoError)
        return failStart(error);

    const PaDeviceInfo* info = Pa_GetDeviceInfo(deviceIndex);
    if (info == nullptr)
        return eInvalidParam;
    if (const int result = init_input_ash(info->defaultSampleRate); result != 0) {
        stop();
        return result;
    }
    if (const int result = init_output_ash(outputSampleRate); result != 0) {
        stop();
        return result;
    }
    m_captureChannels = std::min(info->maxInputChannels, kMaxCaptureChannels);

    PaStreamParameters input{};
    input.device = deviceIndex;
    input.channelCount = m_captureChannels;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = info->defaultLowInputLatency;
    input.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    if (const PaError opened = Pa_OpenStream(&stream, &input, nullptr, info->defaultSampleRate,
                                             paFramesPerBufferUnspecified, paNoFlag, &AshLoopback::capture_callback,
                                             this);
        opened != paNoError)
        return failStart(opened);
    m_stream.reset(stream);
    if (const PaError started = Pa_StartStream(stream); started != paNoError)
        return failStart(started);

    m_started = true;
    Logger(eLogDebug, kTag) << "ASH loopback started.";
    return 0;
}

int AshLoopback::failStart(int paError)
{
    const int result = portaudio_err_report(paError);
    stop();
    return result;
}

int AshLoopback::stop()
{
    // Once the stream is closed the callback never runs again; the counters
    // it kept are logged here, never by the callback.
    m_stream.reset();
    if (m_started) {
        print_statistics();
        if (const auto skipped = m_skippedCount.load(); skipped > 0)
            Logger(eLogDebug, kTag) << "chunks skipped while the preset changed: " << skipped;
    }
    AshHandle synthesis;
    {
        std::lock_guard lock(m_synthesisMutex);
        synthesis = std::move(m_synthesis);
    }
    synthesis.reset();
    m_analysis.reset();
    {
        std::lock_guard lock(m_readMutex);
        m_queue.discard(m_queue.size());
    }
    m_started = false;
    const int result = m_session ? m_session->terminate() : paNoError;
    m_session.reset();
    return result;
}

int AshLoopback::set_preset(int preset)
{
    m_preset = preset;
    if (!m_started)
        return 0;
    std::lock_guard lock(m_synthesisMutex);
    return m_synthesis ? applyPreset(*m_synthesis, preset) : ASH_ERROR_INVALID_PARAMETER;
}

int AshLoopback::update_output_spr(double outputSampleRate)
{
    if (!m_started)
        return 0;
    AshHandle old;
    {
        std::lock_guard lock(m_synthesisMutex);
        old = std::move(m_synthesis);
    }
    old.reset();
    if (const int result = init_output_ash(outputSampleRate); result != 0) {
        stop();
        return result;
    }
    return 0;
}

void AshLoopback::read_ash_data(std::vector<double>& out)
{
    std::lock_guard lock(m_readMutex);
    const std::size_t wanted = out.size();
    const std::size_t available = m_queue.size();
    if (available < wanted) {
        std::fill(out.begin(), out.end(), 0.0);
        ++m_underflowCount;
        return;
    }
    const std::size_t limit = 2 * std::max(wanted, m_outputChunkLength.load());
    if (available > limit) {
        m_queue.discard(available - limit);
        ++m_overflowCount;
    }
    m_queue.pop(out.data(), wanted);
}

void AshLoopback::print_statistics() const
{
    Logger(eLogDebug, kTag) << "-------";
    Logger(eLogDebug, kTag) << "underflow:  " << m_underflowCount.load();
    Logger(eLogDebug, kTag) << "overflow:   " << m_overflowCount.load();
    Logger(eLogDebug, kTag) << "queue_full: " << m_queueFullCount.load();
    Logger(eLogDebug, kTag) << "-------";
}

int AshLoopback::capture_callback(const void* input, void* /*output*/, unsigned long frameCount,
                                  const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*statusFlags*/,
                                  void* userData)
{
    if (input != nullptr)
        static_cast<AshLoopback*>(userData)->process_input_data(static_cast<const float*>(input), frameCount);
    return paContinue;
}

void AshLoopback::process_input_data(const float* frames, std::size_t frameCount)
{
    if (m_captureChannels <= 0)
        return;
    const auto channels = static_cast<std::size_t>(m_captureChannels);
    std::size_t frame = 0;
    while (frame < frameCount) {
        if (m_capture.size() < m_captureChunk) {
            const float* samples = frames + frame * channels;
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c)
                sum += samples[c];
            // Within the capacity reserved at start: no allocation.
            m_capture.push_back(sum / static_cast<float>(channels));
            ++frame;
        } else {
            compute_ash();
            m_capture.clear();
        }
    }
}

void AshLoopback::compute_ash()
{
    if (!m_analysis)
        return;
    // As with the ash_ calls, a failure only leaves a silent token or chunk;
    // nothing may escape into PortAudio's thread.
    try {
        m_analysis->computeHapticToken(m_capture.data(), m_token.data(), m_captureChunk);
    } catch (...) {
    }
    // The analysis above goes on regardless, so that its band levels follow
    // the sound without a gap.
    std::unique_lock lock(m_synthesisMutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_synthesis) {
        m_skippedCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    try {
        m_synthesis->generate(m_token.data(), m_token.size(), m_outputChunk.data(), m_outputChunk.size());
    } catch (...) {
    }
    queue_haptic_chunk(m_outputChunk.data(), m_outputChunk.size());
}

bool AshLoopback::queue_haptic_chunk(const float* samples, std::size_t count)
{
    if (m_queue.size() >= kQueueChunks * m_outputChunkLength.load() || !m_queue.push(samples, count)) {
        m_queueFullCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

AshLoopback::AshHandle AshLoopback::makeHandle(double rate, ash_error_t& error)
{
    // Far beyond any rate a handle takes, yet safe to round.
    if (!std::isfinite(rate) || rate < 0.0 || rate > 1e9) {
        error = ASH_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const auto rounded = static_cast<ash_sample_rate_t>(std::lround(rate));
    return AshHandle(BaseASH::make(rounded, 1, ASH_BUFFER_FLOAT, ASH_COMPUTE_DOUBLE, error));
}

int AshLoopback::applyPreset(BaseASH& ash, int preset)
{
    if (preset < ASH_PRESET_DEFAULT || preset > ASH_PRESET_SMOOTH)
        return ASH_ERROR_INVALID_PARAMETER;
    try {
        ash.setPreset(static_cast<ash_preset_t>(preset));
    } catch (...) {
        return ASH_ERROR_OTHER;
    }
    return ASH_SUCCESS;
}

int AshLoopback::init_input_ash(double rate)
{
    if (m_analysis)
        return eOther;
    ash_error_t error = ASH_ERROR_OTHER;
    m_analysis = makeHandle(rate, error);
    if (!m_analysis)
        return ash_err_report(error);
    m_captureChunk = m_analysis->getChunkSize();
    m_capture.clear();
    m_capture.reserve(m_captureChunk);
    m_token.resize(m_analysis->getHapticTokenSize(m_captureChunk), 0);
    return 0;
}

int AshLoopback::init_output_ash(double rate)
{
    if (!m_analysis || m_synthesis)
        return eOther;
    ash_error_t error = ASH_ERROR_OTHER;
    AshHandle synthesis = makeHandle(rate, error);
    if (!synthesis)
        return ash_err_report(error);
    // The stored preset may be out of range: the handle then keeps "Default".
    applyPreset(*synthesis, m_preset);
    std::vector<float> chunk(synthesis->getChunkSize(), 0.0f);
    const bool consistent = synthesis->getHapticTokenSize(chunk.size()) == m_token.size();
    {
        // Built outside the lock; only the exchange keeps the callback out.
        std::lock_guard lock(m_synthesisMutex);
        m_synthesis = std::move(synthesis);
        m_outputChunk.swap(chunk);
        m_outputChunkLength = m_outputChunk.size();
    }
    if (!consistent) {
        Logger(eLogErr, kTag) << "ZUR-ez: inconsistent token sizes between in and out";
        return eOther;
    }
    return 0;
}

int AshLoopback::portaudio_err_report(int code)
{
    Logger(eLogErr, kTag) << "PortAudio error : " << Pa_GetErrorText(code);
    if (code == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host != nullptr)
            Logger(eLogErr, kTag) << "PortAudio error ---> Host API error = " << host->errorCode
                                  << ", hostApiType = " << host->hostApiType
                                  << ", error : " << (host->errorText ? host->errorText : "");
    }
    return ePortAudioError;
}

int AshLoopback::ash_err_report(ash_error_t code)
{
    switch (code) {
    case ASH_ERROR_INVALID_PARAMETER: Logger(eLogErr, kTag) << "ZUR-ez error: invalid input parameter"; break;
    case ASH_ERROR_MEMORY: Logger(eLogErr, kTag) << "ZUR-ez error: not enough memory"; break;
    case ASH_ERROR_OTHER: Logger(eLogErr, kTag) << "ZUR-ez error: other error"; break;
    default: Logger(eLogErr, kTag) << "ZUR-ez error: undocumented error"; break;
    }
    return eAshError;
}
