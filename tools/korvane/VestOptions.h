#pragma once

#include <cstdint>
#include <string>

#include "KorvaneSDK.h"

// The options of the commands that connect to a vest: --serial N and
// --link LINK (--output is the same), read as `korvane play` reads them.
class VestOptions {
public:
    // Whether option is one of them (with its value). On a bad or missing
    // value, returns true and sets error, such as "--serial: expected a
    // serial number, got 'x'".
    bool parse(const std::string& option, const char* value, std::string& error);

    std::uint32_t serial() const { return m_serial; }
    kvn_output_t output() const { return m_output; }

private:
    std::uint32_t m_serial = 0;
    kvn_output_t m_output = eAutodetect;
};
