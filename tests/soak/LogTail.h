#pragma once

#include <KorvaneSDK.h>

#include <string>
#include <vector>

// The library's latest log lines, kept in memory through the process-wide
// log callback, so that a failed cycle can show what the SDK said.
class LogTail {
public:
    // Installs the callback; call before the first instance is created.
    static void install();
    static void clear();
    static std::vector<std::string> lines();

private:
    static void receive(kvn_log_level_t level, const char* tag, const char* message);
};
