#pragma once

#include <chrono>
#include <string>

// The progress line of a command that runs a while, on stdout. On a terminal
// it is one line redrawn in place; elsewhere (a pipe, a file), or when the
// SDK's log shares the terminal (--verbose), a plain line at most once a
// second, so that nothing overwrites a log line. Quiet: nothing at all.
class ProgressLine {
public:
    ProgressLine(bool quiet, bool verbose);

    // Shows text as the current progress.
    void show(const std::string& text);
    // Ends a line being redrawn, before a message on stderr; the next show()
    // starts a new one.
    void breakLine();
    // The closing line, in place of the progress.
    void finish(const std::string& text);

private:
    using Clock = std::chrono::steady_clock;

    bool m_quiet;
    bool m_inPlace;
    bool m_open = false; // a line redrawn in place is on screen
    Clock::time_point m_lastLine;
};
