/*
 * Keeps the log level and callback in process-wide atomics and formats each message on the calling
 * thread. log reads the threshold and callback, measures the formatted text, then formats it into
 * a string cut to kMaxText characters. It hands the callback a "file:line" source built from the
 * path's basename.
 */
#include "quenra-core/src/log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace qnc {

namespace {

std::atomic<int> g_level{log::kInfo};
std::atomic<LogCallback> g_callback{nullptr};

// Text of kMaxText characters or fewer passes unchanged.
std::string cut(std::string text)
{
    if (text.size() > log::kMaxText)
        text.resize(log::kMaxText);
    return text;
}

} // namespace

void set_log_level(int level)
{
    log::set_level(level);
}

void set_log_callback(LogCallback callback)
{
    log::set_callback(callback);
}

namespace log {

void set_level(int level)
{
    g_level = level;
}

int level()
{
    return g_level;
}

void set_callback(LogCallback callback)
{
    g_callback = callback;
}

const char* basename(const char* path)
{
    if (path == nullptr)
        return "";
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

void log(int level, const char* file, int line, const char* format, ...)
{
    // Loaded once, so a concurrent set_callback cannot swap the callback between the null check
    // and the call.
    const LogCallback callback = g_callback.load();
    if (level < g_level.load() || callback == nullptr || format == nullptr)
        return;

    // Each call formats its own texts, so concurrent engines never mix them.
    va_list args;
    va_start(args, format);
    va_list sizing;
    // A va_list can be walked only once: the copy serves the sizing pass and args the real one.
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message;
    // A length of 0, or a negative one from a formatting error, leaves the message empty.
    if (length > 0) {
        const auto kept = std::min<std::size_t>(static_cast<std::size_t>(length), kMaxText);
        // One byte more for the terminator vsnprintf writes, dropped by the resize below; a
        // 70000-character message keeps 65535.
        message.resize(kept + 1);
        std::vsnprintf(message.data(), kept + 1, format, args);
        message.resize(kept);
    }
    va_end(args);

    char location[32];
    std::snprintf(location, sizeof location, ":%d", line);
    const std::string source = cut(std::string(basename(file)) + location);
    callback(level, source.c_str(), message.c_str());
}

} // namespace log
} // namespace qnc
