/*
 * Picks the output file's format from --format or the file's extension, creates the file through
 * the WAV or CSV writer or as a plain file for a PNG, and removes it again unless the run
 * completes it. The calls go parse() for each option, resolve() after the command line, open(),
 * then finish() for WAV or CSV or writePicture() for PNG. discard() or the destructor removes an
 * unfinished file, and m_opened with m_finished decides whether the destructor removes anything.
 */
#include "tools/korvane/OutputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

OutputFile::Format formatNamed(std::string name)
{
    // Case is ignored, so "WAV" and "Png" name formats too.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "wav")
        return OutputFile::Format::Wav;
    if (name == "csv")
        return OutputFile::Format::Csv;
    if (name == "png")
        return OutputFile::Format::Png;
    return OutputFile::Format::Unknown;
}

OutputFile::Format formatOfPath(const std::string& path)
{
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // Only a dot after the last slash starts an extension: "out.d/take" has none, while "take.WAV"
    // gives Wav.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return OutputFile::Format::Unknown;
    return formatNamed(path.substr(dot + 1));
}

} // namespace

OutputFile::~OutputFile()
{
    if (m_opened && !m_finished)
        discard();
}

bool OutputFile::parse(const std::string& option, const char* value, std::string& error)
{
    if (option == "-o" || option == "--output") {
        if (!value || !*value)
            error = option + ": expected a file name";
        else
            m_path = value;
        // True even with error set: the option is known, and the caller reports the error.
        return true;
    }
    if (option == "--format") {
        m_format = value ? formatNamed(value) : Format::Unknown;
        if (m_format == Format::Unknown)
            error = std::string("--format: expected wav, csv or png, got '") + (value ? value : "") + "'";
        // An explicit --format wins over the extension in resolve().
        m_formatGiven = true;
        return true;
    }
    return false;
}

bool OutputFile::resolve(std::string& error)
{
    if (m_path.empty()) {
        error = "no output file given: use -o FILE (see --help)";
        return false;
    }
    if (!m_formatGiven)
        m_format = formatOfPath(m_path);
    if (m_format == Format::Unknown) {
        error = "cannot tell the format of '" + m_path +
                "' from its extension: name it .wav, .csv or .png, or give --format";
        return false;
    }
    return true;
}

bool OutputFile::open(long sampleRate, const std::string& timeColumn, const std::vector<std::string>& channelColumns,
                      std::string& error)
{
    // Emplaced first, so a Ctrl-C while the file is being created is already caught.
    m_interrupt.emplace();
    std::string why;
    if (m_format == Format::Wav) {
        if (!m_wav.open(m_path, static_cast<unsigned>(channelColumns.size()), static_cast<int>(sampleRate)))
            why = m_wav.error();
        m_sink = &m_wav;
    } else if (m_format == Format::Csv) {
        if (!m_csv.open(m_path, timeColumn, channelColumns, static_cast<double>(sampleRate)))
            why = m_csv.error();
        m_sink = &m_csv;
    } else {
        // A PNG is only created here; m_sink stays nullptr and writePicture() fills the file
        // later.
        m_picture.reset(std::fopen(m_path.c_str(), "wb"));
        if (!m_picture)
            why = std::strerror(errno);
    }
    if (!why.empty()) {
        error = cannotWrite(why);
        return false;
    }
    // Only an opened file is removed by the destructor; one that failed to open is left alone.
    m_opened = true;
    return true;
}

std::string OutputFile::cannotWrite(const std::string& why) const
{
    return "cannot write '" + m_path + "': " + why;
}

bool OutputFile::finish(std::string& error)
{
    // Precondition: a WAV or CSV file opened by open(); for a PNG m_sink is nullptr.
    if (!m_sink->finish()) {
        error = cannotWrite(m_sink->error());
        return false;
    }
    m_finished = true;
    return true;
}

bool OutputFile::writePicture(const RgbImage& picture, std::string& error)
{
    std::string why;
    if (!picture.writePng(m_picture.get(), why)) {
        error = cannotWrite(why);
        return false;
    }
    // Released before fclose, so the Closer does not close the same FILE a second time; the fclose
    // result catches a failed final flush.
    if (std::fclose(m_picture.release()) != 0) {
        error = cannotWrite(std::strerror(errno));
        return false;
    }
    m_finished = true;
    return true;
}

void OutputFile::discard()
{
    // Closes a still-open PNG before removing it.
    m_picture.reset();
    struct stat info {};
    // lstat does not follow links, so a symlink, a device or /dev/null is left in place; only a
    // regular file is removed.
    if (lstat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(m_path.c_str());
    // Marks the file finished, so the destructor does not try to remove it again.
    m_finished = true;
}
