#include "stream/StderrRedirect.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::recursive_mutex& redirectLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

StderrRedirect::StderrRedirect(const std::string& path) : m_lock(redirectLock())
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    std::fflush(stderr);
    m_savedFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_savedFd < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        if (m_savedFd >= 0)
            ::close(m_savedFd);
        m_savedFd = -1;
    }
    ::close(file);
}

StderrRedirect::~StderrRedirect()
{
    if (m_savedFd < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_savedFd, STDERR_FILENO);
    ::close(m_savedFd);
}
