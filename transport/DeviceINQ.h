#pragma once

#include <memory>
#include <string>
#include <vector>

// One answer to a Bluetooth inquiry: what the links read of it.
struct device {
    std::string address; // "XX:XX:XX:XX:XX:XX"
    std::string name;    // remote name, at most 248 bytes; empty when the vest did not tell it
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
