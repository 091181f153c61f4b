/*
 * Prints a command's progress to stdout, either as a line redrawn with a carriage return and
 * clear-to-end-of-line, or as plain lines throttled to one per second; m_open tracks whether a
 * redrawn line is on screen, for breakLine() and finish().
 */
#include "tools/korvane/ProgressLine.h"

#include <unistd.h>

#include <cstdio>

ProgressLine::ProgressLine(bool quiet, bool verbose)
    : m_quiet(quiet), m_inPlace(isatty(STDOUT_FILENO) == 1 && !verbose),
      m_lastLine(Clock::now() - std::chrono::seconds(1)) // the first line at once
{
}

void ProgressLine::show(const std::string& text)
{
    if (m_quiet)
        return;
    if (m_inPlace) {
        // Clearing to the end of the line: a shorter text leaves nothing behind.
        std::printf("\r%s\033[K", text.c_str());
        m_open = true;
    } else {
        const auto now = Clock::now();
        // Texts arriving within a second of the last plain line are dropped, not queued.
        if (now - m_lastLine < std::chrono::seconds(1))
            return;
        std::printf("%s\n", text.c_str());
        m_lastLine = now;
    }
    std::fflush(stdout);
}

void ProgressLine::breakLine()
{
    if (!m_open)
        return;
    std::printf("\n");
    std::fflush(stdout);
    m_open = false;
}

void ProgressLine::finish(const std::string& text)
{
    if (m_quiet)
        return;
    // Never throttled; in place, the open progress line is cleared first and replaced.
    std::printf("%s%s\n", m_open ? "\r\033[K" : "", text.c_str());
    std::fflush(stdout);
    m_open = false;
}
