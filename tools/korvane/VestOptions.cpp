/*
 * Parses the three vest options one at a time. An option that is not one of them returns false and
 * changes nothing, so the caller can try its other options. A missing or bad value returns true
 * with error set and keeps the earlier value. Both --link and --output set the output.
 */
#include "tools/korvane/VestOptions.h"

#include "tools/korvane/SdkSession.h"

bool VestOptions::parse(const std::string& option, const char* value, std::string& error)
{
    const bool serial = option == "--serial";
    if (!serial && option != "--link" && option != "--output")
        return false;
    if (!value) {
        error = option + ": a value is missing (see --help)";
        return true;
    }
    const std::string got = std::string(", got '") + value + "'";
    if (serial) {
        if (const auto parsed = SdkSession::serialFromText(value))
            m_serial = *parsed;
        else
            error = "--serial: expected a serial number" + got;
    } else {
        if (const auto parsed = SdkSession::outputFromText(value))
            m_output = *parsed;
        else
            error = option + ": expected auto, usb, wifi or bt" + got;
    }
    return true;
}
