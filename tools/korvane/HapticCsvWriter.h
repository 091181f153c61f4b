#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/korvane/IRenderSink.h"

// Writes a mono haptic signal as CSV: a header line "time_s,haptic", then
// one row per sample with its time in seconds and its value.
class HapticCsvWriter : public IRenderSink {
public:
    // False with error() set when the file cannot be created.
    bool open(const std::string& path, double sampleRate);

    bool write(const float* frames, std::size_t frameCount) override;
    bool finish() override;
    const std::string& error() const override { return m_error; }

private:
    struct Closer {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<FILE, Closer> m_file;
    double m_sampleRate = 1.0;
    std::size_t m_frame = 0;
    std::string m_rows;
    std::string m_error;
};
