/*
 * Turns a pattern name typed on the command line into a file path, searching the example-pattern
 * folders in order.
 */
#include "tools/korvane/PatternLookup.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> PatternLookup::folders()
{
    std::vector<std::string> found;
    std::error_code error;
    // The link to the running executable; when it cannot be read, only the source-tree folder is
    // searched.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        found.push_back((program.parent_path() / KORVANE_BIN_TO_PATTERNS).lexically_normal().string());
    found.push_back(KORVANE_SOURCE_PATTERNS);
    return found;
}

std::string PatternLookup::resolve(const std::string& typed)
{
    std::error_code error;
    if (typed.find('/') != std::string::npos || fs::exists(typed, error))
        return typed;
    for (const auto& folder : folders()) {
        // Each folder tries the exact name before adding .json: "heartbeat" looks for heartbeat,
        // then heartbeat.json.
        for (const std::string& name : {typed, typed + ".json"}) {
            const fs::path candidate = fs::path(folder) / name;
            if (fs::is_regular_file(candidate, error))
                return candidate.string();
        }
    }
    return typed;
}
