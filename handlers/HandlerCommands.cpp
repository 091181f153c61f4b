/*
 * Drives a Korvane vest over a transport link with two threads. A worker runs a scan, or a
 * connection followed by the sequencing loop, while a listening thread reads answers and slot
 * status reports. Public calls only queue plays, stops and global requests under m_lock and wake
 * the loop; the loop alone sends commands, one transaction at a time, waiting on m_answered for
 * each answer. Slot state is kept twice under m_answerMutex, as the handler believes it and as the
 * board last reported it, and is reconciled every step.
 */
#include "handlers/HandlerCommands.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "core/DeviceType.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "handlers/SerializedContext.h"
#include "legacy/LittleEndian.h"
#include "protocol/Framing.h"

namespace {

constexpr const char* kTag = "Sequencer";
// The serial number shown while no device is identified; a failed connection's callback also
// carries it.
constexpr uint32_t kNoSerialNumber = 0xFFFFFFFF;
// All bits set: every slot muted, the mute mask's state when nothing plays.
constexpr uint32_t kAllMuted = 0xFFFFFFFF;
// Slots 10 to 19 are not the vest's to play: always muted.
constexpr uint32_t kBeyondVestSlots = 0xFFFFFC00;
constexpr int kStatusSlots = 20;
// Play answers: what byte 3 holds when no slot is given.
constexpr uint8_t kNoFreeSlot = 255;
// Stored by processMessage when an error report refuses a play's parameters.
constexpr uint8_t kInvalidParameters = 254;
// A due time computed in single precision may fall a hair early: waking a
// little later keeps the loop from turning on nothing.
constexpr std::chrono::microseconds kDueMargin{200};

// Prints a value in hex, then restores the stream's flags so later numbers in the same log line
// are decimal again.
struct Hex {
    unsigned value;
};

std::ostream& operator<<(std::ostream& out, Hex hex)
{
    const auto flags = out.flags();
    out << std::hex << hex.value;
    out.flags(flags);
    return out;
}

// Rebuilds a steady_clock time point from the raw tick count kept in m_connectionStart and
// m_lastTransaction.
std::chrono::steady_clock::time_point fromRep(std::chrono::steady_clock::time_point::rep rep)
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(rep));
}

} // namespace

// An empty factory or clock falls back to LinkScan::makeTransport and the steady clock.
HandlerCommands::HandlerCommands(SerializedContext* context, TransportFactory factory, Sequence::Clock clock)
    : IHandler(context),
      m_factory(factory ? std::move(factory) : TransportFactory(&LinkScan::makeTransport)),
      m_clock(clock ? std::move(clock) : Sequence::Clock([] { return std::chrono::steady_clock::now(); }))
{
    // New pattern ids continue after the largest id in the context; with no context, -1 + 1 makes
    // the first one 0.
    m_nextPatternId = (m_context ? m_context->getMaxPatternID() : -1) + 1;
}

// Flags the loop to end and wakes both of its waits, the idle wait and a transaction's answer
// wait, before the worker is shut down.
HandlerCommands::~HandlerCommands()
{
    m_disconnectRequested = true;
    wake();
    wakeTransaction();
    shutdownWorker();
}

// --- scanning and connecting ------------------------------------------------

kvn_device_info_t* HandlerCommands::getFirstScannedDevice()
{
    // Refused while scanStatus() is non-zero; the list is filled only when a scan's worker
    // publishes it.
    if (scanStatus() != 0) {
        Logger(eLogWarn, kTag) << "Cannot get scanned devices: scanning ongoing.";
        return nullptr;
    }
    std::lock_guard lock(m_lock);
    kvn_device_info_t* first = m_scan.first();
    if (first == nullptr)
        Logger(eLogWarn, kTag) << "Cannot get scanned devices: no Korvane device found.";
    return first;
}

int HandlerCommands::p_scanDevices(kvn_output_t output)
{
    {
        std::lock_guard lock(m_lock);
        // Cleared at once, so a scan in progress never shows the previous results.
        m_scan.clear();
    }
    startWorker([this, output] { scanningProcess(output); });
    return 0;
}

void HandlerCommands::scanningProcess(kvn_output_t output)
{
    auto found = LinkScan::collect(output, m_factory);
    const std::size_t count = found.size();
    {
        std::lock_guard lock(m_lock);
        m_scan.publish(std::move(found));
    }
    endScanning(count);
    Logger(eLogInfo, kTag) << "Scanning routine terminated.";
}

int HandlerCommands::p_connectDevice(kvn_output_t output, uint32_t serialNumber)
{
    {
        std::lock_guard lock(m_lock);
        // The output goes through a member under the lock; the serial number travels by value in
        // the worker's closure.
        m_requestedOutput = output;
    }
    startWorker([this, serialNumber] { connectionProcess(serialNumber); });
    return 0;
}

void HandlerCommands::connectionProcess(uint32_t serialNumber)
{
    kvn_output_t output;
    {
        std::lock_guard lock(m_lock);
        output = m_requestedOutput;
    }
    // Tries every link that the requested output selects, in LinkScan's order; the first that
    // connects is kept and the rest are never tried.
    for (kvn_output_t link : LinkScan::kLinkOrder) {
        if (!LinkScan::selects(output, link))
            continue;
        auto transport = m_factory(link);
        if (!transport)
            continue;
        std::string address;
        {
            std::lock_guard lock(m_lock);
            address = m_scan.addressOf(link, serialNumber);
        }
        if (transport->connectDevice(serialNumber, address) != 0)
            continue;
        m_com = std::move(transport);
        {
            std::lock_guard lock(m_lock);
            m_outputType = link;
            m_hasTransport = true;
        }
        // Only USB and Bluetooth links pause for kSettleDelay before the first request.
        if (link == eUsb || link == eBluetooth)
            std::this_thread::sleep_for(kSettleDelay);
        // m_connectionStart times the log messages; m_lastTransaction starts the status period.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_connectionStart = now;
        m_lastTransaction = now;
        // The loop holds this worker thread until the link ends, then runs the disconnection and
        // its callback itself.
        sequencingLoop();
        return;
    }
    // No link connected: the callback reports eDeviceNotReachable with no serial number.
    setConnectionState(eDisconnected);
    endConnection(eDeviceNotReachable, kNoSerialNumber, "Connection routine");
}

void HandlerCommands::endConnection(kvn_error_t error, uint32_t serialNumber, const char* routine)
{
    if (triggerCallback(eDisconnected, error, serialNumber))
        Logger(eLogInfo, kTag) << routine << " terminated: connectionCallback called.";
    else
        Logger(eLogInfo, kTag) << routine << " terminated: no connectionCallback set.";
}

// With no transport, the state is forced to disconnected and an error is returned. Otherwise this
// only flags and wakes the loop; the link is closed and the callback fired at the end of
// sequencingLoop.
int HandlerCommands::p_disconnectDevice()
{
    bool hasTransport;
    {
        std::lock_guard lock(m_lock);
        hasTransport = m_hasTransport;
    }
    if (!hasTransport) {
        setConnectionState(eDisconnected);
        Logger(eLogWarn, kTag) << "Unable to disconnect: " << Error::toString(eNoDeviceConnected);
        return eNoDeviceConnected;
    }
    m_disconnectRequested = true;
    setConnectionState(eDisconnecting);
    wake();
    wakeTransaction();
    return 0;
}

uint32_t HandlerCommands::p_getKorvaneSerialNumber()
{
    std::lock_guard lock(m_lock);
    return m_serialNumber;
}

std::string HandlerCommands::p_getKorvaneVersion()
{
    std::lock_guard lock(m_lock);
    return m_version;
}

kvn_device_type_t HandlerCommands::p_getKorvaneType()
{
    std::lock_guard lock(m_lock);
    return DeviceType::getTypeFromValue(static_cast<uint32_t>(m_deviceType));
}

// --- the two loops ------------------------------------------------------------

void HandlerCommands::sequencingLoop()
{
    // The listener starts first, because the identification answers below arrive only through it.
    m_listeningThread = std::thread([this] { listeningLoop(); });

    // Serial number, version and type are requested in turn; the first failure skips the rest.
    const bool identified = sendRequest(MessageId::SerialNumber) == 0 && sendRequest(MessageId::Version) == 0 &&
                            sendRequest(MessageId::DeviceType) == 0;
    if (!identified) {
        // Both flags are set before the join, so the listener and any sender stop waiting.
        m_disconnectRequested = true;
        m_stopListening = true;
        m_listeningThread.join();
        if (m_com->disconnectDevice() != 0)
            Logger(eLogWarn, kTag) << "Unwanted disconnection detected during connection process: "
                                   << Error::toString(eDeviceNotReachable);
        // Read before releaseResources resets it, so the callback carries whatever serial had been
        // stored.
        const uint32_t serialNumber = p_getKorvaneSerialNumber();
        releaseResources();
        setConnectionState(eDisconnected);
        endConnection(eConnectionFailed, serialNumber, "Connection routine");
        return;
    }

    // Patterns from the context are reloaded once the device is identified, before the connected
    // callback.
    loadSerializedContext();
    uint32_t serialNumber;
    std::string version;
    {
        std::lock_guard lock(m_lock);
        serialNumber = m_serialNumber;
        version = m_version;
    }
    triggerCallback(eConnected, eNoError, serialNumber);
    Logger(eLogInfo, kTag) << "SDK Version: " << getSDKVersion();
    Logger(eLogInfo, kTag) << "Serial Number: " << serialNumber;
    Logger(eLogInfo, kTag) << "Korvane Version: " << version;
    Logger(eLogInfo, kTag) << "Korvane Type: " << p_getKorvaneType();
    Logger(eLogTrace, kTag) << "Start sequencing loop.";

    // Each pass runs one step, then sleeps until the earliest due time or a wake; a disconnect
    // raised during the step skips the sleep.
    while (!m_disconnectRequested) {
        sequencingStep();
        if (!m_disconnectRequested)
            waitForWork(nextDueTime());
    }

    Logger(eLogTrace, kTag) << "Disconnection initiated: start releasing resources.";
    // Runs while the listener still reads, since the stop waits for its answer through it.
    stopVestBeforeLeaving();
    m_stopListening = true;
    m_listeningThread.join();
    // A link failure sets m_disconnectError to eDeviceNotReachable; a failing close overrides
    // whatever it holds.
    int result = m_disconnectError;
    if (m_com->disconnectDevice() != 0) {
        Logger(eLogWarn, kTag) << "Unwanted disconnection detected: " << Error::toString(eDeviceNotReachable);
        result = eDeviceNotReachable;
    }
    {
        std::lock_guard lock(m_lock);
        serialNumber = m_serialNumber;
    }
    releaseResources();
    setConnectionState(eDisconnected);
    endConnection(static_cast<kvn_error_t>(result), serialNumber, "Disconnection routine");
}

// Resets the device identity, every queue and request, the slot masks and the transport, so the
// next connection starts from nothing.
void HandlerCommands::releaseResources()
{
    std::vector<SequencePtr> dropped;
    {
        std::lock_guard lock(m_lock);
        m_serialNumber = kNoSerialNumber;
        m_version = "noDeviceConnected";
        m_deviceType = -1;
        m_stopQueue.clear();
        // Destroyed outside the lock.
        dropped.assign(m_playQueue.begin(), m_playQueue.end());
        m_playQueue.clear();
        for (auto& [id, sequence] : m_effects)
            dropped.push_back(sequence);
        m_effects.clear();
        m_stopAllRequested = m_pauseRequested = m_resumeRequested = false;
        m_hasTransport = false;
        m_wakePending = false;
    }
    // m_playing and m_slotOwners are used without a lock everywhere in this file.
    m_playing.clear();
    m_slotOwners.clear();
    m_paused = false;
    {
        std::lock_guard lock(m_answerMutex);
        m_reservedMask = 0;
        m_muteMask = kAllMuted;
        m_boardReservedMask = 0;
        m_boardMutedMask = 0;
        m_waitingForAnswer = false;
        m_expectedAnswer = 255;
        m_lastAnswerValue = 255;
    }
    m_com.reset();
    m_noSlotUntil = {};
    m_disconnectError = 0;
    m_stopListening = false;
    m_disconnectRequested = false;
}

// Sends StopAll directly rather than through sendMessage, which refuses while the state is
// disconnecting: one send, at most one kAnswerTimeout of waiting, no retry. It is skipped after a
// link failure, or when nothing plays and the board reports nothing reserved.
void HandlerCommands::stopVestBeforeLeaving()
{
    if (m_disconnectError != 0 || !m_com->isConnected())
        return;
    if (m_playing.empty() && slotMasks().boardReserved == 0)
        return;
    Logger(eLogTrace, kTag) << "Stopping every slot before disconnecting.";
    auto message = Framing::request(MessageId::StopAll);
    {
        std::lock_guard lock(m_answerMutex);
        m_waitingForAnswer = true;
        m_expectedAnswer = toByte(answerTo(MessageId::StopAll));
    }
    if (writeToLink(message.data(), static_cast<int>(message.size()))) {
        std::unique_lock lock(m_answerMutex);
        m_answered.wait_for(lock, kAnswerTimeout, [this] { return !m_waitingForAnswer || m_stopListening; });
    }
    // The wait flag is cleared whatever happened, so a late answer finds no transaction.
    std::lock_guard lock(m_answerMutex);
    m_waitingForAnswer = false;
}

void HandlerCommands::wakeTransaction()
{
    // Taken and released so that a sender between its check and its wait
    // cannot miss the notification.
    {
        std::lock_guard lock(m_answerMutex);
    }
    m_answered.notify_all();
}

// Records the cause for the final callback, then asks the loop to end and wakes it.
void HandlerCommands::disconnectOnFailure()
{
    m_disconnectError = eDeviceNotReachable;
    m_disconnectRequested = true;
    setConnectionState(eDisconnecting);
    wake();
}

// Runs on its own thread until m_stopListening is set. A length of 0 means nothing has arrived
// yet, so it waits up to kListenBound; an invalid message is dropped.
void HandlerCommands::listeningLoop()
{
    while (!m_stopListening) {
        const int length = m_com->readMessage();
        if (length == 0) {
            m_com->waitForMessage(kListenBound);
            continue;
        }
        if (length == eInvalidMessage)
            continue;
        if (length < 0) {
            // eNoDeviceConnected or eDeviceNotReachable: the link is gone.
            m_stopListening = true;
            // The link is gone: the loop is told to disconnect, and any sender blocked on an
            // answer is woken.
            disconnectOnFailure();
            wakeTransaction();
            return;
        }
        processMessage(m_com->receivedMessage());
    }
}

void HandlerCommands::processMessage(const unsigned char* message)
{
    // Byte 0 is the message id. While a transaction waits, only its expected answer counts as an
    // answer; anything else must be a status report or an error report, or it is logged as
    // unexpected.
    const uint8_t identifier = message[0];
    Logger(eLogTrace, kTag) << "Message received: " << Hex{identifier} << " - Time: " << secondsSinceConnection();
    std::unique_lock answer(m_answerMutex);
    if (!m_waitingForAnswer || identifier != m_expectedAnswer) {
        if (is(identifier, MessageId::SlotStatusReport)) {
            answer.unlock();
            // Unlocked first, because decodeSlotStatus takes m_answerMutex itself.
            decodeSlotStatus(message + 3);
        } else if (is(identifier, MessageId::ErrorReport)) {
            // Byte 3 holds the error code as a signed byte.
            const auto code = static_cast<int8_t>(message[3]);
            Logger(eLogErr, kTag) << "Korvane was not able to process the last command. "
                                  << Framing::deviceErrorText(code);
            // Invalid parameters end a play's wait with the refusal; for any
            // other error the sender tries again.
            if (code == static_cast<int8_t>(DeviceError::InvalidParameters) && m_waitingForAnswer &&
                m_expectedAnswer == toByte(answerTo(MessageId::PlaySlot))) {
                m_lastAnswerValue = kInvalidParameters;
                m_waitingForAnswer = false;
                answer.unlock();
                m_answered.notify_all();
            }
        } else {
            Logger(eLogErr, kTag) << "Unexpected message from remote device:" << Hex{identifier};
        }
        return;
    }

    // Play and stop answers carry a result byte at 3 and the slot status after it. Answers from
    // ResumeAll's to SlotStatus's carry the status at 3.
    const bool playOrStop = identifier == toByte(answerTo(MessageId::PlaySlot)) ||
                            identifier == toByte(answerTo(MessageId::StopSlot));
    const unsigned char* status = nullptr;
    if (playOrStop) {
        m_lastAnswerValue = message[3];
        status = message + 4;
    } else if (identifier >= toByte(answerTo(MessageId::ResumeAll)) &&
               identifier <= toByte(answerTo(MessageId::SlotStatus))) {
        status = message + 3;
    } else if (identifier < toByte(answerTo(MessageId::PlaySlot)) || identifier > toByte(answerTo(MessageId::Ping))) {
        Logger(eLogErr, kTag) << "Answer to command '" << static_cast<char>(m_expectedAnswer)
                              << "' is not handled. Please report.";
    }
    answer.unlock();

    if (status != nullptr) {
        decodeSlotStatus(status);
    } else if (is(identifier, answerTo(MessageId::SerialNumber))) {
        std::lock_guard lock(m_lock);
        m_serialNumber = Framing::readU32(message, 3);
    } else if (is(identifier, answerTo(MessageId::Version))) {
        std::lock_guard lock(m_lock);
        m_version = Framing::versionText(message);
    } else if (is(identifier, answerTo(MessageId::DeviceType))) {
        std::lock_guard lock(m_lock);
        m_deviceType = static_cast<int>(Framing::readU32(message, 3));
    }

    // The wait ends only after the answer's data is stored, so the sender never reads it half
    // written.
    answer.lock();
    m_waitingForAnswer = false;
    answer.unlock();
    m_answered.notify_all();
}

void HandlerCommands::decodeSlotStatus(const unsigned char* status)
{
    // Five bytes read little-endian give 40 bits, two per slot: bit 2s marks slot s reserved and
    // bit 2s+1 marks it muted. Example: a first byte of 0x06 sets bit 1 (slot 0 muted) and bit 2
    // (slot 1 reserved).
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i)
        bits |= static_cast<uint64_t>(status[i]) << (8 * i);
    uint32_t reserved = 0, muted = 0;
    for (int slot = 0; slot < kStatusSlots; ++slot) {
        if (bits & (uint64_t{1} << (2 * slot)))
            reserved |= 1u << slot;
        if (bits & (uint64_t{1} << (2 * slot + 1)))
            muted |= 1u << slot;
    }
    muted |= kBeyondVestSlots;
    bool changed;
    {
        std::lock_guard lock(m_answerMutex);
        // Compared with the last report, so only a change wakes the loop; repeated identical
        // reports cause no extra step.
        changed = reserved != m_boardReservedMask || muted != m_boardMutedMask;
        m_boardReservedMask = reserved;
        m_boardMutedMask = muted;
    }
    Logger(eLogTrace, kTag) << "   Board reserved " << Hex{reserved};
    Logger(eLogTrace, kTag) << "   Board muted " << Hex{muted};
    if (changed)
        wake();
}

HandlerCommands::SlotMasks HandlerCommands::slotMasks()
{
    // All four masks are read under one lock, so they form one consistent picture.
    std::lock_guard lock(m_answerMutex);
    return {m_reservedMask, m_boardReservedMask, m_muteMask, m_boardMutedMask};
}

// --- transactions -------------------------------------------------------------

double HandlerCommands::secondsSinceConnection() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - fromRep(m_connectionStart)).count();
}

bool HandlerCommands::writeToLink(unsigned char* message, int length)
{
    Logger(eLogTrace, kTag) << "Send command " << Hex{message[0]} << " - Time: " << secondsSinceConnection();
    return m_com->sendMessage(message, length) == 0;
}

int HandlerCommands::sendFailed()
{
    Logger(eLogErr, kTag) << "Could not send command to Korvane. Initiate disconnection.";
    disconnectOnFailure();
    return eDeviceNotReachable;
}

// Marks the expected answer, sends, and waits up to kAnswerTimeout after each send, sending
// kMaxSends times in all. Returns 0 on an answer, and eNoDeviceConnected when not connected or
// when a disconnect began before the retries ran out. Otherwise it starts a disconnection and
// returns eDeviceNotReachable.
int HandlerCommands::sendMessage(unsigned char* message, int length)
{
    const kvn_connection_state_t state = connectionStatus();
    if (state == eDisconnected || state == eDisconnecting || !m_com)
        return eNoDeviceConnected;
    {
        std::lock_guard lock(m_answerMutex);
        m_waitingForAnswer = true;
        // The expected answer is the command id with kAnswerFlag set; processMessage compares
        // incoming ids with it.
        m_expectedAnswer = static_cast<uint8_t>(message[0] | kAnswerFlag);
    }
    const auto firstSend = std::chrono::steady_clock::now();
    if (!writeToLink(message, length))
        return sendFailed();

    auto lastSend = firstSend;
    int timeouts = 0;
    bool answered = false;
    std::unique_lock lock(m_answerMutex);
    for (;;) {
        // The wait also ends for a disconnect, so answered is true only when an answer actually
        // cleared the wait flag.
        answered = m_answered.wait_until(lock, lastSend + kAnswerTimeout, [this] {
            return !m_waitingForAnswer || m_disconnectRequested || m_stopListening;
        }) && !m_waitingForAnswer;
        if (answered || m_disconnectRequested || m_stopListening)
            break;
        if (++timeouts >= kMaxSends)
            break;
        lock.unlock();
        Logger(eLogDebug, kTag) << "No answer from Korvane, retry sending command.";
        lastSend = std::chrono::steady_clock::now();
        if (!writeToLink(message, length)) {
            // A failed resend clears the wait flag here, since no answer can come now.
            std::lock_guard relock(m_answerMutex);
            m_waitingForAnswer = false;
            return sendFailed();
        }
        lock.lock();
    }
    // Cleared on a timeout, so an answer that arrives late is treated as unexpected.
    if (!answered)
        m_waitingForAnswer = false;
    lock.unlock();

    Logger(eLogTrace, kTag) << "#################### Transaction time: "
                            << std::chrono::duration<double>(std::chrono::steady_clock::now() - firstSend).count();
    if (answered) {
        // Every answered transaction restarts the status period used by sequencingStep and
        // nextDueTime.
        m_lastTransaction = std::chrono::steady_clock::now().time_since_epoch().count();
        return 0;
    }
    if ((m_disconnectRequested || m_stopListening) && timeouts < kMaxSends)
        return eNoDeviceConnected; // disconnecting meanwhile: no answer will be read
    Logger(eLogErr, kTag) << "Korvane is not answering, initiate disconnection.";
    disconnectOnFailure();
    return eDeviceNotReachable;
}

int HandlerCommands::sendRequest(MessageId request)
{
    auto message = Framing::request(request);
    return sendMessage(message.data(), static_cast<int>(message.size()));
}

// Adds the checksum to a track's play command and turns the answer byte into a result. kNoFreeSlot
// gives eNoSlotAvailable, kInvalidParameters gives eInvalidParam, and any other byte is returned
// unchanged.
int HandlerCommands::playCommand(unsigned char* data)
{
    Framing::storeCrc(data, Track::kCommandSize);
    if (const int sent = sendMessage(data, static_cast<int>(Track::kCommandSize)); sent != 0)
        return sent;
    uint8_t result;
    {
        std::lock_guard lock(m_answerMutex);
        result = m_lastAnswerValue;
    }
    if (result == kNoFreeSlot) {
        // nextDueTime does not wake for sample events before this instant, so a refused play is
        // not asked again at once.
        m_noSlotUntil = std::chrono::steady_clock::now() + kNoSlotRetry;
        return eNoSlotAvailable;
    }
    if (result == kInvalidParameters)
        return eInvalidParam;
    return result;
}

int HandlerCommands::stopCommand(int slot, float fadeTime)
{
    Logger(eLogTrace, kTag) << "Stop command requested on slot " << slot;
    // The id, two sync bytes and the slot come first, then the fade time as a little-endian float
    // from byte 4; storeCrc fills in the checksum.
    std::array<unsigned char, 10> message{toByte(MessageId::StopSlot), Framing::kSync0, Framing::kSync1,
                                          static_cast<unsigned char>(slot)};
    LittleEndian::putFloat(message.data() + 4, fadeTime);
    Framing::storeCrc(message.data(), message.size());
    return sendMessage(message.data(), static_cast<int>(message.size()));
}

int HandlerCommands::sendPlayingsSlotsUpdate(uint32_t mask)
{
    Logger(eLogTrace, kTag) << "Set mute status " << Hex{mask};
    // Only the low 24 bits are sent, as three little-endian bytes from byte 3; a set bit mutes
    // that slot.
    std::array<unsigned char, 8> message{toByte(MessageId::MuteSlots),
                                         Framing::kSync0,
                                         Framing::kSync1,
                                         static_cast<unsigned char>(mask & 0xFF),
                                         static_cast<unsigned char>((mask >> 8) & 0xFF),
                                         static_cast<unsigned char>((mask >> 16) & 0xFF)};
    Framing::storeCrc(message.data(), message.size());
    return sendMessage(message.data(), static_cast<int>(message.size()));
}

// Marks the slot as reserved for effectId and sets its mute bit. A slot still owned is taken from
// its owner, which is told through slotFreed. An unknown effect id still marks the slot reserved
// but leaves it without an owner.
void HandlerCommands::registerSlot(int slot, bool muted, int effectId)
{
    if (slot < 0 || slot >= kStatusSlots)
        return;
    if (auto owner = m_slotOwners.find(slot); owner != m_slotOwners.end()) {
        owner->second->slotFreed(slot);
        m_slotOwners.erase(owner);
        Logger(eLogDebug, kTag) << "Slot " << slot << "already registered detected, reregistered to the latest sample.";
    }
    SequencePtr sequence;
    {
        std::lock_guard lock(m_lock);
        if (auto effect = m_effects.find(effectId); effect != m_effects.end())
            sequence = effect->second;
    }
    {
        std::lock_guard lock(m_answerMutex);
        m_reservedMask |= 1u << slot;
        if (muted)
            m_muteMask |= 1u << slot;
        else
            m_muteMask &= ~(1u << slot);
    }
    if (sequence)
        m_slotOwners[slot] = std::move(sequence);
}

// Clears the slot's reserved bit whether or not it has an owner. An owned slot already passed
// registerSlot's range check, so only the ownerless path checks the range.
void HandlerCommands::unregisterSlot(int slot)
{
    const auto owner = m_slotOwners.find(slot);
    if (owner == m_slotOwners.end()) {
        Logger(eLogDebug, kTag) << "Cannot unregister slot (ID " << slot << "), slot is already free.";
        std::lock_guard lock(m_answerMutex);
        if (slot >= 0 && slot < kStatusSlots)
            m_reservedMask &= ~(1u << slot);
        return;
    }
    m_slotOwners.erase(owner);
    std::lock_guard lock(m_answerMutex);
    m_reservedMask &= ~(1u << slot);
}

// --- the sequencing step --------------------------------------------------------

bool HandlerCommands::requestPending()
{
    std::lock_guard lock(m_lock);
    return m_stopAllRequested || m_pauseRequested || m_resumeRequested;
}

// The pending flag lets a wake sent before the loop starts waiting still count, because
// waitForWork's predicate sees it.
void HandlerCommands::wake()
{
    {
        std::lock_guard lock(m_lock);
        m_wakePending = true;
    }
    m_wake.notify_all();
}

// Sleeps until due, or with no time limit when due is max, unless work is waiting; plays queued
// while paused do not count. The pending flag is cleared after every return, timeouts included.
void HandlerCommands::waitForWork(TimePoint due)
{
    std::unique_lock lock(m_lock);
    const auto ready = [this] {
        return m_wakePending || m_disconnectRequested || (!m_playQueue.empty() && !m_paused) ||
               !m_stopQueue.empty() || m_stopAllRequested || m_pauseRequested || m_resumeRequested;
    };
    if (due == TimePoint::max())
        m_wake.wait(lock, ready);
    else
        m_wake.wait_until(lock, due, ready);
    m_wakePending = false;
}

HandlerCommands::TimePoint HandlerCommands::nextDueTime()
{
    // The slot status request is due a second after the last transaction.
    TimePoint due = fromRep(m_lastTransaction) + kStatusPeriod + kDueMargin;
    if (m_paused)
        return due;
    // The sequences run on their own clock, which tests may simulate: wait
    // on the steady clock for as long as their clock has to go.
    const TimePoint sequenceNow = m_clock();
    const TimePoint now = std::chrono::steady_clock::now();
    // Example: an event 30 ms ahead on the sequences' clock is due 30 ms plus kDueMargin from now
    // on the steady clock, but never before m_noSlotUntil.
    for (const auto& sequence : m_playing) {
        const TimePoint next = sequence->nextEventTime();
        if (next == TimePoint::max())
            continue;
        // A sample refused for want of a slot is due again at once: ask
        // again after a while, or as soon as the vest reports a change.
        const TimePoint at = now + std::max(next - sequenceNow, TimePoint::duration::zero()) + kDueMargin;
        due = std::min(due, std::max(at, m_noSlotUntil));
    }
    return due;
}

// Slots are reconciled first, then resume, pause and stop-all run. A global request raised
// meanwhile makes stops, plays and updates wait for the next step.
void HandlerCommands::sequencingStep()
{
    reconcileSlots();
    processResume();
    processPause();
    processStopAll();
    processStopList();
    processPlayList();
    updateSequences();
    // The status is polled once no transaction has happened for a whole status period; its answer
    // goes through decodeSlotStatus.
    if (std::chrono::steady_clock::now() - fromRep(m_lastTransaction) > kStatusPeriod)
        sendRequest(MessageId::SlotStatus);
}

// Skipped while a global request waits. For each slot where our reserved bit and the board's
// differ, an owned slot is released and its sequence told, while an unowned one is stopped on the
// vest. The board's mute mask is then brought back to ours.
void HandlerCommands::reconcileSlots()
{
    if (requestPending())
        return;
    SlotMasks masks = slotMasks();
    const uint32_t differing = masks.reserved ^ masks.boardReserved;
    for (int slot = 0; slot < kStatusSlots; ++slot) {
        if (!(differing & (1u << slot)))
            continue;
        if (auto owner = m_slotOwners.find(slot); owner != m_slotOwners.end()) {
            SequencePtr sequence = owner->second;
            m_slotOwners.erase(owner);
            {
                std::lock_guard lock(m_answerMutex);
                m_reservedMask &= ~(1u << slot);
            }
            sequence->slotFreed(slot);
        } else {
            Logger(eLogTrace, kTag) << "Slot " << slot << " should be free. Stop called.";
            stopCommand(slot, 0.0f);
        }
    }
    masks = slotMasks();
    if (masks.boardMuted != masks.mute)
        sendPlayingsSlotsUpdate(masks.mute);
}

void HandlerCommands::processResume()
{
    bool resume;
    {
        std::lock_guard lock(m_lock);
        // A stop-all wins over a resume, and a resume while not paused is simply dropped.
        resume = !m_stopAllRequested && m_resumeRequested && m_paused;
        if (!resume)
            m_resumeRequested = false;
    }
    if (!resume)
        return;
    Logger(eLogTrace, kTag) << "Processing resume all request.";
    sendRequest(MessageId::ResumeAll);
    // Measured on the sequences' clock, as the pause start was, then added to each playing
    // sequence so its timeline continues where it stopped.
    const std::chrono::duration<float> paused = m_clock() - m_pauseStart;
    for (const auto& sequence : m_playing)
        sequence->addPauseDuration(paused);
    m_paused = false;
    std::lock_guard lock(m_lock);
    m_resumeRequested = false;
    m_pauseRequested = false;
}

void HandlerCommands::processPause()
{
    bool pause;
    {
        std::lock_guard lock(m_lock);
        // A pause yields to a stop-all or a resume, and is dropped when the loop is already
        // paused.
        pause = !m_stopAllRequested && !m_resumeRequested && m_pauseRequested && !m_paused;
        if (!pause)
            m_pauseRequested = false;
    }
    if (!pause)
        return;
    Logger(eLogTrace, kTag) << "Processing pause all request.";
    sendRequest(MessageId::PauseAll);
    m_pauseStart = m_clock();
    m_paused = true;
    std::lock_guard lock(m_lock);
    m_pauseRequested = false;
}

// Sends StopAll and forgets every effect, whether playing, queued or stopping, together with the
// slot owners and our own masks.
void HandlerCommands::processStopAll()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_stopAllRequested)
            return;
    }
    Logger(eLogTrace, kTag) << "Processing stop all request.";
    sendRequest(MessageId::StopAll);
    // dropped is declared before the final lock, so the sequences are destroyed after every lock
    // here is released.
    std::vector<SequencePtr> dropped(m_playing.begin(), m_playing.end());
    {
        std::lock_guard lock(m_lock);
        for (auto& [id, sequence] : m_effects)
            dropped.push_back(sequence);
        dropped.insert(dropped.end(), m_playQueue.begin(), m_playQueue.end());
        m_effects.clear();
        m_playQueue.clear();
        m_stopQueue.clear();
        m_stopAllRequested = false;
    }
    m_playing.clear();
    m_slotOwners.clear();
    std::lock_guard lock(m_answerMutex);
    m_reservedMask = 0;
    m_muteMask = kAllMuted;
}

// Stops each queued effect that is still known, with its fade. Those that end at once leave
// m_effects and m_playing now; the rest end later through updateSequences.
void HandlerCommands::processStopList()
{
    std::vector<std::pair<int, float>> stops;
    {
        std::lock_guard lock(m_lock);
        if (m_stopQueue.empty())
            return;
        // A pending global request leaves the stops queued for a later step.
        if (m_stopAllRequested || m_pauseRequested || m_resumeRequested) {
            Logger(eLogTrace, kTag) << "Processing effect stop list skipped ";
            return;
        }
        stops.swap(m_stopQueue);
    }
    for (const auto& [id, fadeTime] : stops) {
        SequencePtr sequence;
        {
            std::lock_guard lock(m_lock);
            if (auto effect = m_effects.find(id); effect != m_effects.end())
                sequence = effect->second;
        }
        if (!sequence)
            continue; // ended meanwhile
        sequence->stopSequence(fadeTime);
        if (sequence->sequenceState() == Sequence::eEnded) {
            std::lock_guard lock(m_lock);
            m_effects.erase(id);
        }
    }
    m_playing.remove_if([](const SequencePtr& s) { return s->sequenceState() == Sequence::eEnded; });
}

// Sums each playing sequence's maximum slot count in order. Sequences before the sum first exceeds
// kVestSlots add their slots to the returned mask and, with apply, are unmuted; the sequence that
// exceeds it and all after it are muted. Example with a budget of 10 and maxima 4, 5, 3: the sums
// are 4, 9, 12, so firstOver is 2 and sumOver is 12; with no excess, firstOver is the size.
uint32_t HandlerCommands::budgetWalk(bool apply, std::size_t* firstOver, int* sumOver)
{
    int mask = 0;
    int sum = 0;
    std::size_t index = 0;
    bool over = false;
    for (const auto& sequence : m_playing) {
        // Once over, the sum stops growing: a later sequence is never counted, even one that would
        // still fit.
        if (!over) {
            sum += sequence->getMaxSlots();
            if (sum > kVestSlots) {
                over = true;
                if (firstOver)
                    *firstOver = index;
                if (sumOver)
                    *sumOver = sum;
            }
        }
        if (!over) {
            sequence->addPlayingSlots(mask);
            if (apply)
                sequence->setMuted(false);
        } else if (apply) {
            sequence->setMuted(true);
        }
        ++index;
    }
    if (!over && firstOver)
        *firstOver = index;
    return static_cast<uint32_t>(mask);
}

// Moves queued plays into m_playing, trims the muted tail and sends the new mute mask. It then
// starts every sequence still in its created state, muted when it lies past the budget.
void HandlerCommands::processPlayList()
{
    std::vector<SequencePtr> plays;
    {
        std::lock_guard lock(m_lock);
        // Plays asked while paused start at the resume.
        if (m_playQueue.empty() || m_paused)
            return;
        if (m_stopAllRequested || m_pauseRequested || m_resumeRequested) {
            Logger(eLogTrace, kTag) << "Processing effect play list skipped.";
            return;
        }
        plays.swap(m_playQueue);
    }
    for (auto& sequence : plays) {
        if (sequence->sequenceState() != Sequence::eCreated) {
            // Stopped before it started, or its play-at lies past its end.
            std::lock_guard lock(m_lock);
            m_effects.erase(sequence->getSequenceID());
            continue;
        }
        auto at = m_playing.end();
        // A play tied to an accumulation window goes right after its reference effect, or at the
        // end when that effect is not playing. Other plays go before the first playing sequence
        // they outrank by Sequence::hasGreaterPriority.
        if (const int reference = sequence->getReferenceEffectId(); reference >= 0) {
            SequencePtr referenced;
            {
                std::lock_guard lock(m_lock);
                if (auto effect = m_effects.find(reference); effect != m_effects.end())
                    referenced = effect->second;
            }
            if (referenced) {
                auto found = std::find(m_playing.begin(), m_playing.end(), referenced);
                if (found != m_playing.end())
                    at = std::next(found);
            }
        } else {
            at = std::find_if(m_playing.begin(), m_playing.end(),
                              [&](const SequencePtr& playing) { return Sequence::hasGreaterPriority(sequence, playing); });
        }
        m_playing.insert(at, sequence);
    }

    std::size_t firstOver = 0;
    int sum = 0;
    uint32_t playingMask = budgetWalk(false, &firstOver, &sum);
    // Beyond twice the vest's slots the last effects are not even kept muted.
    while (sum > kMaxMutedSlots && m_playing.size() > firstOver) {
        // Only sequences at index firstOver or later are popped, from the back, and each is
        // stopped at once.
        SequencePtr last = m_playing.back();
        m_playing.pop_back();
        sum -= last->getMaxSlots();
        last->stopSequence(0.0f);
        if (last->sequenceState() == Sequence::eEnded) {
            std::lock_guard lock(m_lock);
            m_effects.erase(last->getSequenceID());
        }
    }
    playingMask = budgetWalk(false, &firstOver);
    {
        std::lock_guard lock(m_answerMutex);
        // Every slot not taken by an in-budget sequence is marked muted.
        m_muteMask = ~playingMask;
    }
    sendPlayingsSlotsUpdate(~playingMask);

    std::size_t index = 0;
    // A sequence whose first samples the vest refuses ends at once.
    for (auto it = m_playing.begin(); it != m_playing.end(); ++index) {
        SequencePtr sequence = *it++;
        // index counts positions in the final order, so a new sequence at firstOver or later
        // starts muted.
        if (sequence->sequenceState() == Sequence::eCreated)
            sequence->playSequence(index >= firstOver);
    }
}

// Skipped while paused or while a global request waits. Updates each playing sequence and drops
// the ended ones from m_playing and m_effects. It then re-runs the budget with apply so mutes
// follow the new order, and sends the mask only when it changed.
void HandlerCommands::updateSequences()
{
    if (m_paused || requestPending())
        return;
    for (auto it = m_playing.begin(); it != m_playing.end();) {
        SequencePtr sequence = *it;
        sequence->update();
        if (sequence->sequenceState() == Sequence::eEnded) {
            it = m_playing.erase(it);
            std::lock_guard lock(m_lock);
            m_effects.erase(sequence->getSequenceID());
        } else {
            ++it;
        }
    }
    const uint32_t complement = ~budgetWalk(true);
    bool changed;
    {
        std::lock_guard lock(m_answerMutex);
        changed = complement != m_muteMask;
        if (changed)
            m_muteMask = complement;
    }
    if (changed)
        sendPlayingsSlotsUpdate(complement);
}

// --- patterns and effects -----------------------------------------------------

void HandlerCommands::loadSerializedContext()
{
    std::map<int, std::string> patterns;
    if (m_context)
        m_context->copyMap(patterns);
    for (const auto& [id, json] : patterns) {
        {
            std::lock_guard lock(m_lock);
            if (m_patterns.count(id) != 0)
                continue;
        }
        int error = 0;
        auto pattern = Pattern::make(json, error);
        if (!pattern) {
            Logger(eLogWarn, kTag) << "Unable to reload pattern ID " << id << " : " << Error::toString(error);
            continue;
        }
        pattern->setId(id);
        std::lock_guard lock(m_lock);
        m_patterns.emplace(id, std::move(pattern));
        m_nextPatternId = std::max(m_nextPatternId, id + 1);
    }
}

int HandlerCommands::p_getGlobalSpatialOffsetPercent()
{
    std::lock_guard lock(m_lock);
    return m_globalSpatialOffsetPercent;
}

int HandlerCommands::p_setGlobalSpatialOffsetPercent(int percent)
{
    std::lock_guard lock(m_lock);
    m_globalSpatialOffsetPercent = std::clamp(percent, 0, 100);
    return 0;
}

int HandlerCommands::p_loadPatternFromJSON(const std::string& json)
{
    int error = 0;
    auto pattern = Pattern::make(json, error);
    if (!pattern) {
        Logger(eLogErr, kTag) << "Unable to load json pattern: " << Error::toString(error);
        return error;
    }
    int id;
    {
        std::lock_guard lock(m_lock);
        // The id is taken and advanced under the lock, so concurrent loads receive distinct ids.
        id = m_nextPatternId++;
        pattern->setId(id);
        m_patterns.emplace(id, std::move(pattern));
    }
    Logger(eLogInfo, kTag) << "Pattern loaded. Assigned to ID: " << id;
    return id;
}

int HandlerCommands::p_unloadPattern(int patternId)
{
    std::shared_ptr<Pattern> unloaded; // released outside the lock
    {
        std::lock_guard lock(m_lock);
        auto pattern = m_patterns.find(patternId);
        if (pattern != m_patterns.end()) {
            unloaded = std::move(pattern->second);
            m_patterns.erase(pattern);
        }
    }
    if (!unloaded) {
        Logger(eLogErr, kTag) << "Unable to unload pattern (ID: " << patternId
                              << "): " << Error::toString(eInvalidParam);
        return eInvalidParam;
    }
    return 0;
}

int HandlerCommands::unloadPattern(int patternId)
{
    // Removed from the context too, so loadSerializedContext on a later connection does not bring
    // the pattern back.
    if (m_context)
        m_context->removeFromMap(patternId);
    return p_unloadPattern(patternId);
}

// Turns the pattern's stored boost back into a percent as 50 log10|boost|, keeping the sign and
// truncating toward zero. Example: 100 gives 100 and -10 gives -50; 0 gives 0 without taking a
// logarithm.
int HandlerCommands::p_getPatternSpatialOffsetPercent(int patternId)
{
    int boost;
    {
        std::lock_guard lock(m_lock);
        auto pattern = m_patterns.find(patternId);
        if (pattern == m_patterns.end()) {
            Logger(eLogErr, kTag) << "Could not get pattern boost value: Pattern ID " << patternId
                                  << " not found. Zero provided.";
            return 0;
        }
        boost = pattern->second->getBoost();
    }
    if (boost == 0)
        return 0;
    const double percent = 50.0 * std::log10(std::abs(static_cast<double>(boost)));
    return static_cast<int>(boost > 0 ? percent : -percent);
}

int HandlerCommands::p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow,
                                                      int maxAccumulation)
{
    std::lock_guard lock(m_lock);
    // Both ids are checked before anything changes; the same id for both passes the check.
    for (int id : {mainId, fallbackId})
        if (m_patterns.count(id) == 0) {
            Logger(eLogErr, kTag) << "Could not set an accumulation window: Pattern ID " << id << " not found.";
            return eInvalidParam;
        }
    m_patterns[mainId]->bindFallback(m_patterns[fallbackId], timeWindow, maxAccumulation);
    return 0;
}

int HandlerCommands::p_eraseAccumulationWindowToPattern(int mainId)
{
    std::lock_guard lock(m_lock);
    auto pattern = m_patterns.find(mainId);
    if (pattern == m_patterns.end()) {
        Logger(eLogErr, kTag) << "Could not erase an accumulation window: Pattern ID " << mainId << " not found.";
        return eInvalidParam;
    }
    pattern->second->unbindFallback();
    return 0;
}

// Without an accumulation window, the pattern itself plays. A play outside the window plays the
// main pattern and opens a new window. Plays inside it play the fallback pattern, up to
// maxAccumulation of them (no limit at 0 or less), and those at or above the opening priority go
// right after the opening play. Past the limit, the play is ignored.
int HandlerCommands::p_playEffect(int patternId, kvn_effect_properties_t& properties)
{
    int id;
    {
        std::lock_guard lock(m_lock);
        auto found = m_patterns.find(patternId);
        if (found == m_patterns.end()) {
            Logger(eLogErr, kTag) << "Could not play effect: Pattern ID " << patternId << " not found.";
            return eInvalidParam;
        }
        Pattern& pattern = *found->second;
        SequencePtr sequence;
        Pattern::Fallback* window = pattern.getFallback();
        if (window == nullptr) {
            sequence = Sequence::make(this, found->second, properties, m_clock);
        } else {
            const TimePoint now = m_clock();
            // Example: with timeWindow 0.5 and a window opened at 0 s, a play at 0.3 s
            // accumulates, while one at 0.6 s opens a new window.
            if (window->windowStart &&
                std::chrono::duration<float>(now - *window->windowStart).count() <= window->timeWindow) {
                if (window->maxAccumulation <= 0 || window->accumulatedPlays < window->maxAccumulation) {
                    sequence = Sequence::make(this, window->pattern, properties, m_clock);
                    ++window->accumulatedPlays;
                    if (properties.priority >= window->openingPriority)
                        sequence->setReferenceEffectId(window->referenceEffectId);
                }
            } else {
                sequence = Sequence::make(this, found->second, properties, m_clock);
                window->windowStart = now;
                window->accumulatedPlays = 0;
                window->openingPriority = properties.priority;
                // Later plays within the window go right after this one.
                window->referenceEffectId = m_nextEffectId;
            }
        }
        if (!sequence) {
            Logger(eLogInfo, kTag) << "Max accumulation reached, play event is ignored.";
            return ePlayIgnored;
        }
        // This is the id stored above as the window's reference when this play opened a window.
        id = m_nextEffectId++;
        sequence->setSequenceID(id);
        m_effects.emplace(id, sequence);
        m_playQueue.push_back(std::move(sequence));
    }
    // No pending flag is needed: the loop's predicate sees the queued play itself, except while
    // paused.
    m_wake.notify_all();
    Logger(eLogInfo, kTag) << "Effect assigned to ID: " << id;
    return id;
}

int HandlerCommands::p_stopEffect(int effectId, float fadeTime)
{
    {
        std::lock_guard lock(m_lock);
        // A second stop for an effect already queued to stop is refused, as is an unknown id.
        const bool queued = std::any_of(m_stopQueue.begin(), m_stopQueue.end(),
                                        [&](const auto& stop) { return stop.first == effectId; });
        if (queued) {
            Logger(eLogErr, kTag) << "Effect (ID: " << effectId << ") is already set to stop.";
            return eInvalidParam;
        }
        if (m_effects.count(effectId) == 0) {
            Logger(eLogErr, kTag) << "Effect (ID: " << effectId << ") cannot be stopped as it is not found.";
            return eInvalidParam;
        }
        // Negative and NaN fades stop at once.
        m_stopQueue.emplace_back(effectId, fadeTime > 0.0f ? fadeTime : 0.0f);
    }
    m_wake.notify_all();
    return 0;
}

int HandlerCommands::sequenceState(int effectId)
{
    // An unknown id reads as ended, since effects leave m_effects once they end.
    std::lock_guard lock(m_lock);
    auto effect = m_effects.find(effectId);
    if (effect == m_effects.end()) {
        Logger(eLogErr, kTag) << "Could not get effect state: Effect ID " << effectId << " not found.";
        return Sequence::eEnded;
    }
    return effect->second->sequenceState();
}

int HandlerCommands::p_effectState(int effectId)
{
    // The public states are two: an effect waiting for the loop to start it,
    // or muted for want of slots, is still playing.
    return sequenceState(effectId) == Sequence::eEnded ? eEffectNotPlaying : eEffectPlaying;
}

int HandlerCommands::p_pauseAll()
{
    {
        std::lock_guard lock(m_lock);
        // Refused while a stop-all or resume waits, so a pause never overrides them.
        if (m_stopAllRequested || m_resumeRequested) {
            Logger(eLogWarn, kTag) << "Unable to pause all effects: " << Error::toString(ePriorityCommandPending);
            return ePriorityCommandPending;
        }
        m_pauseRequested = true;
    }
    m_wake.notify_all();
    return 0;
}

int HandlerCommands::p_resumeAll()
{
    {
        std::lock_guard lock(m_lock);
        if (m_stopAllRequested) {
            Logger(eLogWarn, kTag) << "Unable to resume all effects: " << Error::toString(ePriorityCommandPending);
            return ePriorityCommandPending;
        }
        // A pause not yet carried out is simply cancelled: taken after this
        // resume, it would leave the effects paused.
        m_pauseRequested = false;
        m_resumeRequested = true;
    }
    m_wake.notify_all();
    return 0;
}

int HandlerCommands::p_stopAll()
{
    {
        std::lock_guard lock(m_lock);
        // Never refused: in the loop it overrides any pause or resume still pending.
        m_stopAllRequested = true;
    }
    m_wake.notify_all();
    return 0;
}
