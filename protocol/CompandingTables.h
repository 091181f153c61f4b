#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The companding law of the 8-bit and 4-bit sample encodings of the vest
// stream. A sample's magnitude m (0 to 32767, the sample scaled by 32768) is
// sent as a code k: the largest k whose threshold T(k) is at most m. The
// vest expands code k back to T(k), so the threshold lists are part of the
// wire format and are shared by the host's encoder and the emulator.
namespace companding {

inline constexpr std::size_t kMagnitudeCount = 32768;
inline constexpr std::size_t kCodeCount8 = 128;
inline constexpr std::size_t kCodeCount4 = 8;

// T(k) of the 8-bit codes 0-127 and of the 4-bit codes 0-7.
extern const std::array<uint16_t, kCodeCount8> kThresholds8;
extern const std::array<uint16_t, kCodeCount4> kThresholds4;

// Magnitude m -> code k, built once from the threshold lists.
extern const std::array<uint8_t, kMagnitudeCount> table_16_to_8;
extern const std::array<uint8_t, kMagnitudeCount> table_16_to_4;

} // namespace companding
