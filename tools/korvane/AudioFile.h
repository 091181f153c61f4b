#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An audio file read through libsndfile (WAV, FLAC, OGG and the rest of its
// formats), block by block and mixed to mono: each frame becomes the mean of
// its channels, as the live loopback capture mixes. Integer formats come in
// scaled to [-1, 1].
class AudioFile {
public:
    // False with error set when the file cannot be opened as audio.
    bool open(const std::string& path, std::string& error);

    int sampleRate() const { return m_info.samplerate; }
    int channels() const { return m_info.channels; }
    std::uint64_t frames() const { return m_info.frames > 0 ? static_cast<std::uint64_t>(m_info.frames) : 0; }

    // Replaces block by the next frames, at most maxFrames, mixed to mono;
    // empty at the end of the file. False with error set on a read error.
    bool readMono(std::vector<double>& block, std::size_t maxFrames, std::string& error);

private:
    struct Closer {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };
    std::unique_ptr<SNDFILE, Closer> m_file;
    SF_INFO m_info{};
    std::vector<float> m_interleaved;
};
