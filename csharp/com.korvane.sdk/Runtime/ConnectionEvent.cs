using System;

namespace Korvane
{
    /// <summary>
    /// What the connection callback received (kvn_connection_callback_t).
    /// State is Connected or Disconnected; Error is NoError with Connected,
    /// and with Disconnected why the connection failed or ended (NoError for
    /// a normal end); SerialNumber is the vest's, 0xFFFFFFFF for an audio
    /// output.
    /// </summary>
    public sealed class ConnectionEvent : EventArgs
    {
        public ConnectionEvent(ConnectionState state, ErrorCode error, uint serialNumber)
        {
            State = state;
            Error = error;
            SerialNumber = serialNumber;
        }

        public ConnectionState State { get; private set; }

        public ErrorCode Error { get; private set; }

        public uint SerialNumber { get; private set; }

        public override string ToString()
        {
            return "ConnectionEvent(" + State + ", " + Error + ", serial " + SerialNumber + ")";
        }
    }
}
