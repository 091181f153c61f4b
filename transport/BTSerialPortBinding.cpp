/*
 * Wraps an RFCOMM stream socket to one address and channel, paired with a pipe that Close writes
 * to so that a poll on both sees the close. Connect first closes any earlier connection and makes
 * a fresh pipe with a non-blocking read end. It then dials through the Dialer if one was given, or
 * through dialRfcomm otherwise, and makes the socket non-blocking. Read, Write, WaitForData and
 * IsDataAvailable each check the socket first. Read never waits and returns 0 when there is
 * nothing to read, while Write keeps sending until every byte is out, waiting up to a second
 * whenever the send buffer is full. Every failure is thrown as a BluetoothException.
 */
#include "transport/BTSerialPortBinding.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>

#include "core/UniqueFd.h"
#include "transport/BluetoothException.h"

namespace {

// How long a write may wait for room in the socket's send buffer.
constexpr int kWriteTimeoutMs = 1000;

// The written message, then the system's reason for the failed call.
std::string withReason(const char* text, int error)
{
    return std::string(text) + " - " + std::strerror(error);
}

// Adds O_NONBLOCK to the descriptor's other flags. It returns false, with errno set, if either
// fcntl call fails.
bool setNonBlocking(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A connected RFCOMM socket to (address, channel), or -1.
int dialRfcomm(const std::string& address, int channelId)
{
    // UniqueFd closes the socket on every early return; only the release on success hands it to
    // the caller.
    UniqueFd socket(::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM));
    if (socket.get() < 0)
        return -1;

    sockaddr_rc remote{};
    remote.rc_family = AF_BLUETOOTH;
    // channelId is cut to eight bits; the constructor has only checked that it is positive.
    remote.rc_channel = static_cast<uint8_t>(channelId);
    if (str2ba(address.c_str(), &remote.rc_bdaddr) < 0)
        return -1;
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) < 0)
        return -1;
    return socket.release();
}

} // namespace

struct BTSerialPortBinding::Descriptors {
    UniqueFd socket;
    // Close() writes to it so that a reader waiting on the socket wakes up.
    UniqueFd pipeRead;
    UniqueFd pipeWrite;
};

std::unique_ptr<BTSerialPortBinding> BTSerialPortBinding::Create(std::string address, int channelId, Dialer dial)
{
    return std::make_unique<BTSerialPortBinding>(std::move(address), channelId, std::move(dial));
}

BTSerialPortBinding::BTSerialPortBinding(std::string address, int channelId, Dialer dial)
    : m_address(std::move(address)), m_channelId(channelId), m_dial(std::move(dial)),
      m_data(std::make_unique<Descriptors>())
{
    // A channel of 0 or less is refused here; the address is first used in Connect.
    if (channelId <= 0)
        throw BluetoothException("ChannelID should be a positive int value");
}

BTSerialPortBinding::~BTSerialPortBinding()
{
    Close();
}

// On any throw the socket member stays empty, so the object counts as closed even though the new
// pipe is in place. errno after a negative dial result gives the reason for the failure.
void BTSerialPortBinding::Connect()
{
    Close();

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == -1)
        throw BluetoothException(std::string("Cannot create pipe for reading - ") + std::strerror(errno));
    m_data->pipeRead.reset(ends[0]);
    m_data->pipeWrite.reset(ends[1]);
    // Only the pipe's read end is polled, and it is never read, so after Close it stays readable
    // until Connect replaces it.
    if (!setNonBlocking(m_data->pipeRead.get()))
        throw BluetoothException(std::string("Cannot create pipe for reading - ") + std::strerror(errno));

    UniqueFd socket(m_dial ? m_dial(m_address, m_channelId) : dialRfcomm(m_address, m_channelId));
    if (socket.get() < 0)
        throw BluetoothException(withReason("Cannot connect", errno));
    if (!setNonBlocking(socket.get()))
        throw BluetoothException(withReason("Cannot connect", errno));
    m_data->socket = std::move(socket);
}

// Returns early when no socket is open, so the destructor and Connect can always call it.
// Otherwise it closes the socket, then writes the six bytes of "close", its null included, to the
// pipe.
void BTSerialPortBinding::Close()
{
    if (m_data->socket.get() < 0)
        return;
    m_data->socket.reset();
    if (m_data->pipeWrite.get() < 0)
        return;
    // Wake a reader waiting on the socket.
    static constexpr char kClose[] = "close";
    if (::write(m_data->pipeWrite.get(), kClose, sizeof(kClose)) < 0) {
        // Cannot fail in practice: the pipe is ours alone and written once per connection.
    }
}

// Returns 0 rather than throwing when size is 0 or less, when nothing is waiting, or when poll or
// read is interrupted. A close signalled through the pipe, a read error or a hang-up throws.
int BTSerialPortBinding::Read(char* buffer, int size)
{
    if (m_data->socket.get() < 0)
        throw BluetoothException("connection has been closed");
    if (buffer == nullptr)
        throw BluetoothException("buffer cannot be null");
    if (size <= 0)
        return 0;

    pollfd watched[2] = {{m_data->socket.get(), POLLIN, 0}, {m_data->pipeRead.get(), POLLIN, 0}};
    // A zero timeout means Read only looks and never waits; to wait, call WaitForData first.
    const int ready = ::poll(watched, 2, 0);
    if (ready < 0) {
        if (errno == EINTR)
            return 0;
        throw BluetoothException(withReason("Error reading from connection", errno));
    }
    if (watched[1].revents & POLLIN)
        throw BluetoothException("connection has been closed");
    // A hang-up, error or invalid descriptor also goes on to read, so read reports it: a hang-up
    // reads 0 bytes and an error fails, and both throw.
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
        return 0;

    const ssize_t count = ::read(m_data->socket.get(), buffer, static_cast<size_t>(size));
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        throw BluetoothException(withReason("Error reading from connection", errno));
    }
    // Readable with nothing to read: the peer has hung up.
    if (count == 0)
        throw BluetoothException("Error reading from connection");
    return static_cast<int>(count);
}

// Sends all length bytes or throws; a length of 0 or less sends nothing.
void BTSerialPortBinding::Write(const char* data, int length)
{
    if (m_data->socket.get() < 0)
        throw BluetoothException("Attempting to write to a closed connection");
    if (data == nullptr)
        throw BluetoothException("buffer cannot be null");

    int written = 0;
    while (written < length) {
        // MSG_NOSIGNAL: a peer that hung up is an error here, not a SIGPIPE for the application.
        const ssize_t count = ::send(m_data->socket.get(), data + written, static_cast<size_t>(length - written),
                                     MSG_NOSIGNAL);
        if (count >= 0) {
            // A partial send just moves on to the rest of the data.
            written += static_cast<int>(count);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw BluetoothException(withReason("Writing attempt was unsuccessful", errno));
        // The socket is non-blocking: wait, boundedly, for room in its send buffer.
        pollfd writable{m_data->socket.get(), POLLOUT, 0};
        // Each wait starts a full second afresh, so a slow peer that keeps taking data never times
        // out; only a whole second with no room at all does.
        const int ready = ::poll(&writable, 1, kWriteTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw BluetoothException(withReason("Writing attempt was unsuccessful", errno));
        if (ready == 0)
            throw BluetoothException("Writing attempt was unsuccessful - no room to send within the time-out");
    }
}

// True when the socket has data, has hung up or failed, or the pipe holds the close message; a
// Read then shows which of these it was. False on a timeout, a closed socket or a failed poll. A
// negative timeoutMs waits with no limit.
bool BTSerialPortBinding::WaitForData(int timeoutMs)
{
    if (m_data->socket.get() < 0)
        return false;
    pollfd watched[2] = {{m_data->socket.get(), POLLIN, 0}, {m_data->pipeRead.get(), POLLIN, 0}};
    return ::poll(watched, 2, timeoutMs) > 0;
}

// Counts the bytes waiting in the socket's receive queue without waiting; unlike WaitForData, it
// sees neither the pipe nor a hang-up.
bool BTSerialPortBinding::IsDataAvailable()
{
    if (m_data->socket.get() < 0)
        return false;
    int waiting = 0;
    if (ioctl(m_data->socket.get(), FIONREAD, &waiting) < 0)
        throw BluetoothException(withReason("Error reading from connection", errno));
    return waiting > 0;
}
