#pragma once

#include <atomic>
#include <sstream>
#include <string>

#include <KorvaneSDK.h>

// One log message under construction. Write it like an output stream; it is
// delivered to the process-wide sink when it goes out of scope:
//
//     Logger(eLogWarn, "Handler") << "No device connected.";
//
// The sink is the rotating log file until the application installs its own
// callback, which then receives (level, tag, text) on the writing thread.
class Logger {
public:
    Logger(kvn_log_level_t level, std::string tag);
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    template <typename T>
    Logger& operator<<(const T& value)
    {
        m_message << value;
        return *this;
    }

    // Messages below this level are dropped. Every SDK instance sets it to info.
    static void setMaxLevel(kvn_log_level_t level);
    // Whether a message at this level reaches a sink: a caller on a hot path
    // may skip building one that would be dropped.
    static bool enabled(kvn_log_level_t level);
    // Delivers a message built elsewhere (without a stream).
    static void deliver(kvn_log_level_t level, const char* tag, const char* message);
    // Replaces the file sink for every later message; null silences logging.
    static int setLogCallback(kvn_log_callback_t callback);
    // Opens the rotating log file, unless an application callback is installed.
    static void makeLogger(const std::string& path);
    // The file sink: "[tag] message" at the given level.
    static void defaultLog(kvn_log_level_t level, const char* tag, const char* message);
    // The rendering engine's messages enter here, under the tag "QuenraCore".
    static void zirLogCallback(int level, const char* source, const char* message);

    static constexpr const char* kLoggerName = "KorvaneSDK";
    static constexpr std::size_t kMaxFileSize = 5 * 1024 * 1024;
    static constexpr std::size_t kMaxFiles = 10;

private:
    std::ostringstream m_message;
    kvn_log_level_t m_level;
    std::string m_tag;

    // Atomics so that a late change from another thread is not a data race;
    // the application is still expected to set them before heavy use.
    static std::atomic<kvn_log_callback_t> m_callback;
    static std::atomic<int> m_max_level;
    static std::atomic<bool> m_callbackSet;
};
