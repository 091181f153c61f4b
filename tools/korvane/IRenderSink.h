#pragma once

#include <cstddef>
#include <string>

// Where the offline renderer puts what it renders: blocks of frames, each
// frame one float sample per actuator (interleaved, actuator 0 first).
class IRenderSink {
public:
    virtual ~IRenderSink() = default;

    // False when the frames could not be taken (a write error); error() says why.
    virtual bool write(const float* frames, std::size_t frameCount) = 0;
    // After the last block: completes the output. False on failure.
    virtual bool finish() = 0;
    virtual const std::string& error() const = 0;
};
