#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/IBM-3740 of every vest message: polynomial 0x1021, initial value
// 0xFFFF, most significant bit first, no final XOR ("123456789" gives 0x29B1).
constexpr uint16_t crc16(const unsigned char* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}
