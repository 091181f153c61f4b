/*
 * Runs the SDK's loopback-device name lookup with standard error sent to a temporary file. It then
 * writes each captured line back to standard error, dropping only the WASAPI line, and copies the
 * returned names into strings. StderrToFile does the redirection: its constructor puts the
 * temporary file in place of descriptor 2, and text() or the destructor puts the saved descriptor
 * back. That way standard error is restored before names() writes the filtered lines.
 */
#include "tools/korvane/CaptureDeviceList.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "KorvaneSDKExperimental.h"

namespace {

// Matched against whole lines without their newline, so a line with any other text around it is
// passed on.
constexpr const char* kWindowsOnly = "Audio interface WASAPI not found";

// Standard error sent to an unnamed temporary file for the object's lifetime;
// what was written is read back with text(). Without a temporary file,
// standard error is left as it is.
class StderrToFile {
public:
    StderrToFile() : m_file(std::tmpfile())
    {
        // Flushes what stdio already buffered so that it reaches the real standard error, not the
        // temporary file.
        std::fflush(stderr);
        if (m_file)
            m_saved = ::dup(STDERR_FILENO);
        // m_saved stays -1 when there is no temporary file or dup fails; then nothing is
        // redirected and restore() does nothing.
        if (m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrToFile()
    {
        restore();
        if (m_file)
            std::fclose(m_file);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    // Gives standard error back and returns what was written meanwhile.
    std::string text()
    {
        // Restoring first flushes stderr's buffer into the file, so the read-back holds everything
        // written.
        restore();
        std::string written;
        if (!m_file)
            return written;
        // The file position is at the end after writing, so it is moved back to the start before
        // reading.
        std::rewind(m_file);
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file))
            written.append(buffer, n);
        return written;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Setting -1 makes later calls, such as the destructor's after text(), do nothing.
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

} // namespace

std::vector<std::string> CaptureDeviceList::names(int& result)
{
    const char** names = nullptr;
    int count = 0;
    std::string complaints;
    {
        StderrToFile captured;
        result = kvn_exp_getLoopbackDevicesNames(&names, &count);
        complaints = captured.text();
    }
    // Splits on '\n': for "x\nAudio interface WASAPI not found\n" only "x" is printed; a last line
    // without a newline ends at size(), and empty lines are dropped.
    std::size_t start = 0;
    while (start < complaints.size()) {
        std::size_t end = complaints.find('\n', start);
        if (end == std::string::npos)
            end = complaints.size();
        const std::string line = complaints.substr(start, end - start);
        if (!line.empty() && line != kWindowsOnly)
            std::fprintf(stderr, "%s\n", line.c_str());
        start = end + 1;
    }
    std::vector<std::string> found;
    // names and count are read only when the lookup succeeded.
    if (result == eNoError)
        for (int i = 0; i < count; ++i)
            found.emplace_back(names[i]);
    return found;
}
