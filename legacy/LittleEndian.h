#pragma once

#include <bit>
#include <cstdint>

// The vest reads multi-byte values low byte first: commands are written byte
// by byte, whatever the host's order.
namespace LittleEndian {

inline void putUint32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

// IEEE-754 single precision.
inline void putFloat(unsigned char* at, float value)
{
    putUint32(at, std::bit_cast<std::uint32_t>(value));
}

inline float getFloat(const unsigned char* at)
{
    const std::uint32_t value = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
                                (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return std::bit_cast<float>(value);
}

} // namespace LittleEndian
