/*
 * Collects logger callback calls in a mutex-guarded global list; tests install the callback, then
 * read a copy of the records.
 */
#include "support/LogCapture.h"

#include <mutex>

#include "core/Logger.h"

namespace {

std::mutex g_lock;
std::vector<LogRecord> g_records;

} // namespace

namespace LogCapture {

void callback(kvn_log_level_t level, const char* tag, const char* message)
{
    std::lock_guard lock(g_lock);
    // A null tag or message is stored as an empty string.
    g_records.push_back({level, tag ? tag : "", message ? message : ""});
}

void install()
{
    Logger::setLogCallback(&callback);
    clear();
}

void clear()
{
    std::lock_guard lock(g_lock);
    g_records.clear();
}

std::vector<LogRecord> records()
{
    std::lock_guard lock(g_lock);
    return g_records;
}

bool has(const std::string& tag, const std::string& message)
{
    // Works on a copy, so the callback can keep logging from other threads meanwhile.
    for (const auto& r : records())
        if (r.tag == tag && r.message == message)
            return true;
    return false;
}

const LogRecord* find(const std::vector<LogRecord>& records, const std::string& tag, const std::string& prefix)
{
    for (const auto& r : records)
        if (r.tag == tag && r.message.rfind(prefix, 0) == 0)
            return &r;
    return nullptr;
}

} // namespace LogCapture
