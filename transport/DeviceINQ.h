#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

// One answer to a Bluetooth inquiry.
struct device {
    std::string address; // "XX:XX:XX:XX:XX:XX"
    std::string name;    // remote name, at most 248 bytes; empty when the vest did not tell it
    // The class of device, split as BlueZ reports it.
    unsigned int serviceClass = 0;     // class >> 13
    unsigned int majorDeviceClass = 0; // class & 0x1F00
    unsigned int deviceClass = 0;      // class & 0x1FFC (bits 2-12)
    // Not known from an inquiry; left zero.
    bool connected = false;
    bool remembered = false;
    bool authenticated = false;
    std::time_t lastSeen = 0;
    std::time_t lastUsed = 0;
};

// Finds the Bluetooth devices in range through the default local adapter.
class DeviceINQ {
public:
    static std::unique_ptr<DeviceINQ> Create();

    // Runs one inquiry of length x 1.28 s and reads each responder's name.
    // Throws BluetoothException "error opening socket" when no local adapter
    // can be opened.
    std::vector<device> Inquire(int length);
};
