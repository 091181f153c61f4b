#pragma once

#include <KorvaneSDK.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "soak/ConnectionClock.h"

// The one SDK instance of a session soak, shared by its game, probe and
// supervising threads. The interface takes the calls on one instance from
// one thread at a time, so every call goes through here under m_lock, as a
// game's own lock around its haptics calls would. Refused plays are counted
// by code; the call under way is readable without the lock, so that a call
// that never returns can be named.
class SessionSdk {
public:
    using Clock = std::chrono::steady_clock;

    struct CallUnderWay {
        std::string name;
        Clock::time_point since;
    };

    SessionSdk();
    ~SessionSdk(); // frees the instance

    SessionSdk(const SessionSdk&) = delete;
    SessionSdk& operator=(const SessionSdk&) = delete;

    bool created() const { return m_id >= 0; }
    // The instance's connection callbacks, with their times.
    ConnectionClock& connection() { return m_connection; }

    int connect(kvn_output_t link, uint32_t serialNumber);
    int disconnect();
    int load(const std::string& json);
    // kvn_playEffect; `returned` (when given) receives the moment it returned.
    int play(int pattern, const kvn_effect_properties_t& properties, Clock::time_point* returned = nullptr);
    int stop(int effect, float fadeSeconds);
    void setVolume(int effect, float volume);
    void setSpeed(int effect, float speed);
    int pauseAll();
    int resumeAll();

    // Since the start: plays asked for, refused plays by result code, and
    // the other calls that returned a negative code, by "call code".
    uint64_t plays() const;
    std::map<int, uint64_t> refusedPlays() const;
    std::map<std::string, uint64_t> otherRefusals() const;
    std::optional<CallUnderWay> callUnderWay() const;

private:
    // Runs one call under the instance's lock, marked as under way.
    template <typename Call>
    auto locked(const char* name, Call&& call);
    void countRefusal(const char* name, int code);

    ConnectionClock m_connection; // outlives the instance, whose callback writes to it
    int m_id = -1;
    std::mutex m_lock; // one call at a time on the instance

    mutable std::mutex m_countsLock; // guards what follows
    uint64_t m_plays = 0;
    std::map<int, uint64_t> m_refusedPlays;
    std::map<std::string, uint64_t> m_otherRefusals;
    std::optional<CallUnderWay> m_underWay;
};
