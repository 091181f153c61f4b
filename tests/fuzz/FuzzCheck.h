#pragma once

// A property a fuzz target checks on every input: a failure traps, so that
// libFuzzer reports it as a crash and keeps the input.
#define FUZZ_CHECK(condition)                                                                                        \
    do {                                                                                                             \
        if (!(condition))                                                                                            \
            __builtin_trap();                                                                                        \
    } while (0)
