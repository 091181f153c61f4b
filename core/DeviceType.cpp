/*
 * Maps a raw device type value to the public enumeration by checking it against a fixed list of
 * three known values.
 */
#include "core/DeviceType.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 3> kKnownTypes = {
    static_cast<uint32_t>(eDeviceType01100101),
    static_cast<uint32_t>(eDeviceType0122FFFF),
    static_cast<uint32_t>(eDeviceType0123FFFF),
};

} // namespace

kvn_device_type_t DeviceType::getTypeFromValue(uint32_t raw)
{
    for (uint32_t known : kKnownTypes)
        if (known == raw)
            return static_cast<kvn_device_type_t>(raw);
    return eDeviceTypeUnknown;
}
