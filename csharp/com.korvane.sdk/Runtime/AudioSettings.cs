using System;
using System.Runtime.InteropServices;

namespace Korvane
{
    /// <summary>
    /// An audio output for playing effects on a sound card
    /// (kvn_audio_settings_t). A new object holds the library's defaults
    /// (kvn_exp_defaultAudioSettings): the system default output, any API,
    /// 48000 Hz, 256 frames, the output's maximum channel count, its default
    /// latency.
    /// </summary>
    public sealed class AudioSettings
    {
        public AudioSettings()
        {
            NativeLibrary.Require();
            NativeAudioSettings defaults;
            Native.kvn_exp_defaultAudioSettings(out defaults);
            DeviceName = defaults.deviceName == IntPtr.Zero ? null : Utf8.Read(defaults.deviceName);
            AudioApi = defaults.audioAPI == IntPtr.Zero ? null : Utf8.Read(defaults.audioAPI);
            SampleRate = defaults.sampleRate;
            BufferSize = defaults.bufferSize;
            Channels = defaults.nbStreamChannels;
            SuggestedLatency = defaults.suggestedOutputLatency;
        }

        /// <summary>Letters that must appear in the output's name; "default_output" for the system default; null or "" for any.</summary>
        public string DeviceName { get; set; }

        /// <summary>Host audio API name, compared exactly; "any_API" for any.</summary>
        public string AudioApi { get; set; }

        /// <summary>Stream sample rate, Hz.</summary>
        public uint SampleRate { get; set; }

        /// <summary>Frames per buffer, 1 to 65536.</summary>
        public uint BufferSize { get; set; }

        /// <summary>Output channels, not 0; negative for the output's maximum.</summary>
        public int Channels { get; set; }

        /// <summary>Output latency, seconds; 0 or less for the output's default.</summary>
        public float SuggestedLatency { get; set; }

        /// <summary>
        /// Calls use with the record kvn_exp_connectAudio takes, checked as
        /// the library checks it; its texts live until use returns.
        /// </summary>
        internal int WithNative(string function, Func<NativeAudioSettings, int> use)
        {
            if (BufferSize < 1 || BufferSize > 65536)
                throw new KorvaneException(ErrorCode.InvalidParam, function, "BufferSize = " + BufferSize + " is out of 1..65536");
            if (Channels == 0)
                throw new KorvaneException(ErrorCode.InvalidParam, function, "Channels must not be 0");
            EffectProperties.Finite(SuggestedLatency, "SuggestedLatency", function);
            byte[] name = Utf8.Encode(DeviceName, "DeviceName");
            byte[] api = Utf8.Encode(AudioApi, "AudioApi");
            GCHandle namePin = default(GCHandle), apiPin = default(GCHandle);
            try
            {
                var record = new NativeAudioSettings
                {
                    sampleRate = SampleRate,
                    bufferSize = BufferSize,
                    nbStreamChannels = Channels,
                    suggestedOutputLatency = SuggestedLatency,
                };
                if (name != null)
                {
                    namePin = GCHandle.Alloc(name, GCHandleType.Pinned);
                    record.deviceName = namePin.AddrOfPinnedObject();
                }
                if (api != null)
                {
                    apiPin = GCHandle.Alloc(api, GCHandleType.Pinned);
                    record.audioAPI = apiPin.AddrOfPinnedObject();
                }
                return use(record);
            }
            finally
            {
                if (namePin.IsAllocated)
                    namePin.Free();
                if (apiPin.IsAllocated)
                    apiPin.Free();
            }
        }
    }

    /// <summary>An audio output reached through a host audio API (kvn_exp_getOutputDeviceInfo).</summary>
    public sealed class OutputDeviceInfo
    {
        public OutputDeviceInfo(int maxChannels, float defaultLowLatency, float defaultHighLatency)
        {
            MaxChannels = maxChannels;
            DefaultLowLatency = defaultLowLatency;
            DefaultHighLatency = defaultHighLatency;
        }

        public int MaxChannels { get; private set; }

        /// <summary>Seconds.</summary>
        public float DefaultLowLatency { get; private set; }

        /// <summary>Seconds.</summary>
        public float DefaultHighLatency { get; private set; }
    }

    /// <summary>
    /// The audio devices PortAudio sees (KorvaneSDKExperimental.h). Each call
    /// starts and stops PortAudio; problems are also reported on standard
    /// error by the library.
    /// </summary>
    public static class AudioDevices
    {
        private delegate int NameQuery(out IntPtr names, out int count);

        /// <summary>The names of the audio outputs (kvn_exp_getOutputDevicesNames); KorvaneException OutputNotSupported when there is none.</summary>
        public static string[] OutputNames()
        {
            return Names("kvn_exp_getOutputDevicesNames", Native.kvn_exp_getOutputDevicesNames);
        }

        /// <summary>The capture devices audio-to-haptics can listen to (kvn_exp_getLoopbackDevicesNames).</summary>
        public static string[] LoopbackNames()
        {
            return Names("kvn_exp_getLoopbackDevicesNames", Native.kvn_exp_getLoopbackDevicesNames);
        }

        /// <summary>The names of the audio-to-haptics presets 0 to 3 (kvn_exp_listAshPresets).</summary>
        public static string[] AshPresetNames()
        {
            return Names("kvn_exp_listAshPresets", Native.kvn_exp_listAshPresets);
        }

        /// <summary>The host audio APIs through which an output is reached (kvn_exp_getOutputDeviceAPIs).</summary>
        public static string[] OutputApis(string outputName)
        {
            const string function = "kvn_exp_getOutputDeviceAPIs";
            byte[] name = Required(outputName, "outputName", function);
            return Names(function, (out IntPtr apis, out int count) => Native.kvn_exp_getOutputDeviceAPIs(name, out apis, out count));
        }

        /// <summary>Describe an output reached through a host API (kvn_exp_getOutputDeviceInfo); InvalidParam when there is no such output.</summary>
        public static OutputDeviceInfo OutputInfo(string outputName, string apiName)
        {
            const string function = "kvn_exp_getOutputDeviceInfo";
            byte[] name = Required(outputName, "outputName", function);
            byte[] api = Required(apiName, "apiName", function);
            int channels;
            float low, high;
            int result = Native.kvn_exp_getOutputDeviceInfo(name, api, out channels, out low, out high);
            if (result < 0)
                throw new KorvaneException((ErrorCode)result, function);
            return new OutputDeviceInfo(channels, low, high);
        }

        /// <summary>The standard sample rates an output supports, Hz (kvn_exp_getSupportedStandardSampleRates).</summary>
        public static uint[] SupportedSampleRates(string outputName, string apiName)
        {
            const string function = "kvn_exp_getSupportedStandardSampleRates";
            byte[] name = Required(outputName, "outputName", function);
            byte[] api = Required(apiName, "apiName", function);
            IntPtr array;
            int count;
            int result = Native.kvn_exp_getSupportedStandardSampleRates(name, api, out array, out count);
            if (result < 0)
                throw new KorvaneException((ErrorCode)result, function);
            if (count < 0 || count > 1000 || (count > 0 && array == IntPtr.Zero))
                throw new KorvaneException(ErrorCode.Other, function, "the library gave an implausible list (" + count + " rates)");
            var rates = new uint[count];
            for (int i = 0; i < count; ++i)
                rates[i] = unchecked((uint)Marshal.ReadInt32(array, i * 4));
            return rates;
        }

        private static byte[] Required(string text, string name, string function)
        {
            if (text == null)
                throw new ArgumentNullException(name, function + " needs " + name);
            return Utf8.Encode(text, name);
        }

        private static string[] Names(string function, NameQuery query)
        {
            NativeLibrary.Require();
            IntPtr names;
            int count;
            int result = query(out names, out count);
            if (result < 0)
                throw new KorvaneException((ErrorCode)result, function);
            return Utf8.ReadArray(names, count, function);
        }
    }
}
