#pragma once

#include <signal.h>

#include <cstdlib>

// What the soak programs (korvane_soak, korvane_session_soak) share besides
// their runs: the exit status of a skipped run, how they read numbers on
// their command lines, how Ctrl-C ends a run, and whether the build runs
// under AddressSanitizer.

// No private network namespace could be made (ctest's SKIP_RETURN_CODE).
inline constexpr int kSkipped = 77;

// A whole number, decimal or with a 0x prefix, and nothing after it.
inline bool number(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return end != text && *end == '\0';
}

// Ctrl-C (SIGINT) and SIGTERM call stop, which must be safe in a signal
// handler; system calls under way go on.
inline void stopOnSignals(void (*stop)(int))
{
    struct sigaction action {};
    action.sa_handler = stop;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// AddressSanitizer's quarantine keeps freed memory resident: VmRSS grows
// without a leak, so the soaks do not limit it there (LeakSanitizer checks
// for leaks at exit instead).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
