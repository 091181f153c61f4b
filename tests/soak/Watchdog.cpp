/*
 * Runs one watcher thread that checks once a second how long the step named by step() has been
 * under way. When that reaches the limit, it prints the step and the log tail and ends the process
 * at once.
 */
#include "soak/Watchdog.h"

#include <unistd.h>

#include <cstdio>

#include "soak/LogTail.h"

// m_thread is the last member declared, so every field it reads is set before watch() starts.
Watchdog::Watchdog(std::chrono::seconds limit) : m_limit(limit), m_thread(&Watchdog::watch, this) {}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::step(std::string what)
{
    std::lock_guard lock(m_lock);
    m_step = std::move(what);
    m_since = std::chrono::steady_clock::now();
}

void Watchdog::watch()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        m_wake.wait_for(lock, std::chrono::seconds(1));
        // A wait that ends early, or a step restarted by step(), only leads to another check,
        // never to a failure.
        if (m_quit || std::chrono::steady_clock::now() - m_since < m_limit)
            continue;
        std::fprintf(stdout, "FAIL: hang: no progress for %lld s in: %s\nlatest log lines:\n",
                     static_cast<long long>(m_limit.count()), m_step.c_str());
        for (const auto& line : LogTail::lines())
            std::fprintf(stdout, "  %s\n", line.c_str());
        std::fflush(stdout);
        ::_exit(3);
    }
}
