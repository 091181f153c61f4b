#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"

// A PulseAudio server of the test's own, as on a desktop: a null sink
// "speakers" (48000 Hz stereo), the default output, whose monitor source
// "speakers.monitor" hears what is played into it, and a silent microphone
// "mic", the default source (what ALSA's pulse device records unless told
// otherwise). Everything lives in a private runtime directory,
// so the machine's own sound (if any) is never touched. The clients of this
// process reach it through PULSE_SERVER, which start() sets.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Starts the server and waits until it answers: an empty string, or why
    // it could not.
    std::string start();
    // The server's process id, -1 before start().
    pid_t pid() const { return m_server ? m_server->pid() : -1; }
    // "unix:PATH" of the server's socket.
    std::string address() const;

    // Plays a sound file into the speakers (paplay), returning at once.
    std::unique_ptr<ChildProcess> play(const std::string& soundFile) const;
    // Plays it to its end: an empty string, or paplay's complaint.
    std::string playToEnd(const std::string& soundFile) const;

private:
    std::string m_directory;
    std::unique_ptr<ChildProcess> m_server;
};
