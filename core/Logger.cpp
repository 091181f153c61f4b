/*
 * Routes the SDK's and the rendering engine's messages to one process-wide sink held in atomics:
 * the rotating spdlog file by default, or an application callback. Each delivery hands the message
 * to RefusalScope before the level filter, so a refusal's reason is kept even when the log drops
 * the message. Only a callback set before makeLogger keeps the file from being opened.
 */
#include "core/Logger.h"

#include "core/RefusalScope.h"

#include <chrono>
#include <cstdio>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

std::atomic<kvn_log_callback_t> Logger::m_callback{&Logger::defaultLog};
std::atomic<int> Logger::m_max_level{eLogTrace};
std::atomic<bool> Logger::m_callbackSet{false};

Logger::Logger(kvn_log_level_t level, std::string tag) : m_level(level), m_tag(std::move(tag)) {}

Logger::~Logger()
{
    // Every exception is caught here because one leaving a destructor, which is noexcept by
    // default, terminates the program.
    try {
        const std::string text = m_message.str();
        deliver(m_level, m_tag.c_str(), text.c_str());
    } catch (...) {
        // A message that cannot be delivered is dropped; the writer carries on.
    }
}

void Logger::deliver(kvn_log_level_t level, const char* tag, const char* message)
{
    RefusalScope::logged(level, message);
    kvn_log_callback_t callback = m_callback.load();
    if (level >= m_max_level.load() && callback != nullptr)
        callback(level, tag, message);
}

bool Logger::enabled(kvn_log_level_t level)
{
    return level >= m_max_level.load() && m_callback.load() != nullptr;
}

void Logger::setMaxLevel(kvn_log_level_t level)
{
    m_max_level = level;
}

int Logger::setLogCallback(kvn_log_callback_t callback)
{
    m_callbackSet = true;
    m_callback = callback;
    return 0;
}

void Logger::makeLogger(const std::string& path)
{
    // After any setLogCallback call, even one with null, no file is created.
    if (m_callbackSet)
        return;
    try {
        // Checked first so that a second instance neither creates nor rotates its own file.
        if (spdlog::get(kLoggerName))
            throw spdlog::spdlog_ex(std::string("logger with name '") + kLoggerName + "' already exists");
        auto logger = spdlog::rotating_logger_mt(kLoggerName, path, kMaxFileSize, kMaxFiles,
                                                 /*rotate_on_open=*/true);
        spdlog::flush_every(std::chrono::seconds(1));
        logger->set_level(static_cast<spdlog::level::level_enum>(m_max_level.load()));
    } catch (const spdlog::spdlog_ex& e) {
        std::printf("Log initialization failed: %s\n", e.what());
        std::fflush(stdout);
    }
}

void Logger::defaultLog(kvn_log_level_t level, const char* tag, const char* message)
{
    // Levels outside trace to just below off are dropped rather than cast out of range into
    // spdlog's level enum.
    if (level < eLogTrace || level >= eLogOff)
        return;
    auto logger = spdlog::get(kLoggerName);
    if (!logger)
        return;
    logger->log(static_cast<spdlog::level::level_enum>(level), "[{}] {}", tag ? tag : "",
                message ? message : "");
}

void Logger::zirLogCallback(int level, const char* /*source*/, const char* message)
{
    RefusalScope::logged(static_cast<kvn_log_level_t>(level), message);
    kvn_log_callback_t callback = m_callback.load();
    // Unlike deliver, this passes a fixed tag to the callback, ignores the engine's source
    // argument and casts the int level without a range check.
    if (level < m_max_level.load() || callback == nullptr)
        return;
    callback(static_cast<kvn_log_level_t>(level), "QuenraCore", message);
}
