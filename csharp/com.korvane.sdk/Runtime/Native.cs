// The C interface of libKorvaneSDK.so, declared once: KorvaneSDK.h,
// KorvaneSDKExperimental.h and KorvaneASH.h. Everything above this file goes
// through these declarations; nothing else in the binding names the library.
//
// The records mirror the C structures byte for byte on x86-64 (explicit
// offsets; the tests compare them with what the C compiler makes of the
// headers). C's bool is one byte: a byte field in records and an I1
// marshalling in arguments. Texts go in as NUL-terminated UTF-8 byte arrays
// and come out as pointers decoded by Utf8; nothing here allocates on the
// library's behalf.

using System;
using System.Runtime.InteropServices;

namespace Korvane
{
    /// <summary>kvn_effect_properties_t.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 56)]
    internal struct NativeEffectProperties
    {
        [FieldOffset(0)] public int priority;
        [FieldOffset(4)] public float volume;
        [FieldOffset(8)] public float speed;
        [FieldOffset(12)] public int repeatCount;
        [FieldOffset(16)] public float repeatDelay;
        [FieldOffset(20)] public float playAtTime;
        [FieldOffset(24)] public float maxDuration;
        [FieldOffset(28)] public int effectBoost;
        [FieldOffset(32)] public byte overridePatternBoost;
        [FieldOffset(36)] public float height;
        [FieldOffset(40)] public float heading;
        [FieldOffset(44)] public float tilting;
        [FieldOffset(48)] public byte frontBackInversion;
        [FieldOffset(49)] public byte upDownInversion;
        [FieldOffset(50)] public byte rightLeftInversion;
        [FieldOffset(51)] public byte frontBackAddition;
        [FieldOffset(52)] public byte upDownAddition;
        [FieldOffset(53)] public byte rightLeftAddition;
    }

    /// <summary>kvn_audio_settings_t; the two texts are UTF-8 the caller keeps alive during the call.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 32)]
    internal struct NativeAudioSettings
    {
        [FieldOffset(0)] public IntPtr deviceName;
        [FieldOffset(8)] public IntPtr audioAPI;
        [FieldOffset(16)] public uint sampleRate;
        [FieldOffset(20)] public uint bufferSize;
        [FieldOffset(24)] public int nbStreamChannels;
        [FieldOffset(28)] public float suggestedOutputLatency;
    }

    /// <summary>kvn_device_info_t: one record of a scan's list, owned by the library.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 32)]
    internal struct NativeDeviceInfo
    {
        [FieldOffset(0)] public int outputType;
        [FieldOffset(4)] public uint serialNumber;
        [FieldOffset(8)] public int deviceType;
        [FieldOffset(16)] public IntPtr deviceVersion;
        [FieldOffset(24)] public IntPtr next;
    }

    /// <summary>kvn_connection_callback_t.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeConnectionCallback(int state, int error, uint serialNumber, IntPtr userData);

    /// <summary>kvn_log_callback_t.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeLogCallback(int level, IntPtr tag, IntPtr message);

    /// <summary>An ash_create() handle, freed by ash_free() exactly once.</summary>
    internal sealed class AshHandle : SafeHandle
    {
        public AshHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            Native.ash_free(handle);
            return true;
        }
    }

    internal static class Native
    {
        /// <summary>
        /// The library's name for DllImport: Mono and Unity look for
        /// libKorvaneSDK.so (Unity in the package's Plugins folder first).
        /// </summary>
        public const string Library = "KorvaneSDK";

        // --- KorvaneSDK.h -----------------------------------------------------

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_createSDKInstance(byte[] logFileName);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kvn_freeSDKInstance(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_getSDKVersion();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_getErrorText(int code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_setLogCallback(NativeLogCallback callback);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_scanDevices(int id, int output);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_scanStatus(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_getFirstScannedDevice(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_connectDevice(int id, int output, uint serialNumber);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_disconnectDevice(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_connectionStatus(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_setConnectionCallback(int id, NativeConnectionCallback callback, IntPtr userData);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint kvn_getKorvaneSerialNumber(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_getKorvaneSerialNumberAsString(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_getKorvaneVersion(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_getKorvaneType(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_serialNumberToString(uint serialNumber);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_setGlobalIntensityBoost(int id, int boost);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_getGlobalIntensityBoost(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_getPatternIntensityBoost(int id, int patternId);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_loadPatternFromJSON(int id, byte[] json);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_unloadPattern(int id, int patternId);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_setAccumulationWindowToPattern(int id, int mainPatternId, int fallbackPatternId,
                                                                    float timeWindow, int maxAccumulation);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_eraseAccumulationWindowToPattern(int id, int mainPatternId);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kvn_defaultEffectProperties(out NativeEffectProperties properties);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_playEffect(int id, int patternId, NativeEffectProperties properties);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_stopEffect(int id, int effectId, float fadeTime);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_effectState(int id, int effectId);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_pauseAll(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_resumeAll(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_stopAll(int id);

        // --- KorvaneSDKExperimental.h -----------------------------------------

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kvn_exp_enableLegacyBackend(int id, [MarshalAs(UnmanagedType.I1)] bool enable);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kvn_exp_setEffectVolume(int id, int effectId, float volume);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kvn_exp_setEffectSpeed(int id, int effectId, float speed);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kvn_exp_defaultAudioSettings(out NativeAudioSettings settings);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_connectAudio(int id, int preset, NativeAudioSettings settings);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_connectAsh(int id, int output, uint serialNumber, byte[] loopbackDevice);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_connectAshAudio(int id, int preset, byte[] loopbackDevice,
                                                         NativeAudioSettings settings);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_setAshVolume(int id, float volume);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern float kvn_exp_getAshVolume(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_setAshPreset(int id, int preset);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_getAshPreset(int id);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_listAshPresets(out IntPtr names, out int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_getOutputDevicesNames(out IntPtr names, out int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_getLoopbackDevicesNames(out IntPtr names, out int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_getOutputDeviceAPIs(byte[] outputName, out IntPtr apis, out int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_getOutputDeviceInfo(byte[] outputName, byte[] apiName, out int maxChannels,
                                                             out float defaultLowLatency, out float defaultHighLatency);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kvn_exp_getSupportedStandardSampleRates(byte[] outputName, byte[] apiName,
                                                                         out IntPtr rates, out int count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kvn_exp_getLastRefusalReason(int id);

        // --- KorvaneASH.h -----------------------------------------------------

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern AshHandle ash_create(int rate, uint channels, int bufferType, int computeType);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void ash_free(IntPtr ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_last_error(IntPtr ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_reset(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr ash_get_chunk_size(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_get_sample_rate(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint ash_get_channel_count(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_get_buffer_type(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_get_compute_type(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_get_preset(AshHandle ash);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_set_preset(AshHandle ash, int preset);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr ash_get_haptic_token_size(AshHandle ash, UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_process_int16(AshHandle ash, short[] input, [Out] short[] output, UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_process_int32(AshHandle ash, int[] input, [Out] int[] output, UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_process_float(AshHandle ash, float[] input, [Out] float[] output, UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_process_double(AshHandle ash, double[] input, [Out] double[] output, UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_compute_haptic_token_int16(AshHandle ash, short[] input, [Out] byte[] token,
                                                                UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_compute_haptic_token_int32(AshHandle ash, int[] input, [Out] byte[] token,
                                                                UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_compute_haptic_token_float(AshHandle ash, float[] input, [Out] byte[] token,
                                                                UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_compute_haptic_token_double(AshHandle ash, double[] input, [Out] byte[] token,
                                                                 UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_generate_int16(AshHandle ash, byte[] token, UIntPtr tokenSize, [Out] short[] output,
                                                    UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_generate_int32(AshHandle ash, byte[] token, UIntPtr tokenSize, [Out] int[] output,
                                                    UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_generate_float(AshHandle ash, byte[] token, UIntPtr tokenSize, [Out] float[] output,
                                                    UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_generate_double(AshHandle ash, byte[] token, UIntPtr tokenSize,
                                                     [Out] double[] output, UIntPtr frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ash_buffer_type_to_str(int type);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ash_compute_type_to_str(int type);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ash_preset_to_str(int preset);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ash_error_to_str(int error);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_version_major();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_version_minor();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ash_version_micro();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ash_version_string();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ash_version_details();
    }
}
