/*
 * Writes CSV output. open() creates the file and writes the header, write() appends one row per
 * frame with its time, and finish() flushes and closes the file. Each failure is kept as strerror
 * text in m_error. m_frame carries over between write() calls, so the times continue from where
 * the last call ended.
 */
#include "tools/korvane/CsvWriter.h"

#include <cerrno>
#include <charconv>
#include <cstring>

bool CsvWriter::open(const std::string& path, const std::string& timeColumn,
                     const std::vector<std::string>& channelColumns, double sampleRate)
{
    m_file.reset(std::fopen(path.c_str(), "wb"));
    if (!m_file) {
        m_error = std::strerror(errno);
        return false;
    }
    // The channel count fixes how many interleaved floats each frame in write() reads.
    m_channels = static_cast<unsigned>(channelColumns.size());
    m_sampleRate = sampleRate;
    std::string header = timeColumn;
    for (const std::string& column : channelColumns)
        header += ',' + column;
    header += '\n';
    if (std::fputs(header.c_str(), m_file.get()) == EOF) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool CsvWriter::write(const float* frames, std::size_t frameCount)
{
    char number[32];
    for (std::size_t i = 0; i < frameCount; ++i, ++m_frame) {
        // Microseconds tell apart the samples of every rate up to 96 kHz.
        const int n = std::snprintf(number, sizeof number, "%.6f", static_cast<double>(m_frame) / m_sampleRate);
        // The time is the frame index over the rate: frame 3 at 1000 Hz gives "0.003000". The row
        // is reset to that text, reusing the string's buffer for every frame.
        m_row.assign(number, static_cast<std::size_t>(n));
        for (unsigned c = 0; c < m_channels; ++c) {
            // The shortest text that reads back as the same float.
            const auto result = std::to_chars(number, number + sizeof number, frames[i * m_channels + c]);
            m_row += ',';
            // result.ptr marks the end of the digits, because to_chars writes no terminator.
            m_row.append(number, result.ptr);
        }
        m_row += '\n';
        // Each row is written whole; a short write stops at that frame and leaves the earlier rows
        // in the file.
        if (std::fwrite(m_row.data(), 1, m_row.size(), m_file.get()) != m_row.size()) {
            m_error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool CsvWriter::finish()
{
    // ferror also catches an earlier failed write that fflush alone might not report.
    const bool flushed = std::fflush(m_file.get()) == 0 && !std::ferror(m_file.get());
    if (!flushed)
        m_error = std::strerror(errno);
    // release() hands the FILE to fclose so the deleter does not close it again; a close error is
    // recorded only when no flush error already was.
    const bool closed = std::fclose(m_file.release()) == 0;
    if (flushed && !closed)
        m_error = std::strerror(errno);
    return flushed && closed;
}
