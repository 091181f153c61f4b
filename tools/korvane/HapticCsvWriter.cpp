/*
 * Writes CSV rows through a stdio file held by a unique_ptr. open creates the file and writes the
 * header. Each write formats a whole block into m_rows and writes it with one fwrite. m_frame
 * keeps counting across calls, so the time column continues from block to block. finish flushes
 * and closes the file, keeping the first error it meets.
 */
#include "tools/korvane/HapticCsvWriter.h"

#include <cerrno>
#include <charconv>
#include <cstring>

bool HapticCsvWriter::open(const std::string& path, double sampleRate)
{
    // "wb" truncates any existing file.
    m_file.reset(std::fopen(path.c_str(), "wb"));
    if (!m_file) {
        m_error = std::strerror(errno);
        return false;
    }
    m_sampleRate = sampleRate;
    if (std::fputs("time_s,haptic\n", m_file.get()) == EOF) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool HapticCsvWriter::write(const float* frames, std::size_t frameCount)
{
    char number[32];
    // m_rows is reused for every block, so its capacity carries over between calls.
    m_rows.clear();
    for (std::size_t i = 0; i < frameCount; ++i, ++m_frame) {
        // Microseconds tell apart the samples of every rate up to 96 kHz.
        const int n = std::snprintf(number, sizeof number, "%.6f,", static_cast<double>(m_frame) / m_sampleRate);
        m_rows.append(number, static_cast<std::size_t>(n));
        // The shortest text that reads back as the same float.
        const auto result = std::to_chars(number, number + sizeof number, frames[i]);
        m_rows.append(number, result.ptr);
        m_rows += '\n';
    }
    if (std::fwrite(m_rows.data(), 1, m_rows.size(), m_file.get()) != m_rows.size()) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool HapticCsvWriter::finish()
{
    // The close is attempted even after a failed flush. release() keeps the Closer from closing
    // the file a second time.
    const bool flushed = std::fflush(m_file.get()) == 0 && !std::ferror(m_file.get());
    if (!flushed)
        m_error = std::strerror(errno);
    const bool closed = std::fclose(m_file.release()) == 0;
    if (flushed && !closed)
        m_error = std::strerror(errno);
    return flushed && closed;
}
