#pragma once

#include <functional>
#include <memory>
#include <string>

// One RFCOMM connection to a device, read without ever blocking. Every
// failure throws BluetoothException.
class BTSerialPortBinding {
public:
    // Opens a connected stream socket to (address, channelId) and returns its
    // descriptor, or -1. The default one dials RFCOMM through BlueZ.
    using Dialer = std::function<int(const std::string& address, int channelId)>;

    // Does not connect. Throws "ChannelID should be a positive int value" when
    // channelId <= 0. An empty dial uses RFCOMM.
    static std::unique_ptr<BTSerialPortBinding> Create(std::string address, int channelId, Dialer dial = {});

    // As Create.
    BTSerialPortBinding(std::string address, int channelId, Dialer dial = {});
    ~BTSerialPortBinding();
    BTSerialPortBinding(const BTSerialPortBinding&) = delete;
    BTSerialPortBinding& operator=(const BTSerialPortBinding&) = delete;

    // Closes any previous connection, then connects. Throws "Cannot create pipe
    // for reading - <reason>" or "Cannot connect".
    void Connect();
    // Closes the socket and wakes a reader waiting on it.
    void Close();
    // The bytes waiting, at most size of them; 0 when none are. Throws
    // "connection has been closed", "buffer cannot be null", or "Error reading
    // from connection" (also when the peer has hung up).
    int Read(char* buffer, int size);
    // Writes all length bytes. Throws "Attempting to write to a closed
    // connection", "buffer cannot be null" or "Writing attempt was unsuccessful".
    void Write(const char* data, int length);
    bool IsDataAvailable();
    // Waits at most timeoutMs for bytes, a hang-up or a Close(); false when
    // nothing happened or the connection is closed. Never throws.
    bool WaitForData(int timeoutMs);

private:
    struct Descriptors;

    std::string m_address;
    int m_channelId;
    Dialer m_dial;
    std::unique_ptr<Descriptors> m_data;
};
