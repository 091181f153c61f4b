#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/SampleEncoder.h"
#include "stream/IStream.h"
#include "transport/IHidCom.h"
#include "transport/LinkScan.h"

// Streams rendered samples to a vest at the vest's pace: the vest asks for a
// duration of signal, the stream renders exactly that much and answers with
// one stream-data message in the finest encoding that fits 1000 bytes.
class StreamHid : public IStream {
public:
    using TransportFactory = LinkScan::TransportFactory;

    static constexpr std::chrono::milliseconds kStartDelay{500};
    static constexpr std::chrono::milliseconds kRequestTimeout{4000};
    // How long the loop waits on the link before polling again.
    static constexpr std::chrono::milliseconds kPollBound{2};

    StreamHid(AbstractCore* core, std::mutex* mutex, TransportFactory factory = {});
    ~StreamHid() override;

    int getStreamType() const override { return eDeviceStream; }
    int scanDevices(kvn_output_t output) override;
    kvn_device_info_t* getFirstScannedDevice() override;
    int connectDevice(kvn_output_t output, unsigned int serialNumber) override;
    int disconnectDevice() override;
    int streamingLoop() override;
    unsigned int getKorvaneSerialNumber() override;
    std::string getKorvaneVersion() override;
    int getKorvaneType() override;
    void releaseResources() override;

    unsigned int actuatorCount() const { return m_actuatorCount; }

private:
    int fetchDeviceInfo(unsigned int serialNumber);
    // One exchange with the connected vest: 0 or a negative code.
    int request(MessageId identifier);
    void processMaxEncodingDurations();
    void updateEncoding(uint32_t requestedDuration);
    void fillPayload();
    void fastForwardCompute();
    // Answers one data request; the send's result (0 or a negative code).
    int answerDataRequest(std::chrono::steady_clock::time_point arrival);
    bool stopRequested();

    TransportFactory m_factory;
    std::array<uint32_t, 5> m_maxEncodingDurations{};
    unsigned int m_serialNumber = 0xFFFFFFFF;
    std::string m_version = "noDeviceConnected";
    int m_deviceType = -1;
    LinkScan m_scan;
    std::unique_ptr<IHidCom> m_com;
    std::array<unsigned char, SampleEncoder::kMessageSize> m_message{};
    bool m_stopRequested = false;
    unsigned int m_actuatorCount = 20;
    uint32_t m_streamedTime = 0;
};
