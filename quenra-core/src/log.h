#pragma once

// The engine's own log, independent of the SDK's so that the engine can be
// used alone. Process-wide: a level threshold (2 at start) and a callback
// (none at start; without one nothing is delivered). Levels: 2 info,
// 3 warning, 4 error.
namespace qnc {

// (level, source "file.cpp:line", message); runs on the thread that logs.
using LogCallback = void (*)(int level, const char* source, const char* message);

void set_log_level(int level);
void set_log_callback(LogCallback callback);

namespace log {

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;
// Each text delivered is cut to this many characters.
constexpr unsigned kMaxText = 65535;

void set_level(int level);
int level();
void set_callback(LogCallback callback);
// printf-style message, delivered when level reaches the threshold and a
// callback is set.
void log(int level, const char* file, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The part of a path after its last '/' or '\'.
const char* basename(const char* path);

} // namespace log
} // namespace qnc

#define QNC_LOG(level, ...) ::qnc::log::log((level), __FILE__, __LINE__, __VA_ARGS__)
