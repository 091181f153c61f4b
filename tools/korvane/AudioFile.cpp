/*
 * Opens a file through libsndfile and hands it out in blocks of mono doubles. open must succeed
 * before readMono is called. readMono reuses one interleaved float buffer from call to call.
 */
#include "tools/korvane/AudioFile.h"

#include <sys/stat.h>

bool AudioFile::open(const std::string& path, std::string& error)
{
    // libsndfile opens a directory without complaint and then reads nothing.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "is a directory";
        return false;
    }
    m_info = SF_INFO{};
    m_file.reset(sf_open(path.c_str(), SFM_READ, &m_info));
    if (!m_file) {
        // With no handle to ask, sf_strerror reports why the last open failed.
        error = sf_strerror(nullptr);
        return false;
    }
    // Refused here, closing the file, so that readMono never divides by zero channels.
    if (m_info.channels < 1 || m_info.samplerate < 1) {
        error = "no audio channel or no sample rate";
        m_file.reset();
        return false;
    }
    return true;
}

bool AudioFile::readMono(std::vector<double>& block, std::size_t maxFrames, std::string& error)
{
    const auto channels = static_cast<std::size_t>(m_info.channels);
    // Sized to maxFrames times channels on each call, because the read fills whole interleaved
    // frames.
    m_interleaved.resize(maxFrames * channels);
    const sf_count_t got = sf_readf_float(m_file.get(), m_interleaved.data(), static_cast<sf_count_t>(maxFrames));
    // A read of 0 frames at the end of the file is not an error; it leaves block empty.
    if (got < 0 || sf_error(m_file.get()) != SF_ERR_NO_ERROR) {
        error = sf_strerror(m_file.get());
        return false;
    }
    block.resize(static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < block.size(); ++i) {
        double sum = 0.0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += m_interleaved[i * channels + c];
        // Stereo samples 0.5 and -0.1 mix to 0.2.
        block[i] = sum / static_cast<double>(channels);
    }
    return true;
}
