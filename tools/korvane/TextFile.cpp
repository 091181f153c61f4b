/*
 * Reads whole files into strings through stdio, with a guarded variant that checks the path's type
 * and size through std::filesystem before reading.
 */
#include "tools/korvane/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool TextFile::read(const std::string& path, std::string& text, std::string& error)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    char chunk[65536];
    std::size_t n = 0;
    // fread returns 0 both at end of file and on error; ferror below tells them apart.
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, n);
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool TextFile::readRegular(const std::string& path, std::uintmax_t maxBytes, std::string& text, std::string& error)
{
    std::error_code status;
    // is_regular_file follows symlinks, so a link to a regular file passes; a missing path sets
    // status and reports its message.
    if (!std::filesystem::is_regular_file(path, status)) {
        error = status ? status.message() : "not a regular file";
        return false;
    }
    if (const auto size = std::filesystem::file_size(path, status); status || size > maxBytes) {
        error = status ? status.message() : "larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    return read(path, text, error);
}
