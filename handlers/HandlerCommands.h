#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handlers/IHandler.h"
#include "legacy/ISequenceBackend.h"
#include "legacy/Pattern.h"
#include "legacy/Sequence.h"
#include "transport/LinkScan.h"

// The legacy back-end: the vest's firmware plays the effects. Each played
// effect becomes a legacy Sequence that sends one 518-byte play command per
// sample; the vest plays them in its 10 slots, which this back-end shares out
// by priority, muting what does not fit. Every command is a stop-and-wait
// transaction: one outstanding at a time, sent again every second, ten times
// at most, then the vest counts as lost.
//
// Threads: application threads only queue requests and read stored values;
// the worker thread connects and then runs the sequencing loop, which makes
// every send; the listening thread makes every read. Neither loop spins: the
// listening thread waits on the link, the sequencing thread on a condition
// that requests, the vest's answers and the next due time (a sequence's next
// sample, the one-second status request) wake.
//
// Locks: the handler lock (m_lock) guards the patterns, effects, queues,
// requests and device information; m_answerMutex guards the transaction
// hand-over and the slot masks. When both are needed, m_lock comes first.
class HandlerCommands : public IHandler, public ISequenceBackend {
public:
    using TransportFactory = LinkScan::TransportFactory;

    static constexpr std::chrono::seconds kAnswerTimeout{1};
    static constexpr int kMaxSends = 10;
    static constexpr int kVestSlots = 10;
    static constexpr int kMaxMutedSlots = 20;
    static constexpr std::chrono::seconds kStatusPeriod{1};
    // After the vest found no free slot, plays wait this long for one to
    // free up unless the vest reports a change sooner.
    static constexpr std::chrono::milliseconds kNoSlotRetry{200};
    // After connecting over USB or Bluetooth the vest needs a moment.
    static constexpr std::chrono::milliseconds kSettleDelay{500};
    // How long the listening thread waits on the link before checking for a
    // disconnection request.
    static constexpr std::chrono::milliseconds kListenBound{20};

    // Empty arguments use the real links and the steady clock.
    explicit HandlerCommands(SerializedContext* context, TransportFactory factory = {}, Sequence::Clock clock = {});
    ~HandlerCommands() override;

    kvn_device_info_t* getFirstScannedDevice() override;
    HandlerType getHandlerType() const override { return eHandlerCommands; }
    void loadSerializedContext() override;

    // What the legacy sequences ask of the back-end, on the sequencing thread.
    int playCommand(unsigned char* data) override;
    int stopCommand(int slot, float fadeTime) override;
    void registerSlot(int slot, bool muted, int effectId) override;
    void unregisterSlot(int slot) override;
    int getGlobalSpatialOffsetPercent() override { return p_getGlobalSpatialOffsetPercent(); }
    // A pattern the vest refused: gone from the instance too, so that it
    // neither comes back at the next connection nor seems still loaded.
    int unloadPattern(int patternId) override;

    // One stop-and-wait transaction: 0 once answered; -3 when not connected
    // (or a disconnection was asked for meanwhile); -6 when the link failed
    // or the vest never answered, after which the back-end disconnects.
    int sendMessage(unsigned char* message, int length);

    // The legacy sequence's own state: -1 ended (or unknown id), 0 waiting to
    // start, 1 playing muted, 2 playing. kvn_effectState() folds 0 and 1
    // into playing.
    int sequenceState(int effectId);

    // The slot masks (bit i = slot i), for tests and diagnostics.
    struct SlotMasks {
        uint32_t reserved = 0;      // what the host believes in use
        uint32_t boardReserved = 0; // what the vest reported
        uint32_t mute = 0;          // the mute state the host wants
        uint32_t boardMuted = 0;    // what the vest reported; slots 10 to 19 always muted
    };
    SlotMasks slotMasks();
    // Decodes a 5-byte slot status into the board masks.
    void decodeSlotStatus(const unsigned char* status);

protected:
    int p_connectDevice(kvn_output_t output, uint32_t serialNumber) override;
    int p_scanDevices(kvn_output_t output) override;
    int p_disconnectDevice() override;
    uint32_t p_getKorvaneSerialNumber() override;
    std::string p_getKorvaneVersion() override;
    kvn_device_type_t p_getKorvaneType() override;
    int p_getGlobalSpatialOffsetPercent() override;
    int p_setGlobalSpatialOffsetPercent(int percent) override;
    int p_loadPatternFromJSON(const std::string& json) override;
    int p_unloadPattern(int patternId) override;
    int p_getPatternSpatialOffsetPercent(int patternId) override;
    int p_setAccumulationWindowToPattern(int mainId, int fallbackId, float timeWindow, int maxAccumulation) override;
    int p_eraseAccumulationWindowToPattern(int mainId) override;
    int p_playEffect(int patternId, kvn_effect_properties_t& properties) override;
    int p_stopEffect(int effectId, float fadeTime) override;
    int p_effectState(int effectId) override;
    int p_pauseAll() override;
    int p_resumeAll() override;
    int p_stopAll() override;

private:
    using SequencePtr = std::shared_ptr<Sequence>;
    using TimePoint = std::chrono::steady_clock::time_point;

    void scanningProcess(kvn_output_t output);
    void connectionProcess(uint32_t serialNumber);
    // Runs on the worker thread once connected, until the disconnection.
    void sequencingLoop();
    void listeningLoop();
    // Stores or decodes one message from the vest.
    void processMessage(const unsigned char* message);
    void releaseResources();
    // Before leaving at the application's request: a vest still playing is
    // told to stop all (one try), so that nothing plays on unattended.
    void stopVestBeforeLeaving();
    // Ends a transaction's wait early (a disconnection); it then sees why.
    void wakeTransaction();
    // A send failed, the vest stopped answering or the link was lost.
    void disconnectOnFailure();
    void endConnection(kvn_error_t error, uint32_t serialNumber, const char* routine);

    // The sequencing step and its parts, on the sequencing thread.
    void sequencingStep();
    void reconcileSlots();
    void processResume();
    void processPause();
    void processStopAll();
    void processStopList();
    void processPlayList();
    void updateSequences();
    // When the sequencing thread must next run a step on its own.
    TimePoint nextDueTime();
    // Waits until woken or due; returns at once when a wake is pending.
    void waitForWork(TimePoint due);
    // Wakes the sequencing thread.
    void wake();

    // Sends a command without payload.
    int sendRequest(MessageId request);
    int sendPlayingsSlotsUpdate(uint32_t mask);
    // A failed send: asks for the disconnection; -6.
    int sendFailed();
    bool writeToLink(unsigned char* message, int length);
    // The playing mask of the sequences within the vest's slot budget,
    // muting or unmuting them on the way when apply is true; the index of
    // the first sequence beyond the budget in *firstOver, and the sum of
    // slots there in *sumOver.
    uint32_t budgetWalk(bool apply, std::size_t* firstOver = nullptr, int* sumOver = nullptr);
    bool requestPending();
    double secondsSinceConnection() const;

    TransportFactory m_factory;
    Sequence::Clock m_clock;

    // --- guarded by m_lock ------------------------------------------------
    uint32_t m_serialNumber = 0xFFFFFFFF;
    std::string m_version = "noDeviceConnected";
    int m_deviceType = -1;
    std::map<int, std::shared_ptr<Pattern>> m_patterns;
    int m_nextPatternId = 0;
    std::map<int, SequencePtr> m_effects;
    int m_nextEffectId = 0;
    std::vector<SequencePtr> m_playQueue;
    std::vector<std::pair<int, float>> m_stopQueue;
    int m_globalSpatialOffsetPercent = 0;
    bool m_stopAllRequested = false;
    bool m_pauseRequested = false;
    bool m_resumeRequested = false;
    bool m_hasTransport = false;
    bool m_wakePending = false;
    LinkScan m_scan;
    kvn_output_t m_requestedOutput = eAutodetect;
    kvn_output_t m_outputType = eAutodetect;
    std::condition_variable m_wake;

    // --- the sequencing thread's own --------------------------------------
    bool m_paused = false;
    TimePoint m_pauseStart{};
    std::list<SequencePtr> m_playing; // highest priority first
    std::map<int, SequencePtr> m_slotOwners;
    TimePoint m_noSlotUntil{};
    std::unique_ptr<IHidCom> m_com;   // read by the listening thread while it runs
    std::thread m_listeningThread;
    // Set by the worker before the loops start; read by both loops.
    std::atomic<TimePoint::rep> m_connectionStart{0};
    std::atomic<TimePoint::rep> m_lastTransaction{0};

    // Asked by the application, a failed send, an unanswered command or a
    // lost link; read by every loop without a lock.
    std::atomic<bool> m_disconnectRequested{false};
    // Why the link is being left: 0 when the application asked, -6 on a failure.
    std::atomic<int> m_disconnectError{0};
    // Ends the listening loop: set once the sequencing thread needs no more
    // answers, or by the listening loop itself when the link is lost.
    std::atomic<bool> m_stopListening{false};

    // --- guarded by m_answerMutex ----------------------------------------
    std::mutex m_answerMutex;
    std::condition_variable m_answered;
    uint8_t m_expectedAnswer = 255;
    bool m_waitingForAnswer = false;
    uint8_t m_lastAnswerValue = 255;
    uint32_t m_reservedMask = 0;
    uint32_t m_boardReservedMask = 0;
    uint32_t m_muteMask = 0xFFFFFFFF;
    uint32_t m_boardMutedMask = 0;
};
