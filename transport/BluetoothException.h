#pragma once

#include <exception>
#include <string>

// A failure of the Bluetooth helpers (inquiry, RFCOMM binding). It never leaves
// HidComBT, which turns it into a log line and a result code.
class BluetoothException : public std::exception {
public:
    explicit BluetoothException(std::string message);

    const char* what() const noexcept override;

private:
    std::string m_message;
};
