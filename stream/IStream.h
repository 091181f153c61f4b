#pragma once

#include <mutex>
#include <string>

#include <KorvaneSDK.h>

class AbstractCore;

// Where rendered samples go: the vest (StreamHid) or a sound card. A stream
// pulls samples from its handler's source and shares the handler's lock,
// which guards the device information, the scan results, the stop request
// and every compute() of the source.
class IStream {
public:
    enum StreamType : int { eAudioStream = 0, eDeviceStream = 1 };

    IStream(AbstractCore* core, std::mutex* mutex) : m_core(core), m_mutex(mutex) {}
    virtual ~IStream() = default;

    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;

    virtual int getStreamType() const = 0;
    // The number of vests found, or a negative kvn_error_t.
    virtual int scanDevices(kvn_output_t output) = 0;
    virtual kvn_device_info_t* getFirstScannedDevice() = 0;
    virtual int connectDevice(kvn_output_t output, unsigned int serialNumber) = 0;
    // Asks the running loop to stop; it notices within one poll.
    virtual int disconnectDevice() = 0;
    // Runs the stream until it ends; its result goes to the disconnection callback.
    virtual int streamingLoop() = 0;
    virtual unsigned int getKorvaneSerialNumber() = 0;
    virtual std::string getKorvaneVersion() = 0;
    virtual int getKorvaneType() = 0;
    virtual void releaseResources() = 0;

protected:
    bool m_streamOpen = false;
    AbstractCore* m_core;
    std::mutex* m_mutex;
};
