// The enumerations of the C interface, with C# names: the C name without its
// "e" and prefix, in Pascal case (eCoreInvalidKvx is ErrorCode.CoreInvalidKvx).

namespace Korvane
{
    /// <summary>kvn_error_t: the library's result codes; 0 is success, every failure negative.</summary>
    public enum ErrorCode
    {
        NoError = 0,
        Other = -1,
        InvalidParam = -2,
        NoDeviceConnected = -3,
        OutputNotSupported = -4,
        InvalidJson = -5,
        DeviceNotReachable = -6,
        PriorityCommandPending = -7,
        NoSlotAvailable = -8,
        NoInstance = -9,
        InvalidMessage = -10,
        ProcessRunning = -11,
        AlreadyConnected = -12,
        ConnectionFailed = -13,
        PlayIgnored = -14,
        PortAudioError = -15,
        SocketError = -16,
        AshError = -17,
        CoreInvalidOperation = -92,
        CoreSequenceAlreadyPlaying = -93,
        CorePatternInUse = -94,
        CorePatternNotAllocated = -95,
        CoreSequenceNotAllocated = -96,
        CoreInstanceAllocated = -97,
        CoreInvalidLayout = -98,
        CoreInvalidKvx = -99,
        CoreInvalidArgument = -100,
    }

    /// <summary>kvn_output_t: the link a scan or connection uses.</summary>
    public enum Link
    {
        /// <summary>every link: USB, then WiFi, then Bluetooth</summary>
        Autodetect = 0,
        /// <summary>classic Bluetooth (RFCOMM); the library does not pair</summary>
        Bluetooth = 1,
        /// <summary>USB HID</summary>
        Usb = 2,
        /// <summary>UDP on the local network, found by IPv4 broadcast</summary>
        Wifi = 3,
    }

    /// <summary>kvn_connection_state_t.</summary>
    public enum ConnectionState
    {
        Disconnected = -1,
        Connected = 0,
        Connecting = 1,
        Disconnecting = 2,
        /// <summary>reserved; never entered by this library</summary>
        Reconnecting = 3,
    }

    /// <summary>kvn_effect_state_t.</summary>
    public enum EffectState
    {
        /// <summary>ended, stopped, or unknown</summary>
        NotPlaying = -1,
        /// <summary>playing, waiting for the stream, paused or fading out</summary>
        Playing = 2,
    }

    /// <summary>kvn_device_type_t: the vest's model; unknown models read as Unknown.</summary>
    public enum DeviceType
    {
        Unknown = -1,
        Type01100101 = 0x01100101,
        Type0122FFFF = 0x0122FFFF,
        Type0123FFFF = 0x0123FFFF,
    }

    /// <summary>kvn_log_level_t: the severity of a line of the library's log.</summary>
    public enum LogLevel
    {
        Trace = 0,
        Debug = 1,
        Info = 2,
        Warn = 3,
        Error = 4,
        Critical = 5,
        Off = 6,
    }

    /// <summary>kvn_audio_preset_t: how an audio output is chosen (Sdk.ConnectAudio).</summary>
    public enum AudioPreset
    {
        /// <summary>the settings as given</summary>
        CustomDevice = 0,
        /// <summary>an output named like "KORVANE", 48000 Hz, 20 channels</summary>
        KorvaneDevice = 1,
        /// <summary>an output named like "VTX MK I/II/III", 48000 Hz, 20 channels</summary>
        VtxDeviceA = 2,
        /// <summary>same as VtxDeviceA</summary>
        VtxDeviceB = 3,
        /// <summary>an output named like "usb ... audio ... dac", 48000 Hz, 2 channels</summary>
        UsbAudioDac = 4,
        /// <summary>same as VtxDeviceA</summary>
        VtxDeviceC = 5,
    }

    /// <summary>ash_preset_t: how the audio-to-haptics signal feels.</summary>
    public enum AshPreset
    {
        Default = 0,
        Sharp = 1,
        Crunchy = 2,
        Smooth = 3,
    }

    /// <summary>ash_buffer_t: the type of an Ash handle's sample buffers.</summary>
    public enum AshBuffer
    {
        /// <summary>short samples</summary>
        Int16 = 0,
        /// <summary>int samples</summary>
        Int32 = 1,
        /// <summary>float samples</summary>
        Float = 2,
        /// <summary>double samples</summary>
        Double = 3,
    }

    /// <summary>ash_compute_t: the precision of the audio-to-haptics processing.</summary>
    public enum AshCompute
    {
        /// <summary>32-bit float, tokens of 16 bytes</summary>
        Float = 0,
        /// <summary>64-bit float, tokens of 32 bytes</summary>
        Double = 1,
    }

    /// <summary>ash_error_t.</summary>
    public enum AshErrorCode
    {
        Success = 0,
        Memory = -12,
        InvalidParameter = -22,
        Other = -256,
    }
}
