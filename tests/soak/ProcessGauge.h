#pragma once

#include <cstdint>
#include <string>

// What the process holds right now, read from /proc/self: open file
// descriptors, threads and resident memory. The soak compares these between
// cycles to find what a connection leaves behind.
class ProcessGauge {
public:
    struct Reading {
        int fds = -1;
        int threads = -1;
        int64_t rssKiB = -1;

        std::string text() const; // "fds 12, threads 3, RSS 15312 KiB"
    };

    static Reading read();
};
