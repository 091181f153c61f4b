/*
 * Starts a program with fork and execv, its standard output and error sent into two pipes whose
 * read ends the parent keeps in non-blocking mode. drain() appends whatever is ready to the stored
 * result; outputSoFar() and errorSoFar() use it without waiting. wait() drains while polling for
 * the child's end, kills it at the deadline, then reads what is left and stores the exit status.
 * Once wait() has reaped the child, m_done makes later wait() calls return the stored result and
 * keeps signal() and the destructor from signalling a pid that may have been reused.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workingDirectory)
{
    int out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of any other program started meanwhile; dup2 clears the
    // flag on the copies the child keeps as its standard output and error.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The argument array is built before fork, so the child only calls prctl, dup2, chdir and
    // execv.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Killed with the test process, however that ends (a crash, a
        // time-out's SIGKILL), not only by the destructor; kept through the
        // exec. A parent gone before the signal was armed is caught here.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(125);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        execv(args[0], args.data());
        // The exit codes 125, 126 and 127 tell apart a failed parent-death setup, a failed chdir
        // and a failed exec.
        _exit(127);
    }
    // The parent closes its copies of the write ends, so the pipes reach end of file once the
    // child's copies close.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    // Non-blocking, so drain()'s read loops stop at once when a pipe is empty.
    fcntl(m_out, F_SETFL, O_NONBLOCK);
    fcntl(m_err, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    if (!m_done && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
    if (m_err >= 0)
        close(m_err);
}

ChildProcess::Result ChildProcess::run(const std::vector<std::string>& argv, double timeoutSeconds,
                                       const std::string& workingDirectory)
{
    ChildProcess child(argv, workingDirectory);
    return child.wait(timeoutSeconds);
}

void ChildProcess::signal(int signalNumber)
{
    if (!m_done)
        kill(m_pid, signalNumber);
}

void ChildProcess::drain(int timeoutMs)
{
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // Nothing is read when neither pipe becomes ready within timeoutMs.
    if (poll(fds, 2, timeoutMs) <= 0)
        return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        ssize_t n;
        while ((n = read(fds[i].fd, buffer, sizeof buffer)) > 0)
            (i == 0 ? m_result.out : m_result.err).append(buffer, static_cast<std::size_t>(n));
    }
}

const std::string& ChildProcess::outputSoFar()
{
    drain(0);
    return m_result.out;
}

const std::string& ChildProcess::errorSoFar()
{
    drain(0);
    return m_result.err;
}

ChildProcess::Result ChildProcess::wait(double timeoutSeconds)
{
    if (m_done)
        return m_result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        // Draining each turn keeps a full pipe from blocking the child, and the 20 ms poll paces
        // the loop.
        drain(20);
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_result.err += "\n[killed: time-out]\n";
            break;
        }
    }
    // What the child wrote just before it ended.
    fcntl(m_out, F_SETFL, 0);
    fcntl(m_err, F_SETFL, 0);
    drain(0);
    char buffer[4096];
    ssize_t n;
    while ((n = read(m_out, buffer, sizeof buffer)) > 0)
        m_result.out.append(buffer, static_cast<std::size_t>(n));
    while ((n = read(m_err, buffer, sizeof buffer)) > 0)
        m_result.err.append(buffer, static_cast<std::size_t>(n));
    // For example, a child killed at the deadline by SIGKILL (9) gets 137.
    m_result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_done = true;
    return m_result;
}
