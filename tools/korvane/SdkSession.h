#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KorvaneSDK.h"

// One SDK instance for a korvane command, freed on destruction. The library
// logs to this object instead of a file: warnings and errors are kept for
// the command to print, and --verbose shows every line live on stderr.
// Only one session exists per process (the log callback is process-wide).
class SdkSession {
public:
    struct LogLine {
        kvn_log_level_t level;
        std::string tag;
        std::string message;
    };

    explicit SdkSession(bool verbose);
    ~SdkSession();
    SdkSession(const SdkSession&) = delete;
    SdkSession& operator=(const SdkSession&) = delete;

    // Instance id, negative if the instance could not be created.
    int id() const { return m_id; }

    // Warnings and errors logged since the last call (none with verbose:
    // every line has been shown as it came).
    std::vector<LogLine> takeLog();

    // Connection callback state: the last state and error it reported.
    kvn_connection_state_t lastState() const { return m_state.load(); }
    kvn_error_t lastError() const { return m_error.load(); }
    int callbackCount() const { return m_callbacks.load(); }

    // "auto", "usb", "wifi", "bt" (or "bluetooth").
    static std::optional<kvn_output_t> outputFromText(const std::string& text);
    static const char* outputName(kvn_output_t output);
    // A code's name and text, e.g. "eDeviceNotReachable (-6): Device not reachable".
    static std::string describe(int code);
    // The vest model as text, e.g. "0x0122FFFF".
    static std::string deviceTypeText(kvn_device_type_t type);
    // A serial number: decimal (leading zeros allowed), or hexadecimal with 0x.
    static std::optional<uint32_t> serialFromText(const std::string& text);

private:
    static void onLog(kvn_log_level_t level, const char* tag, const char* message);
    static void onConnection(kvn_connection_state_t state, kvn_error_t error, uint32_t serial, void* self);

    int m_id = -1;
    std::atomic<kvn_connection_state_t> m_state{eDisconnected};
    std::atomic<kvn_error_t> m_error{eNoError};
    std::atomic<int> m_callbacks{0};
};
