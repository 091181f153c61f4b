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
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid())
        return;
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
