#pragma once

#include <atomic>
#include <thread>

#include "tools/emulator/VestCore.h"

// The vest's end of one Bluetooth stream connection (a socket pair standing
// in for RFCOMM), served by an emulator core on a thread of its own: every
// read is one request, every answer and every message the vest sends on its
// own goes out as one write.
class BluetoothVestPeer {
public:
    BluetoothVestPeer(korvane::emulator::VestCore& core, int socket);
    ~BluetoothVestPeer();

    BluetoothVestPeer(const BluetoothVestPeer&) = delete;
    BluetoothVestPeer& operator=(const BluetoothVestPeer&) = delete;

    // The vest goes away: its end of the connection is closed.
    void hangUp();
    // The host has closed its end.
    bool hostClosed() const { return m_hostClosed; }

private:
    void serve();

    korvane::emulator::VestCore& m_core;
    int m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hostClosed{false};
    std::thread m_thread;
};
