#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Moves the whole process into a private network namespace with only a
// loopback interface, before any thread starts: as root a plain network
// namespace, otherwise inside a user namespace of its own. Returns an empty
// string, or why it could not.
std::string enterPrivateNetwork();

// A veth pair inside the private namespace: the test's side kvh0 with
// 10.77.0.1/24, and the vests' side kvv0 with 10.77.0.2/24 in a second
// namespace that belongs to one thread. Code run through runInVestNamespace
// (sockets, emulated vests) lives on the vests' side.
class VestNetwork {
public:
    static constexpr const char* kHostAddress = "10.77.0.1";
    static constexpr const char* kVestAddress = "10.77.0.2";
    static constexpr const char* kBroadcast = "10.77.0.255";

    VestNetwork() = default;
    ~VestNetwork();

    // An empty string, or what failed.
    std::string setUp();
    void runInVestNamespace(const std::function<void()>& job);

private:
    void vestThread();

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_jobDone = false;
    bool m_quit = false;
    int m_vestThreadId = 0;
    std::string m_vestError;
    bool m_ready = false;
};
