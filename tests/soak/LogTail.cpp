/*
 * Keeps the library's latest log lines in a bounded in-memory queue: receive stamps each line with
 * seconds since start and the level, while clear and lines empty or copy the queue under the same
 * mutex, so they can run alongside the callback.
 */
#include "soak/LogTail.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

constexpr std::size_t kKept = 200;

std::mutex g_lock;
std::deque<std::string> g_lines;
const auto g_start = std::chrono::steady_clock::now();

} // namespace

void LogTail::install()
{
    kvn_setLogCallback(&LogTail::receive);
}

void LogTail::clear()
{
    std::lock_guard lock(g_lock);
    g_lines.clear();
}

std::vector<std::string> LogTail::lines()
{
    std::lock_guard lock(g_lock);
    return {g_lines.begin(), g_lines.end()};
}

void LogTail::receive(kvn_log_level_t level, const char* tag, const char* message)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%10.3f L%d ", seconds, static_cast<int>(level));
    std::string line = std::string(prefix) + "[" + (tag ? tag : "") + "] " + (message ? message : "");
    std::lock_guard lock(g_lock);
    g_lines.push_back(std::move(line));
    // Only the last 200 lines stay: each push past kKept drops the oldest.
    if (g_lines.size() > kKept)
        g_lines.pop_front();
}
