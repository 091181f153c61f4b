#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The desktop's sound server as its clients see it: PulseAudio, or PipeWire
// through pipewire-pulse, asked through libpulse. libpulse is there wherever
// ALSA's pulse plugin is (the plugin is built on it), while pactl is not
// (pipewire-pulse only suggests it). The server is the one every client of
// this process reaches (PULSE_SERVER, else the user's runtime directory); a
// query never starts one.
class SoundServer {
public:
    struct Source {
        std::string name;        // e.g. "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"
        std::string description; // e.g. "Monitor of Built-in Audio Analog Stereo"
        std::string monitorOf;   // the sink a monitor hears; empty for any other source
    };

    struct State {
        std::string server;        // "pulseaudio", or "PulseAudio (on PipeWire 0.3.65)"
        std::string version;       // e.g. "16.1"
        std::string address;       // the server string libpulse reached
        std::string defaultSink;   // empty without any sink
        std::string defaultSource; // empty without any source
        std::vector<Source> sources;

        // The monitor of the default sink: what the desktop plays. nullptr
        // when the server has no default sink or no monitor of it.
        const Source* defaultMonitor() const;
        // The source of that exact name, nullptr if none.
        const Source* find(const std::string& name) const;
    };

    // The server's state, or nothing with the reason in `why` (libpulse's
    // words, e.g. "Connection refused").
    static std::optional<State> query(std::string& why,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
};
