/*
 * Feeds DeviceType::getTypeFromValue a table of raw values: the three known values map to their
 * enum, while 0, a value one below a known one and 0xFFFFFFFF map to eDeviceTypeUnknown.
 */
#include <gtest/gtest.h>

#include "core/DeviceType.h"

TEST(DeviceType, KnownValuesMapToThemselvesOthersToUnknown)
{
    const struct {
        uint32_t raw;
        kvn_device_type_t expected;
    } cases[] = {
        {0x01100101, eDeviceType01100101}, {0x0122FFFF, eDeviceType0122FFFF},
        {0x0123FFFF, eDeviceType0123FFFF}, {0, eDeviceTypeUnknown},
        {0x01100100, eDeviceTypeUnknown},  {0xFFFFFFFF, eDeviceTypeUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceType::getTypeFromValue(c.raw), c.expected) << std::hex << c.raw;
}
