#pragma once

#include <mutex>
#include <string>

#include "core/UniqueFd.h"

// Sends the process's standard error to a file for the lifetime of the
// object, then gives back the descriptor it had before: libraries such as
// PortAudio print start-up noise on standard error, which must not reach the
// application's terminal, and a process without a terminal (a service, CI, a
// game launched from a desktop menu) must keep its standard error afterwards.
//
// Redirections are serialised process-wide: descriptor 2 is shared by every
// thread, so two overlapping redirections on different threads would restore
// each other's files. Nesting on one thread is allowed.
class StderrRedirect {
public:
    // Creates path, or truncates it when it is a plain file of this user
    // with no other name; a link, a pipe or another user's file is left
    // untouched (said once in the log). If it cannot be used, standard
    // error is left where it is and active() is false.
    explicit StderrRedirect(const std::string& path);
    ~StderrRedirect();

    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;

    bool active() const { return m_savedFd.valid(); }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    UniqueFd m_savedFd; // standard error as it was
};
