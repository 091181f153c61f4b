#pragma once

#include "core/UniqueFd.h"

// Keeps the kernel's receive timestamps on while it lives. The kernel turns
// them on for the first socket that asks only after a deferred step; until
// then a datagram's time is taken when it is read, which would order the
// datagrams of different sockets by the reader's turn instead of by their
// arrival.
class ReceiveTimestamps {
public:
    // Waits (at most two seconds) until a datagram on the loopback carries
    // its arrival time; needs the loopback interface up.
    ReceiveTimestamps();

    // Whether datagrams now carry their arrival time.
    bool on() const { return m_on; }

private:
    UniqueFd m_socket;
    bool m_on = false;
};
