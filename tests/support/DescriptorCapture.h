#pragma once

#include <string>

#include <unistd.h>

// Standard error (or another descriptor) goes to a file of the test's own
// from construction until text() or destruction, which give it back as it
// was: for what the library writes on standard output or error.
class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd = STDERR_FILENO);
    ~DescriptorCapture();

    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;

    // Gives the descriptor back and returns what was written to it.
    std::string text();

private:
    void restore();

    int m_fd;
    std::string m_path;
    int m_saved = -1;
};
