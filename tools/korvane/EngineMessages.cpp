/*
 * Keeps the engine's log messages at warning level or above in a list for the whole process.
 * collect() installs the callback, and take() returns what has gathered and leaves the list empty.
 */
#include "tools/korvane/EngineMessages.h"

#include <utility>

#include "quenra-core/src/log.h"

namespace {

std::vector<std::string> g_messages;

void onEngineLog(int level, const char*, const char* message)
{
    if (level >= qnc::log::kWarning)
        g_messages.emplace_back(message ? message : "");
}

} // namespace

void EngineMessages::collect()
{
    qnc::set_log_level(qnc::log::kWarning);
    qnc::set_log_callback(&onEngineLog);
}

std::vector<std::string> EngineMessages::take()
{
    return std::exchange(g_messages, {});
}
