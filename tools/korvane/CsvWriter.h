#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/korvane/IRenderSink.h"

// Writes frames as CSV: a header line naming the time column and then one
// column per channel, then one row per frame with its time in seconds and
// every channel's value.
class CsvWriter : public IRenderSink {
public:
    // A frame has one value per name of channelColumns. False with error()
    // set when the file cannot be created.
    bool open(const std::string& path, const std::string& timeColumn, const std::vector<std::string>& channelColumns,
              double sampleRate);

    bool write(const float* frames, std::size_t frameCount) override;
    bool finish() override;
    const std::string& error() const override { return m_error; }

private:
    struct Closer {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<FILE, Closer> m_file;
    unsigned m_channels = 0;
    double m_sampleRate = 1.0;
    std::size_t m_frame = 0;
    std::string m_row;
    std::string m_error;
};
