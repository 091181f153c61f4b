#pragma once

#include <string>

// Whole-file reads for the korvane commands (pattern documents).
class TextFile {
public:
    // Appends the file's bytes to text. On failure returns false and sets
    // error to the system's reason.
    static bool read(const std::string& path, std::string& text, std::string& error);
};
