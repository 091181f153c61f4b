#pragma once

#include <cstdint>
#include <string>

// Whole-file reads for the korvane commands (pattern documents).
class TextFile {
public:
    // Appends the file's bytes to text. On failure returns false and sets
    // error to the system's reason.
    static bool read(const std::string& path, std::string& text, std::string& error);

    // read() of a regular file of at most maxBytes only: a name given from
    // outside (an OSC message, a mapping) such as /dev/zero, a named pipe or
    // a folder cannot stall or swamp the reader. Returns false for anything
    // else, with error saying why.
    static bool readRegular(const std::string& path, std::uintmax_t maxBytes, std::string& text, std::string& error);
};
