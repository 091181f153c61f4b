#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc16_detail {

// The CRC of each byte value alone, from a zero register: a byte at a time
// instead of a bit at a time.
constexpr std::array<uint16_t, 256> makeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[byte] = crc;
    }
    return table;
}

inline constexpr std::array<uint16_t, 256> kTable = makeTable();

} // namespace crc16_detail

// CRC-16/IBM-3740 of every vest message: polynomial 0x1021, initial value
// 0xFFFF, most significant bit first, no final XOR ("123456789" gives 0x29B1).
constexpr uint16_t crc16(const unsigned char* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(crc << 8) ^ crc16_detail::kTable[((crc >> 8) ^ data[i]) & 0xFFu];
    return crc;
}

static_assert([] {
    constexpr unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    return crc16(check, sizeof check) == 0x29B1;
}());
