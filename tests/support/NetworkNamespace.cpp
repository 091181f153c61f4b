/*
 * Isolates tests from the machine's network. enterPrivateNetwork moves the whole process into a
 * new network namespace, adding a user namespace when not root. VestNetwork creates a veth pair
 * and starts a thread that unshares into a namespace of its own, moves one end there by that
 * thread's id, then runs jobs on the thread, handing them over through m_job and m_jobDone under
 * m_lock and m_wake. setUp must succeed before runInVestNamespace is used; the destructor stops
 * the thread and deletes the link.
 */
#include "support/NetworkNamespace.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// True only if the stream accepted the text and the flush succeeded.
bool writeFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string run(const std::string& command)
{
    // Output goes to this process's stdout; success is an exit status of 0, reported as an empty
    // string.
    const int status = std::system((command + " 2>&1").c_str());
    return status == 0 ? std::string() : "'" + command + "' failed";
}

} // namespace

std::string enterPrivateNetwork()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) < 0)
            return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    } else {
        // Read before unshare, since inside a new user namespace the ids show as unmapped until
        // the maps are written. Mapping "0 uid 1" makes the caller root inside, which lets it
        // configure the new network; setgroups must be denied before an unprivileged process may
        // write gid_map.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) < 0)
            return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "could not map the user into its namespace";
    }
    // A new network namespace starts with loopback down.
    return run("ip link set lo up");
}

VestNetwork::~VestNetwork()
{
    // The thread exists only if setUp got far enough to start it.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Deleting one end of a veth pair removes its peer too; runs even after a failed setUp, with
    // output discarded.
    std::system("ip link del kvh0 >/dev/null 2>&1");
}

std::string VestNetwork::setUp()
{
    if (auto error = run("ip link add kvh0 type veth peer name kvv0"); !error.empty())
        return error;
    // Waits for m_ready so m_vestThreadId and m_vestError are set before they are read.
    m_thread = std::thread(&VestNetwork::vestThread, this);
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_ready; });
    }
    if (!m_vestError.empty())
        return m_vestError;
    // Moves kvv0 into the network namespace of the thread whose id is given.
    for (const std::string& command : {
             "ip link set kvv0 netns " + std::to_string(m_vestThreadId),
             std::string("ip addr add ") + kHostAddress + "/24 dev kvh0",
             std::string("ip link set kvh0 up"),
         })
        if (auto error = run(command); !error.empty())
            return error;

    std::string error;
    // Runs on the vest thread, stops at the first failing command and blocks until done; error is
    // captured by reference.
    runInVestNamespace([&] {
        for (const std::string& command : {std::string("ip link set lo up"),
                                           std::string("ip addr add ") + kVestAddress + "/24 dev kvv0",
                                           std::string("ip link set kvv0 up")})
            if (error.empty())
                error = run(command);
    });
    if (!error.empty())
        return error;
    // Wait until the link is up on the test's side.
    return run("for i in $(seq 50); do ip -o link show kvh0 | grep -q LOWER_UP && exit 0; sleep 0.1; done; exit 1");
}

void VestNetwork::runInVestNamespace(const std::function<void()>& job)
{
    std::unique_lock lock(m_lock);
    // Clearing m_jobDone makes the wait below end only once this job has run.
    m_job = job;
    m_jobDone = false;
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_jobDone; });
}

void VestNetwork::vestThread()
{
    // A network namespace of this thread alone: what it creates, and the
    // threads and processes it starts, live on the vests' side.
    {
        std::lock_guard lock(m_lock);
        // m_ready is set even when unshare fails, so setUp never hangs and reports the error.
        if (::unshare(CLONE_NEWNET) < 0)
            m_vestError = std::string("unshare in the vest thread: ") + std::strerror(errno);
        m_vestThreadId = static_cast<int>(::syscall(SYS_gettid));
        m_ready = true;
    }
    m_wake.notify_all();
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || (m_job && !m_jobDone); });
        if (m_quit)
            return;
        // The job runs without the lock held, so the destructor can set m_quit meanwhile; the quit
        // is seen once the job ends.
        auto job = std::move(m_job);
        m_job = nullptr;
        lock.unlock();
        job();
        lock.lock();
        m_jobDone = true;
        m_wake.notify_all();
    }
}
