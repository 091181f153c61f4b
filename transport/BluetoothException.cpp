/*
 * Keeps the message given at construction and returns it from what().
 */
#include "transport/BluetoothException.h"

BluetoothException::BluetoothException(std::string message) : m_message(std::move(message)) {}

const char* BluetoothException::what() const noexcept
{
    return m_message.c_str();
}
