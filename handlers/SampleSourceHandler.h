#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "handlers/IHandler.h"

class AbstractCore;
class IStream;

// What the back-ends that stream a sample source share: the current stream
// (the vest's, or a sound card's), and the worker routines that scan,
// connect a device or an audio output, stream and disconnect. A back-end
// owns the source, hands it over with attachSource() in its constructor and
// calls shutdown() first in its destructor, while the source still exists.
class SampleSourceHandler : public IHandler {
public:
    // The largest audio buffer accepted, frames (1.4 s at 48 kHz).
    static constexpr uint32_t kMaxAudioBufferFrames = 65536;

    kvn_device_info_t* getFirstScannedDevice() override;

    // Opens an audio output on the worker thread; the outcome arrives
    // through the connection callback. 0, or -2 for a zero or too large
    // buffer size or a zero channel count, or the refusals of a device
    // connection.
    int connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings);

protected:
    // tag: the back-end's log tag, a string literal.
    SampleSourceHandler(SerializedContext* context, const char* tag);

    // The source every stream pulls from; creates the first device stream.
    void attachSource(AbstractCore* source);
    // For destructors: stops the stream, joins the worker, releases the stream.
    void shutdown();

    // Called on the worker thread once a device has connected, before the
    // application hears of it.
    virtual void onDeviceConnected() {}

    int p_connectDevice(kvn_output_t output, uint32_t serialNumber) override;
    int p_scanDevices(kvn_output_t output) override;
    int p_disconnectDevice() override;
    uint32_t p_getKorvaneSerialNumber() override;
    std::string p_getKorvaneVersion() override;
    kvn_device_type_t p_getKorvaneType() override;

private:
    void scanningProcess(kvn_output_t output);
    void streamingProcess(uint32_t serialNumber);
    void audioStreamProcess(kvn_audio_preset_t preset, kvn_audio_settings_t settings);
    // The current stream if it is a device stream, else a new one.
    std::shared_ptr<IStream> deviceStream();

    std::shared_ptr<IStream> stream();
    void setStream(std::shared_ptr<IStream> stream);

    const char* m_tag;
    AbstractCore* m_source = nullptr;
    // The current stream, shared with the worker routine; replaced only at
    // the start of a routine. Its own lock: the handler lock is taken inside
    // the stream's operations.
    std::mutex m_streamSlot;
    std::shared_ptr<IStream> m_stream;
    kvn_output_t m_output = eAutodetect;
    // The audio worker opens the output after the caller's strings are gone.
    std::string m_audioDeviceName;
    std::string m_audioApiName;
};
