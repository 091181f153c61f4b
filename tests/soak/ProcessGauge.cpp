#include "soak/ProcessGauge.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>

namespace {

// Entries of a /proc directory, without "." and ".."; -1 when it cannot be read.
int countEntries(const char* path)
{
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            ++count;
    }
    ::closedir(dir);
    return count;
}

} // namespace

std::string ProcessGauge::Reading::text() const
{
    return "fds " + std::to_string(fds) + ", threads " + std::to_string(threads) + ", RSS " +
           std::to_string(rssKiB) + " KiB";
}

ProcessGauge::Reading ProcessGauge::read()
{
    Reading reading;
    // The directory stream reading /proc/self/fd is itself open while it is
    // counted: leave it out.
    const int fds = countEntries("/proc/self/fd");
    reading.fds = fds < 0 ? -1 : fds - 1;
    reading.threads = countEntries("/proc/self/task");
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            reading.rssKiB = std::strtoll(line.c_str() + 6, nullptr, 10);
    return reading;
}
