/*
 * Prints a serial number's top byte, second byte and low 16 bits as zero-padded decimal fields at
 * fixed offsets.
 */
#include "core/SerialNumber.h"

#include <cstdio>

std::string serialNumberText(uint32_t serialNumber, int lowDigits)
{
    const unsigned top = (serialNumber >> 24) & 0xFFu;
    const unsigned second = (serialNumber >> 16) & 0xFFu;
    const unsigned low = serialNumber & 0xFFFFu;

    // Largest write: "%05d" of 65535 at offset 4, plus the terminator.
    char text[16] = {};
    std::snprintf(text, sizeof text, "%02u", top);
    std::snprintf(text + 2, sizeof text - 2, "%02u", second);
    // The width is a minimum: lowDigits 4 with a low value of 65535 still prints five digits.
    std::snprintf(text + 4, sizeof text - 4, "%0*u", lowDigits, low);
    return text;
}
