#pragma once

// Whether this build runs under AddressSanitizer, whose quarantine keeps
// freed memory resident: VmRSS grows without a leak, so the soaks do not
// limit it there (LeakSanitizer checks for leaks at exit instead).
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
