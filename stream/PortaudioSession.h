#pragma once

#include <string>

// One Pa_Initialize/Pa_Terminate pair. PortAudio's start-up messages (its
// ALSA and JACK back-ends print on standard error) go to a log file instead
// of the terminal; standard error is given back afterwards. Sessions of any
// threads may overlap: PortAudio stays initialised until the last one ends,
// and the starts and ends take turns.
class PortaudioSession {
public:
    static constexpr const char* kInitLogPath = "/tmp/korvanePortaudioInit.log";

    explicit PortaudioSession(const std::string& initLogPath = kInitLogPath);
    ~PortaudioSession();

    PortaudioSession(const PortaudioSession&) = delete;
    PortaudioSession& operator=(const PortaudioSession&) = delete;

    // paNoError, or Pa_Initialize's error.
    int initError() const { return m_initError; }
    // Terminates now (once); paNoError, or Pa_Terminate's error.
    int terminate();

private:
    int m_initError;
    bool m_initialized;
};
