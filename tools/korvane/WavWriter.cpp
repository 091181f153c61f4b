/*
 * Writes through a libsndfile handle owned by m_file: open creates it, write appends frames, and
 * finish closes it. Any step that fails keeps libsndfile's message for error(). The file is opened
 * as RF64 with float samples, then allowed to downgrade to plain WAV.
 */
#include "tools/korvane/WavWriter.h"

bool WavWriter::open(const std::string& path, unsigned channels, int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    m_file.reset(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!m_file) {
        // With no handle to ask, sf_strerror(nullptr) gives the reason the open failed.
        m_error = sf_strerror(nullptr);
        return false;
    }
    // Plain WAV unless the data outgrows it.
    sf_command(m_file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

bool WavWriter::write(const float* frames, std::size_t frameCount)
{
    const auto count = static_cast<sf_count_t>(frameCount);
    // frames holds frameCount frames with the channels interleaved; writing fewer than that counts
    // as a failure.
    if (sf_writef_float(m_file.get(), frames, count) != count) {
        m_error = sf_strerror(m_file.get());
        return false;
    }
    return true;
}

bool WavWriter::finish()
{
    // The handle's error is read before sf_close ends the handle. release hands the pointer to
    // sf_close, so the Closer does not close it a second time.
    const int failed = sf_error(m_file.get());
    const int closed = sf_close(m_file.release());
    if (failed != SF_ERR_NO_ERROR || closed != SF_ERR_NO_ERROR) {
        m_error = sf_error_number(failed != SF_ERR_NO_ERROR ? failed : closed);
        return false;
    }
    return true;
}
