/*
 * Redirects a descriptor to a uniquely named temporary file, saving a dup of the original so
 * restore() can put it back. text() restores first, so everything written is in the file before it
 * is read.
 */
#include "support/DescriptorCapture.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

std::string uniquePath(int fd)
{
    static std::atomic<int> count{0};
    // The fd, process id and a running count make each path unique across captures and processes.
    return ::testing::TempDir() + "korvane-fd" + std::to_string(fd) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(count++);
}

} // namespace

DescriptorCapture::DescriptorCapture(int fd) : m_fd(fd), m_path(uniquePath(fd))
{
    std::cout.flush();
    // Flushing before the redirect keeps output buffered earlier from landing in the capture.
    std::fflush(nullptr);
    m_saved = ::dup(fd);
    const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(file, 0) << m_path;
    ::dup2(file, fd);
    ::close(file);
}

DescriptorCapture::~DescriptorCapture()
{
    restore();
    std::remove(m_path.c_str());
}

std::string DescriptorCapture::text()
{
    restore();
    std::ifstream in(m_path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DescriptorCapture::restore()
{
    if (m_saved < 0)
        return;
    std::cout.flush();
    std::fflush(nullptr);
    ::dup2(m_saved, m_fd);
    ::close(m_saved);
    // Marking it restored makes restore() a no-op afterwards, so text() followed by the destructor
    // swaps only once.
    m_saved = -1;
}
