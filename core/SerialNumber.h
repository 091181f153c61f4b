#pragma once

#include <cstdint>
#include <string>

// Printed form of a vest serial number: the top byte and the second byte with
// two digits each, then the low 16 bits with lowDigits digits (4 for the
// public converter, 5 for the connected vest's text). Each field starts two
// characters after the previous one, so a byte of 100 or more keeps only its
// first two digits.
std::string serialNumberText(uint32_t serialNumber, int lowDigits);
