#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/korvane/CsvWriter.h"
#include "tools/korvane/IRenderSink.h"
#include "tools/korvane/InterruptFlag.h"
#include "tools/korvane/RgbImage.h"
#include "tools/korvane/WavWriter.h"

// The file a command writes its result to (-o FILE): WAV or CSV, written
// as the frames come, or a PNG picture drawn at the end. --format names the
// format; without it, the file's extension tells it.
//
// From open() on, Ctrl-C (SIGINT) and SIGTERM raise interrupted() instead of
// ending the process, and a file not finished when the object goes away is
// removed: a failed or interrupted run leaves nothing half written. Only a
// plain file is removed, never such as /dev/null.
class OutputFile {
public:
    enum class Format { Unknown, Wav, Csv, Png };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether option is -o/--output or --format; if so, it takes value, or
    // sets error when value is missing or not one it knows.
    bool parse(const std::string& option, const char* value, std::string& error);
    // After the command line: false with error when no file was given or
    // its format is not known.
    bool resolve(std::string& error);

    // Creates the file. WAV: one 32-bit float channel per name of
    // channelColumns. CSV: a header of timeColumn and channelColumns, then
    // a row per frame. PNG: nothing yet (see writePicture). False with error.
    bool open(long sampleRate, const std::string& timeColumn, const std::vector<std::string>& channelColumns,
              std::string& error);

    const std::string& path() const { return m_path; }
    Format format() const { return m_format; }
    // Where the frames of a WAV or CSV file go; nullptr for a picture.
    IRenderSink* sink() { return m_sink; }

    bool interrupted() const { return m_interrupt && m_interrupt->raised(); }
    // The flag for work that polls it; nullptr before open().
    const std::atomic<bool>* interruption() const { return m_interrupt ? &m_interrupt->flag() : nullptr; }

    // "cannot write 'FILE': why", the message of every write failure.
    std::string cannotWrite(const std::string& why) const;

    // Completes a WAV or CSV file after its last frames. False with error.
    bool finish(std::string& error);
    // Writes picture to the PNG file and closes it. False with error.
    bool writePicture(const RgbImage& picture, std::string& error);
    // Removes the file now, even a finished one (a run interrupted at its end).
    void discard();

private:
    struct Closer {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    std::string m_path;
    Format m_format = Format::Unknown;
    bool m_formatGiven = false;
    // Declared before the writers: the handlers stay until the file is gone.
    std::optional<InterruptFlag> m_interrupt;
    WavWriter m_wav;
    CsvWriter m_csv;
    std::unique_ptr<FILE, Closer> m_picture;
    IRenderSink* m_sink = nullptr;
    bool m_opened = false;
    bool m_finished = false;
};
