#pragma once

#include <atomic>
#include <chrono>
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
    // The lines of takeLog() on stderr, indented, as "  TAG: message".
    void printLog() { print(takeLog()); }
    static void print(const std::vector<LogLine>& lines);
    // Whether an error has been logged under tag (with or without verbose).
    bool errorLogged(const std::string& tag) const;

    // Connection callback state: the last state and error it reported.
    kvn_connection_state_t lastState() const { return m_state.load(); }
    kvn_error_t lastError() const { return m_error.load(); }
    int callbackCount() const { return m_callbacks.load(); }

    // Waits until the connection callback has been called more than `seen`
    // times, the time is up or `stop` is raised; whether it was called.
    bool waitForCallback(int seen, std::chrono::steady_clock::duration limit, const std::atomic<bool>& stop) const;
    // The outcome of a connection call accepted when callbackCount() was
    // `seen`, within timeoutSeconds: kExitOk once connected. Otherwise it
    // disconnects and returns kExitInterrupted when `stop` rose, or prints
    // why on stderr ("korvane COMMAND: ...", then the log) and returns
    // kExitFailed.
    int awaitConnection(const char* command, int seen, double timeoutSeconds, const std::atomic<bool>& stop);
    // describe(code), then why the instance refused when the library says
    // more than the code: "-6 (Device not reachable): WiFi: the vest at ...".
    std::string explain(int code) const;
    // Why the instance last refused (kvn_exp_getLastRefusalReason), "" when
    // the library says no more than the code.
    std::string refusalReason() const;
    // "Connected to vest N (SDK text T), firmware F, model M." on stdout.
    void printConnected();
    // Asks the library to disconnect and waits for the callback (6 s at most).
    void disconnect();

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
