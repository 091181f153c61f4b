/*
 * Implements the routines that sample-source back-ends share: the public entry points return at
 * once and start a worker that scans, connects a device or opens an audio output, then streams.
 * The current stream sits in a slot guarded by m_streamSlot, and each caller takes its own
 * shared_ptr copy out of it. attachSource() must come first so every stream has a source, and
 * shutdown() disconnects, joins the worker and then empties the slot. The device routine keeps the
 * current stream only if it is a device stream, the audio routine only if it is an audio stream;
 * otherwise each installs a new one.
 */
#include "handlers/SampleSourceHandler.h"

#include "core/Logger.h"
#include "stream/StreamAudio.h"
#include "stream/StreamHid.h"

namespace {

// Serial number reported in the callbacks of an audio output, which has no device serial;
// p_getKorvaneSerialNumber() returns the same value when there is no stream.
constexpr uint32_t kAudioSerialNumber = 0xFFFFFFFF;

} // namespace

SampleSourceHandler::SampleSourceHandler(SerializedContext* context, const char* tag) : IHandler(context), m_tag(tag)
{
}

void SampleSourceHandler::attachSource(AbstractCore* source)
{
    m_source = source;
    // The source is stored first because the stream is built on it; the stream also gets the
    // handler lock m_lock.
    setStream(std::make_shared<StreamHid>(m_source, &m_lock));
}

void SampleSourceHandler::shutdown()
{
    setConnectionState(eDisconnecting);
    // Disconnecting before the join lets a running streaming loop end, so the join does not wait
    // on a live stream.
    if (auto current = stream())
        current->disconnectDevice();
    if (joinWorker())
        Logger(eLogTrace, m_tag) << "Async thread joined.";
    setConnectionState(eDisconnected);
    // The slot is cleared only after the worker has been joined.
    setStream(nullptr);
}

std::shared_ptr<IStream> SampleSourceHandler::stream()
{
    // The copy is taken under the slot lock, so a later setStream() cannot destroy a stream that a
    // caller is still using.
    std::lock_guard lock(m_streamSlot);
    return m_stream;
}

void SampleSourceHandler::setStream(std::shared_ptr<IStream> stream)
{
    std::lock_guard lock(m_streamSlot);
    m_stream = std::move(stream);
}

std::shared_ptr<IStream> SampleSourceHandler::deviceStream()
{
    auto current = stream();
    // After an audio connection the slot holds an audio stream; a scan or device connection then
    // replaces it with a new StreamHid.
    if (!current || current->getStreamType() != IStream::eDeviceStream) {
        current = std::make_shared<StreamHid>(m_source, &m_lock);
        setStream(current);
    }
    return current;
}

kvn_device_info_t* SampleSourceHandler::getFirstScannedDevice()
{
    // A non-zero scanStatus() is taken as a scan in progress.
    if (scanStatus() != 0) {
        Logger(eLogWarn, m_tag) << "Cannot get scanned devices: scanning ongoing.";
        return nullptr;
    }
    auto current = stream();
    return current ? current->getFirstScannedDevice() : nullptr;
}

int SampleSourceHandler::p_scanDevices(kvn_output_t output)
{
    // Returns 0 before the scan has run; the count arrives later through endScanning().
    startWorker([this, output] { scanningProcess(output); });
    return 0;
}

void SampleSourceHandler::scanningProcess(kvn_output_t output)
{
    const int found = deviceStream()->scanDevices(output);
    // A negative result is reported as nothing found, e.g. found = -3 gives endScanning(0).
    endScanning(found > 0 ? static_cast<std::size_t>(found) : 0);
    Logger(eLogInfo, m_tag) << "Scanning routine terminated.";
}

int SampleSourceHandler::p_connectDevice(kvn_output_t output, uint32_t serialNumber)
{
    {
        // Written under m_lock because the worker reads it under the same lock.
        std::lock_guard lock(m_lock);
        m_output = output;
    }
    startWorker([this, serialNumber] { streamingProcess(serialNumber); });
    return 0;
}

void SampleSourceHandler::streamingProcess(uint32_t serialNumber)
{
    auto current = deviceStream();
    loadSerializedContext();
    kvn_output_t output;
    {
        std::lock_guard lock(m_lock);
        output = m_output;
    }
    int result = current->connectDevice(output, serialNumber);
    if (result >= 0) {
        onDeviceConnected();
        // Reports the stream's serial number, not the requested one.
        triggerCallback(eConnected, eNoError, current->getKorvaneSerialNumber());
        result = current->streamingLoop();
        current->releaseResources();
        // The disconnected callback then names the device that was connected; if the connection
        // failed, it carries the requested serial and the connect error.
        serialNumber = current->getKorvaneSerialNumber();
    }
    triggerCallback(eDisconnected, static_cast<kvn_error_t>(result), serialNumber);
}

int SampleSourceHandler::connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings)
{
    Logger(eLogInfo, m_tag) << "Command: connectAudio(" << preset << ", "
                            << (settings.deviceName ? settings.deviceName : "") << ", "
                            << (settings.audioAPI ? settings.audioAPI : "") << ", sampleRate-" << settings.sampleRate
                            << ", bufferSize-" << settings.bufferSize << ", nbChannels-" << settings.nbStreamChannels
                            << ", latency-" << settings.suggestedOutputLatency << ")";
    // Beyond kMaxAudioBufferFrames a buffer is no haptic stream (seconds of
    // delay) and the output and the engine would allocate gigabytes for it.
    if (settings.bufferSize == 0 || settings.bufferSize > kMaxAudioBufferFrames || settings.nbStreamChannels == 0) {
        // Refused before beginConnection(), so the connection state is not touched.
        Logger(eLogErr, m_tag) << "Invalid audio settings.";
        return eInvalidParam;
    }
    // One decision under the lock: a device connection started from another
    // thread cannot slip in between the checks and the state change.
    if (const int refused = beginConnection(m_tag); refused != 0)
        return refused;
    m_audioDeviceName = settings.deviceName ? settings.deviceName : "";
    m_audioApiName = settings.audioAPI ? settings.audioAPI : "";
    kvn_audio_settings_t copy = settings;
    // The copy points into the handler's own strings and goes into the worker lambda by value.
    copy.deviceName = m_audioDeviceName.c_str();
    copy.audioAPI = m_audioApiName.c_str();
    startWorker([this, preset, copy] { audioStreamProcess(preset, copy); });
    return 0;
}

void SampleSourceHandler::audioStreamProcess(kvn_audio_preset_t preset, kvn_audio_settings_t settings)
{
    auto current = stream();
    if (!current || current->getStreamType() != IStream::eAudioStream) {
        current = std::make_shared<StreamAudio>(
            m_source, &m_lock, [this] { triggerCallback(eConnected, eNoError, kAudioSerialNumber); });
        setStream(current);
    }
    loadSerializedContext();
    // The stream was checked or created as an audio stream above, so the static cast holds.
    auto audio = std::static_pointer_cast<StreamAudio>(current);
    int result = audio->connectAudio(preset, settings);
    if (result >= 0) {
        result = audio->streamingLoop();
        audio->releaseResources();
    }
    triggerCallback(eDisconnected, static_cast<kvn_error_t>(result), kAudioSerialNumber);
}

int SampleSourceHandler::p_disconnectDevice()
{
    auto current = stream();
    // With no stream there is nothing to disconnect, and 0 is returned.
    return current ? current->disconnectDevice() : 0;
}

uint32_t SampleSourceHandler::p_getKorvaneSerialNumber()
{
    auto current = stream();
    return current ? current->getKorvaneSerialNumber() : 0xFFFFFFFF;
}

std::string SampleSourceHandler::p_getKorvaneVersion()
{
    auto current = stream();
    return current ? current->getKorvaneVersion() : "noDeviceConnected";
}

kvn_device_type_t SampleSourceHandler::p_getKorvaneType()
{
    auto current = stream();
    return current ? static_cast<kvn_device_type_t>(current->getKorvaneType()) : eDeviceTypeUnknown;
}
