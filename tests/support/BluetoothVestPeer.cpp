/*
 * Serves one emulated vest over a stream socket on its own thread until hangUp() or until the host
 * closes its end. Each pass first sends whatever the core has queued on its own, then waits up to
 * 5 ms for a request, hands it to the core and writes the answer after the core's delay.
 */
#include "support/BluetoothVestPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

using namespace std::chrono_literals;

// m_thread is declared after m_stop and m_hostClosed, so both flags exist before serve() runs.
BluetoothVestPeer::BluetoothVestPeer(korvane::emulator::VestCore& core, int socket)
    : m_core(core), m_socket(socket), m_thread([this] { serve(); })
{
}

BluetoothVestPeer::~BluetoothVestPeer()
{
    hangUp();
}

void BluetoothVestPeer::hangUp()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

void BluetoothVestPeer::serve()
{
    uint8_t buffer[2048];
    while (!m_stop) {
        while (auto own = m_core.nextOutgoing(std::chrono::steady_clock::now()))
            ::send(m_socket, own->data(), own->size(), MSG_NOSIGNAL);
        pollfd readable{m_socket, POLLIN, 0};
        // The short poll returns to the loop so m_stop and the core's own messages are checked
        // every 5 ms or so.
        if (::poll(&readable, 1, 5) <= 0)
            continue;
        const ssize_t count = ::read(m_socket, buffer, sizeof(buffer));
        if (count <= 0) {
            m_hostClosed = true;
            return;
        }
        auto out = m_core.handle(buffer, static_cast<std::size_t>(count));
        if (!out)
            continue;
        std::this_thread::sleep_for(out->delay);
        for (std::size_t i = 0; i < out->chunks.size(); ++i) {
            // Long enough for the host to read a first piece on its own.
            if (i > 0)
                std::this_thread::sleep_for(100ms);
            ::send(m_socket, out->chunks[i].data(), out->chunks[i].size(), MSG_NOSIGNAL);
        }
    }
}
