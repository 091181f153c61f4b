#include "stream/StderrRedirect.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Logger.h"

namespace {

constexpr const char* kTag = "StreamAudio";

std::recursive_mutex& redirectLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The file lives in a directory other users may write to (/tmp): whatever
// they planted under its name must not be followed, truncated or written. A
// link is not followed, a pipe does not block the open, and the file is
// truncated only once it is known to be a plain file of this user with no
// other name.
UniqueFd openOwnFile(const std::string& path, bool& refused)
{
    refused = false;
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!file.valid()) {
        refused = errno == ELOOP || errno == ENXIO || errno == EISDIR; // a link, a pipe, a directory
        return {};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_nlink != 1) {
        refused = true;
        return {};
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(file.get(), 0) != 0)
        return {};
    return file;
}

} // namespace

StderrRedirect::StderrRedirect(const std::string& path) : m_lock(redirectLock())
{
    bool refused = false;
    const UniqueFd file = openOwnFile(path, refused);
    if (!file.valid()) {
        static std::atomic<bool> said{false};
        if (refused && !said.exchange(true))
            Logger(eLogWarn, kTag) << path
                                   << " is not a plain file of this user: standard error is not redirected to it.";
        return;
    }
    std::fflush(stderr);
    m_savedFd.reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (m_savedFd.valid() && ::dup2(file.get(), STDERR_FILENO) < 0)
        m_savedFd.reset();
}

StderrRedirect::~StderrRedirect()
{
    if (!m_savedFd.valid())
        return;
    std::fflush(stderr);
    ::dup2(m_savedFd.get(), STDERR_FILENO);
}
