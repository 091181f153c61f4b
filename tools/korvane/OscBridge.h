#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <lo/lo_lowlevel.h>

#include "tools/korvane/IVestOutput.h"
#include "tools/korvane/LevelChannel.h"
#include "tools/korvane/OscMapping.h"

// Turns OSC messages into vibration by a mapping: levels drive their
// channel's volume, rising edges play triggers' patterns, and the built-in
// addresses place a point, play a named pattern or stop everything. Every
// message that matches no binding, or whose arguments cannot be read, is
// counted, never fatal.
class OscBridge {
public:
    using Clock = std::chrono::steady_clock;

    struct Counters {
        std::uint64_t messages = 0;
        std::uint64_t unknown = 0;  // matched no binding
        std::uint64_t bad = 0;      // wrong type, out of range, missing argument, unplayable pattern
        std::uint64_t triggers = 0; // patterns played
    };

    OscBridge(const OscMapping& mapping, IVestOutput& output);
    ~OscBridge();

    // One datagram as it came off the socket: a message or a bundle of them.
    void handleDatagram(const void* data, std::size_t size, Clock::time_point now);
    // One message: its address, type tags and arguments (liblo's decoding).
    void handle(const char* address, const char* types, lo_arg** arguments, int count, Clock::time_point now);
    // Releases the levels whose senders fell silent for timeout seconds.
    void tick(Clock::time_point now, double timeoutSeconds);
    // Every pattern and level stops.
    void stopAll();

    const Counters& counters() const { return m_counters; }
    int activeLevels() const;
    // Lines naming each unknown address and each kind of bad message the
    // first time it comes, for --verbose; taken once.
    std::vector<std::string> takeNotices();

private:
    struct BindingState {
        std::unique_ptr<LevelChannel> channel; // Level bindings
        double lastValue = 0.0;                // Trigger bindings: for the rising edge
        int pattern = -1;                      // Trigger bindings: the loaded pattern
    };

    void act(std::size_t index, const char* address, const char* types, lo_arg** arguments, int count, Clock::time_point now);
    void placePoint(const char* address, const char* types, lo_arg** arguments, int count, Clock::time_point now);
    void playNamed(const char* address, const char* types, lo_arg** arguments, int count);
    void play(int patternId, const kvn_effect_properties_t& properties, const std::string& what);
    void bad(const std::string& address, const std::string& why);
    bool value(const char* address, const char* types, lo_arg** arguments, int count, int index, double& out);
    // value(), and a level outside 0 to 1 counted as bad.
    bool levelValue(const char* address, const char* types, lo_arg** arguments, int count, int index, double& out);

    const OscMapping& m_mapping;
    IVestOutput& m_output;
    std::vector<BindingState> m_states;
    std::unique_ptr<LevelChannel> m_point;
    std::array<double, 3> m_pointAt{0.0, 0.0, 0.0};
    std::map<std::string, int> m_namedPatterns; // /korvane/play: file -> pattern id
    Counters m_counters;
    std::set<std::string> m_named;
    std::vector<std::string> m_notices;
};
