#pragma once

#include <string>
#include <vector>

#include <KorvaneSDK.h>

// Collects what the library logs through the application callback.
struct LogRecord {
    kvn_log_level_t level;
    std::string tag;
    std::string message;
};

namespace LogCapture {

// Installs the capturing callback (replacing the file sink) and empties it.
void install();
void clear();
std::vector<LogRecord> records();
// True if a record has this tag and exactly this message.
bool has(const std::string& tag, const std::string& message);
// The record with this tag whose message starts with prefix, or null.
const LogRecord* find(const std::vector<LogRecord>& records, const std::string& tag, const std::string& prefix);
void callback(kvn_log_level_t level, const char* tag, const char* message);

} // namespace LogCapture
