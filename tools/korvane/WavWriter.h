#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

#include "tools/korvane/IRenderSink.h"

// Writes the rendered frames as a WAV file of 32-bit float samples, one
// channel per actuator, through libsndfile. A file too large for WAV
// (over 4 GiB) is written as RF64.
class WavWriter : public IRenderSink {
public:
    // False with error() set when the file cannot be created.
    bool open(const std::string& path, unsigned channels, int sampleRate);

    bool write(const float* frames, std::size_t frameCount) override;
    bool finish() override;
    const std::string& error() const override { return m_error; }

private:
    struct Closer {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };
    std::unique_ptr<SNDFILE, Closer> m_file;
    std::string m_error;
};
