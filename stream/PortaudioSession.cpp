#include "stream/PortaudioSession.h"

#include <portaudio.h>

#include <mutex>

#include "stream/StderrRedirect.h"

namespace {

// PortAudio counts its initialisations without a lock, and the redirection
// of standard error is process-wide: instances on different threads take
// turns.
std::mutex& portaudioLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

PortaudioSession::PortaudioSession(const std::string& initLogPath)
{
    std::lock_guard lock(portaudioLock());
    StderrRedirect redirect(initLogPath);
    m_initError = Pa_Initialize();
    m_initialized = m_initError == paNoError;
}

PortaudioSession::~PortaudioSession()
{
    terminate();
}

int PortaudioSession::terminate()
{
    if (!m_initialized)
        return paNoError;
    m_initialized = false;
    std::lock_guard lock(portaudioLock());
    return Pa_Terminate();
}
