#pragma once

#include <string>
#include <vector>

// Where `korvane play NAME` finds a pattern that is not a file path: the
// example patterns installed with the tool (share/korvane/patterns beside
// its bin folder), or, for a tool run from its build tree, the source tree's
// examples/patterns.
class PatternLookup {
public:
    // The file to read for what the user typed: the path itself when it
    // names a file or contains a '/', else the first example pattern called
    // NAME or NAME.json; the text as typed when none exists (its read then
    // fails with the system's reason).
    static std::string resolve(const std::string& typed);
    // The folders searched, in order.
    static std::vector<std::string> folders();
};
