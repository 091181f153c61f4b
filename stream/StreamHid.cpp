/*
 * Connects to a vest over one of several links and streams the core's rendered samples to it, one
 * stream-data message per data request the vest sends. connectDevice tries each selected link,
 * looks up the address that scanDevices published, and reads the vest's identity and actuator
 * count through fetchDeviceInfo. streamingLoop starts the stream and then polls the link,
 * answering each request with answerDataRequest, until the vest stops, a stop is asked for or
 * requests cease. The shared mutex guards the core, the scan results, the identity fields and the
 * stop flag. releaseResources clears the per-stream state between streams.
 */
#include "stream/StreamHid.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/DeviceType.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "stream/AbstractCore.h"

namespace {

constexpr const char* kTag = "StreamHid";
// A fast-forward renders at most this many samples per compute(), so that a
// large jump of the vest's clock cannot make the source allocate a huge buffer.
constexpr uint32_t kFastForwardChunk = 2000;

double secondsSince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

} // namespace

// An empty factory falls back to LinkScan::makeTransport. Bytes 0 to 2 of the message are fixed
// here once; answerDataRequest and updateEncoding rewrite bytes 3 to 9 and the payload for every
// request.
StreamHid::StreamHid(AbstractCore* core, std::mutex* mutex, TransportFactory factory)
    : IStream(core, mutex), m_factory(factory ? std::move(factory) : TransportFactory(&LinkScan::makeTransport))
{
    m_message[0] = toByte(MessageId::StreamData);
    m_message[1] = Framing::kSync0;
    m_message[2] = Framing::kSync1;
}

StreamHid::~StreamHid()
{
    {
        // The flag is raised under the shared mutex, which streamingLoop polls through
        // stopRequested, before the transport is destroyed.
        std::lock_guard lock(*m_mutex);
        m_stopRequested = true;
    }
    m_com.reset();
}

int StreamHid::scanDevices(kvn_output_t output)
{
    // The links are slow: collect without the lock, publish under it.
    auto found = LinkScan::collect(output, m_factory);
    // The count is taken before found is moved into the scan results.
    const auto count = static_cast<int>(found.size());
    std::lock_guard lock(*m_mutex);
    m_scan.publish(std::move(found));
    return count;
}

kvn_device_info_t* StreamHid::getFirstScannedDevice()
{
    std::lock_guard lock(*m_mutex);
    kvn_device_info_t* first = m_scan.first();
    if (first == nullptr)
        Logger(eLogWarn, kTag) << "Cannot get scanned devices: no Korvane device found.";
    return first;
}

int StreamHid::connectDevice(kvn_output_t output, unsigned int serialNumber)
{
    // The first selected link that both connects and answers the identity exchange wins. Any
    // failure resets m_com and moves on, so eDeviceNotReachable means no link succeeded.
    for (kvn_output_t link : LinkScan::kLinkOrder) {
        if (!LinkScan::selects(output, link))
            continue;
        m_com = m_factory(link);
        if (!m_com)
            continue;
        std::string address;
        {
            std::lock_guard lock(*m_mutex);
            // The scan results are read under the lock because scanDevices publishes them under
            // it.
            address = m_scan.addressOf(link, serialNumber);
        }
        if (m_com->connectDevice(serialNumber, address) == 0) {
            if (fetchDeviceInfo(serialNumber) == 0)
                return 0;
            Logger(eLogWarn, kTag) << "Device found but could not communicate properly with it.";
        }
        m_com.reset();
    }
    return eDeviceNotReachable;
}

int StreamHid::request(MessageId identifier)
{
    // m_com must already be set, as connectDevice and streamingLoop ensure.
    return m_com->exchange(identifier);
}

int StreamHid::fetchDeviceInfo(unsigned int serialNumber)
{
    // The serial number asked for is the vest's: the link checked it.
    VestIdentity identity{.serialNumber = serialNumber};
    // Each exchange identify asks for goes through request and counts as success only on 0. The
    // last argument says whether serial number 0 was asked for.
    const bool identified =
        m_com->identify([this](MessageId id) { return request(id) == 0; }, identity, serialNumber == 0);
    if (!identified)
        return eDeviceNotReachable;
    {
        std::lock_guard lock(*m_mutex);
        m_serialNumber = identity.serialNumber;
        m_version = identity.version;
        m_deviceType = identity.type;
    }

    if (request(MessageId::StreamStatus) != 0)
        return eDeviceNotReachable;
    const unsigned char* answer = m_com->receivedMessage();
    // Byte 4 of the status answer is the actuator count and byte 3 is a signed status. The count
    // is kept even when the status then fails the call.
    m_actuatorCount = answer[4];
    const auto status = static_cast<signed char>(answer[3]);
    if (status != 0)
        return IHidCom::processErrorCode(status);
    return 0;
}

int StreamHid::disconnectDevice()
{
    std::lock_guard lock(*m_mutex);
    // Only the flag is raised here; streamingLoop sees it after its current poll, sends the stop
    // and disconnects.
    m_stopRequested = true;
    return 0;
}

bool StreamHid::stopRequested()
{
    std::lock_guard lock(*m_mutex);
    return m_stopRequested;
}

void StreamHid::processMaxEncodingDurations()
{
    // Derived once per stream from the actuator count, before the first request uses it in
    // updateEncoding.
    m_maxEncodingDurations = SampleEncoder::maxEncodingDurations(m_actuatorCount);
}

void StreamHid::updateEncoding(uint32_t requestedDuration)
{
    Logger(eLogTrace, kTag) << "requested duration:         " << requestedDuration;
    const auto choice = SampleEncoder::choose(requestedDuration, m_maxEncodingDurations);
    if (choice.exceeded)
        Logger(eLogWarn, kTag) << "A request exceeded the encoding capacity: should not be happening";
    // With an actuator count that does not divide the payload, the limit's
    // sample count can be one more than the 4-bit rows hold: send what fits,
    // and say so in the sample count, rather than overflow the message.
    const uint32_t sampleCount =
        std::min(choice.sampleCount, SampleEncoder::sampleCapacity(choice.formatByte, m_actuatorCount));
    // The streamed time advances by what is actually sent after the cap, so fastForwardCompute
    // compares the vest's clock against samples really delivered.
    m_streamedTime += SampleEncoder::streamedDuration(sampleCount, choice.rate);

    std::lock_guard lock(*m_mutex);
    m_core->set_sample_rate(choice.rate);
    m_message[3] = choice.formatByte;
    m_core->set_buffer_size(sampleCount);
    // The core's buffer size is read back, not assumed, and that value is written into bytes 8 and
    // 9 as the sample count.
    const auto count = static_cast<uint16_t>(m_core->get_buffer_size());
    Framing::writeU16(&m_message[8], count);
    Logger(eLogTrace, kTag) << "Number samples per actuator payload: " << count;
}

void StreamHid::fillPayload()
{
    // The format byte at m_message[3] decides how the core's samples are packed into the payload
    // at kPayloadOffset.
    SampleEncoder::fillPayload(
        m_message[3], m_core->get_buffer_size(), m_core->get_channel_count(), m_actuatorCount,
        [this](unsigned channel, unsigned index) { return m_core->get_sample(channel, index); },
        m_message.data() + SampleEncoder::kPayloadOffset);
}

void StreamHid::fastForwardCompute()
{
    if (!m_core->dummy_compute_allowed())
        return;
    const uint32_t timestamp = Framing::readU32(m_message.data(), 4);
    // Unsigned subtraction: a timestamp of 5000 against 3000 streamed gives 2000, while 3000
    // against 5000 gives 2^32 − 2000, which the check below rejects.
    const uint32_t difference = timestamp - m_streamedTime; // modulo 2^32
    // A vest clock behind the streamed time wraps to a huge difference: never
    // render that.
    if (difference >= 0x80000000u)
        return;
    // A difference of 500 or less gives e ≤ 1 and nothing is rendered. A difference of 1200 gives
    // e = 2.4, which renders 2 samples and advances the streamed time by 1200.
    const float e = static_cast<float>(difference) / 500.0f;
    if (e <= 1.0f)
        return;
    uint32_t remaining = static_cast<uint32_t>(e);
    {
        std::lock_guard lock(*m_mutex);
        // The rate is set to 2000 only for these throwaway computes; updateEncoding sets the real
        // rate before the answering compute. A difference of 2,250,000 gives 4500 samples,
        // rendered as blocks of 2000, 2000 and 500.
        m_core->set_sample_rate(2000.0);
        while (remaining > 0) {
            const uint32_t block = std::min(remaining, kFastForwardChunk);
            m_core->set_buffer_size(block);
            m_core->compute();
            remaining -= block;
        }
    }
    m_streamedTime += static_cast<uint32_t>(500.0f * e);
    Logger(eLogTrace, kTag) << "FASTFORWARD:         " << e;
}

int StreamHid::answerDataRequest(std::chrono::steady_clock::time_point arrival)
{
    const unsigned char* request = m_com->receivedMessage();
    // Request bytes 3 to 6 are echoed into message bytes 4 to 7, and request bytes 7 to 10 hold
    // the requested duration.
    std::memcpy(&m_message[4], request + 3, 4);
    Logger(eLogTrace, kTag) << "timestamp:                  " << Framing::readU32(m_message.data(), 4);
    // The fast-forward must run before updateEncoding, because it compares the echoed timestamp
    // with the streamed time before this answer is added to it.
    fastForwardCompute();
    updateEncoding(Framing::readU32(request, 7));
    {
        std::lock_guard lock(*m_mutex);
        // Rendering and packing share one lock, so the buffer cannot change between them.
        m_core->compute();
        fillPayload();
    }
    // The CRC covers the finished message, so it must be computed after the payload is filled.
    Framing::storeCrc(m_message.data(), m_message.size());
    const int sent = m_com->sendMessage(m_message.data(), static_cast<int>(m_message.size()));
    if (sent == 0)
        Logger(eLogTrace, kTag) << "time to answer request:     " << secondsSince(arrival);
    return sent;
}

int StreamHid::streamingLoop()
{
    if (!m_com)
        return eNoDeviceConnected;
    processMaxEncodingDurations();
    std::this_thread::sleep_for(kStartDelay);

    const int started = request(MessageId::StreamStart);
    Logger(eLogTrace, kTag) << "Stream will now start: ";
    if (started != 0) {
        Logger(eLogErr, kTag) << "Could not start stream: " << Error::toString(started);
        return started;
    }

    // The time-out counts from the stream's start until the first request arrives.
    auto lastRequest = std::chrono::steady_clock::now();
    bool vestStopped = false;
    bool timedOut = false;
    for (;;) {
        const int length = m_com->readMessage();
        if (length > 0) {
            const unsigned char identifier = m_com->receivedMessage()[0];
            if (is(identifier, MessageId::DataRequest)) {
                const auto now = std::chrono::steady_clock::now();
                Logger(eLogTrace, kTag) << "";
                Logger(eLogTrace, kTag) << " ##### Data requested";
                Logger(eLogTrace, kTag) << "time since last request:    " << secondsSince(lastRequest);
                lastRequest = now;
                if (const int sent = answerDataRequest(now); sent != 0) {
                    Logger(eLogErr, kTag) << "Could not send data to stream: " << Error::toString(sent);
                    return sent;
                }
            } else if (is(identifier, MessageId::StreamStop)) {
                auto answer = Framing::frame(MessageId::StreamStopAnswer, {0x00});
                // A failed stop answer is only logged; the loop still ends and the stop is still
                // sent.
                if (const int sent = m_com->sendMessage(answer.data(), static_cast<int>(answer.size())); sent != 0)
                    Logger(eLogErr, kTag) << "Could not send data to stream: " << Error::toString(sent);
                vestStopped = true;
            } else {
                Logger(eLogErr, kTag) << "Unknown command received from Korvane.";
            }
        } else if (m_com->isConnected()) {
            // A connected link is waited on for at most kPollBound, so the time-out and stop
            // checks below run at least that often.
            m_com->waitForMessage(kPollBound);
        } else {
            // The link is lost: reads return at once until the time-out ends the stream.
            std::this_thread::sleep_for(kPollBound);
        }

        // Four seconds without a data request end the stream, even while other messages keep
        // arriving.
        if (std::chrono::steady_clock::now() - lastRequest >= kRequestTimeout) {
            Logger(eLogErr, kTag) << "Stream timeout: now exiting ";
            timedOut = true;
            break;
        }
        if (vestStopped || stopRequested())
            break;
    }

    // Every exit from the loop sends StreamStop, whether the vest stopped, a stop was asked for or
    // the wait timed out.
    const int stopped = request(MessageId::StreamStop);
    // Only a time-out whose stop also fails to reach the vest abandons the link; every other path
    // disconnects normally.
    if (timedOut && stopped == eDeviceNotReachable) {
        // Silent for 4 s and no answer to the stop either: the vest is gone
        // (switched off, out of range). Waiting for its release answer as
        // well would only hold the disconnected callback back.
        m_com->abandon();
        Logger(eLogErr, kTag) << "Disconnection issue detected: the vest does not answer";
        return eDeviceNotReachable;
    }
    const int disconnected = m_com->disconnectDevice();
    if (disconnected != 0) {
        Logger(eLogErr, kTag) << "Disconnection issue detected: " << Error::toString(disconnected);
        return eDeviceNotReachable;
    }
    return 0;
}

unsigned int StreamHid::getKorvaneSerialNumber()
{
    std::lock_guard lock(*m_mutex);
    return m_serialNumber;
}

std::string StreamHid::getKorvaneVersion()
{
    std::lock_guard lock(*m_mutex);
    return m_version;
}

int StreamHid::getKorvaneType()
{
    std::lock_guard lock(*m_mutex);
    return DeviceType::getTypeFromValue(static_cast<uint32_t>(m_deviceType));
}

void StreamHid::releaseResources()
{
    // The actuator count drops to 0 until the next fetchDeviceInfo reads it. Only the stop flag,
    // which other threads read, is cleared under the lock.
    m_streamedTime = 0;
    m_actuatorCount = 0;
    std::lock_guard lock(*m_mutex);
    m_stopRequested = false;
}
