#include "stream/PortaudioSession.h"

#include <portaudio.h>

#include "stream/StderrRedirect.h"

PortaudioSession::PortaudioSession(const std::string& initLogPath)
{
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
    return Pa_Terminate();
}
