/*
 * The constructor clears the shared static flag, then sends SIGINT and SIGTERM to onSignal, saving
 * the previous actions. The destructor puts those actions back.
 */
#include "tools/korvane/InterruptFlag.h"

std::atomic<bool> InterruptFlag::s_raised{false};

InterruptFlag::InterruptFlag()
{
    s_raised = false;
    struct sigaction action {};
    action.sa_handler = &InterruptFlag::onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previousInterrupt);
    sigaction(SIGTERM, &action, &m_previousTerminate);
}

InterruptFlag::~InterruptFlag()
{
    sigaction(SIGINT, &m_previousInterrupt, nullptr);
    sigaction(SIGTERM, &m_previousTerminate, nullptr);
}

void InterruptFlag::onSignal(int)
{
    s_raised = true;
}
