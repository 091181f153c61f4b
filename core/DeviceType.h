#pragma once

#include <cstdint>

#include <KorvaneSDK.h>

// Maps the type value a vest reports to the public model enumeration.
class DeviceType {
public:
    // A known value maps to itself, anything else to eDeviceTypeUnknown.
    static kvn_device_type_t getTypeFromValue(uint32_t raw);
};
