using System;

namespace Korvane
{
    /// <summary>
    /// An audio-to-haptics handle (KorvaneASH.h): turns interleaved audio of
    /// one sample type into its haptic signal, channel by channel, keeping
    /// each channel's state from call to call (successive calls are one
    /// stream: give whole chunks while it goes on). Dispose it, or leave it to
    /// the finaliser. One thread at a time per handle; failures throw
    /// AshException with the ash_error_t code.
    /// </summary>
    public sealed class Ash : IDisposable
    {
        private static readonly int[] SampleRates = { 500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000 };

        private readonly AshHandle m_handle;

        /// <summary>
        /// Creates a handle (ash_create): sampleRate one of 500, 1000, 2000,
        /// 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000 Hz; 1 to 65536
        /// interleaved channels; the sample type of the buffers it takes; the
        /// processing precision; the synthesis preset.
        /// </summary>
        public Ash(int sampleRate, int channels = 1, AshBuffer bufferType = AshBuffer.Float,
                   AshCompute computeType = AshCompute.Double, AshPreset preset = AshPreset.Default)
        {
            const string function = "ash_create";
            NativeLibrary.Require();
            if (Array.IndexOf(SampleRates, sampleRate) < 0)
                throw Refused(function, "sample rate " + sampleRate + " Hz is not one of " + string.Join(", ", Array.ConvertAll(SampleRates, r => r.ToString())));
            if (channels < 1 || channels > 65536)
                throw Refused(function, "channels = " + channels + " is out of 1..65536");
            Defined(bufferType, function);
            Defined(computeType, function);
            Defined(preset, "ash_set_preset");
            m_handle = Native.ash_create(sampleRate, (uint)channels, (int)bufferType, (int)computeType);
            if (m_handle.IsInvalid)
                throw new AshException((AshErrorCode)Native.ash_last_error(IntPtr.Zero), function);
            // As the library recorded them: every call checks its buffers against them.
            Channels = (int)Native.ash_get_channel_count(m_handle);
            BufferType = (AshBuffer)Native.ash_get_buffer_type(m_handle);
            if (preset != AshPreset.Default)
                Preset = preset;
        }

        /// <summary>The handle's sample rate, Hz (ash_get_sample_rate).</summary>
        public int SampleRate { get { return Native.ash_get_sample_rate(Handle()); } }

        /// <summary>The interleaved channels (ash_get_channel_count, read once).</summary>
        public int Channels { get; private set; }

        /// <summary>The sample type the handle takes (ash_get_buffer_type, read once).</summary>
        public AshBuffer BufferType { get; private set; }

        /// <summary>The processing precision (ash_get_compute_type).</summary>
        public AshCompute ComputeType { get { return (AshCompute)Native.ash_get_compute_type(Handle()); } }

        /// <summary>Frees the handle (ash_free); later calls throw ObjectDisposedException.</summary>
        public void Dispose()
        {
            m_handle.Dispose();
        }

        /// <summary>The chunk: the frames of 20 ms at the handle's rate (ash_get_chunk_size).</summary>
        public int ChunkSize { get { return (int)Native.ash_get_chunk_size(Handle()).ToUInt64(); } }

        /// <summary>The bytes of tokens that frames of audio give (ash_get_haptic_token_size); a started chunk counts whole.</summary>
        public int TokenSize(int frames)
        {
            const string function = "ash_get_haptic_token_size";
            if (frames < 0)
                throw Refused(function, "frames = " + frames + " is negative");
            ulong size = Native.ash_get_haptic_token_size(Handle(), new UIntPtr((uint)frames)).ToUInt64();
            if (size == 0 && frames > 0)
                throw new AshException((AshErrorCode)Native.ash_last_error(IntPtr.Zero), function);
            if (size > int.MaxValue)
                throw Refused(function, frames + " frames need more than 2 GiB of tokens");
            return (int)size;
        }

        /// <summary>The synthesis preset (ash_get_preset / ash_set_preset); setting it starts every channel's stream over.</summary>
        public AshPreset Preset
        {
            get { return (AshPreset)Native.ash_get_preset(Handle()); }
            set
            {
                const string function = "ash_set_preset";
                Defined(value, function);
                Succeed(Native.ash_set_preset(Handle(), (int)value), function);
            }
        }

        /// <summary>Starts every channel's stream over, as in a new handle; the preset stays (ash_reset).</summary>
        public void Reset()
        {
            Succeed(Native.ash_reset(Handle()), "ash_reset");
        }

        // --- analysis and synthesis in one step ------------------------------

        /// <summary>The haptic signal of interleaved audio, in a new array of the same length (ash_process_float).</summary>
        public float[] Process(float[] audio)
        {
            var output = new float[Frames(audio, "ash_process_float") * Channels];
            Process(audio, output);
            return output;
        }

        /// <summary>The haptic signal of input into output, which may be the same array (ash_process_float).</summary>
        public void Process(float[] input, float[] output)
        {
            Run("ash_process_float", AshBuffer.Float, input, output, Native.ash_process_float);
        }

        public double[] Process(double[] audio)
        {
            var output = new double[Frames(audio, "ash_process_double") * Channels];
            Process(audio, output);
            return output;
        }

        public void Process(double[] input, double[] output)
        {
            Run("ash_process_double", AshBuffer.Double, input, output, Native.ash_process_double);
        }

        public short[] Process(short[] audio)
        {
            var output = new short[Frames(audio, "ash_process_int16") * Channels];
            Process(audio, output);
            return output;
        }

        public void Process(short[] input, short[] output)
        {
            Run("ash_process_int16", AshBuffer.Int16, input, output, Native.ash_process_int16);
        }

        public int[] Process(int[] audio)
        {
            var output = new int[Frames(audio, "ash_process_int32") * Channels];
            Process(audio, output);
            return output;
        }

        public void Process(int[] input, int[] output)
        {
            Run("ash_process_int32", AshBuffer.Int32, input, output, Native.ash_process_int32);
        }

        // --- the analysis alone ------------------------------------------------

        /// <summary>The haptic tokens of interleaved audio (ash_compute_haptic_token_float): TokenSize(frames) bytes.</summary>
        public byte[] ComputeTokens(float[] audio)
        {
            return Tokens("ash_compute_haptic_token_float", AshBuffer.Float, audio, Native.ash_compute_haptic_token_float);
        }

        public byte[] ComputeTokens(double[] audio)
        {
            return Tokens("ash_compute_haptic_token_double", AshBuffer.Double, audio, Native.ash_compute_haptic_token_double);
        }

        public byte[] ComputeTokens(short[] audio)
        {
            return Tokens("ash_compute_haptic_token_int16", AshBuffer.Int16, audio, Native.ash_compute_haptic_token_int16);
        }

        public byte[] ComputeTokens(int[] audio)
        {
            return Tokens("ash_compute_haptic_token_int32", AshBuffer.Int32, audio, Native.ash_compute_haptic_token_int32);
        }

        // --- the synthesis alone -------------------------------------------------

        /// <summary>
        /// Fills output (whole frames) with the haptic signal of tokens
        /// (ash_generate_float); a chunk whose token is not whole within
        /// tokens is silent.
        /// </summary>
        public void Generate(byte[] tokens, float[] output)
        {
            Synthesise("ash_generate_float", AshBuffer.Float, tokens, output, Native.ash_generate_float);
        }

        public void Generate(byte[] tokens, double[] output)
        {
            Synthesise("ash_generate_double", AshBuffer.Double, tokens, output, Native.ash_generate_double);
        }

        public void Generate(byte[] tokens, short[] output)
        {
            Synthesise("ash_generate_int16", AshBuffer.Int16, tokens, output, Native.ash_generate_int16);
        }

        public void Generate(byte[] tokens, int[] output)
        {
            Synthesise("ash_generate_int32", AshBuffer.Int32, tokens, output, Native.ash_generate_int32);
        }

        // --- the library's texts and version ----------------------------------

        /// <summary>The library's version, "1.0.0" (ash_version_string; ash_version_major, _minor, _micro as Version).</summary>
        public static Version LibraryVersion
        {
            get
            {
                NativeLibrary.Require();
                return new Version(Native.ash_version_major(), Native.ash_version_minor(), Native.ash_version_micro());
            }
        }

        /// <summary>ash_version_string.</summary>
        public static string VersionText
        {
            get
            {
                NativeLibrary.Require();
                return Utf8.Read(Native.ash_version_string());
            }
        }

        /// <summary>ash_version_details.</summary>
        public static string VersionDetails
        {
            get
            {
                NativeLibrary.Require();
                return Utf8.Read(Native.ash_version_details());
            }
        }

        /// <summary>The library's last error, process-wide (ash_last_error).</summary>
        public static AshErrorCode LastError
        {
            get
            {
                NativeLibrary.Require();
                return (AshErrorCode)Native.ash_last_error(IntPtr.Zero);
            }
        }

        /// <summary>"Default", "Sharp", "Crunchy", "Smooth" (ash_preset_to_str).</summary>
        public static string PresetName(AshPreset preset)
        {
            NativeLibrary.Require();
            return Utf8.Read(Native.ash_preset_to_str((int)preset));
        }

        /// <summary>"16-bit integer", "32-bit integer", "32-bit float", "64-bit float" (ash_buffer_type_to_str).</summary>
        public static string BufferTypeName(AshBuffer type)
        {
            NativeLibrary.Require();
            return Utf8.Read(Native.ash_buffer_type_to_str((int)type));
        }

        /// <summary>"32-bit float", "64-bit float" (ash_compute_type_to_str).</summary>
        public static string ComputeTypeName(AshCompute type)
        {
            NativeLibrary.Require();
            return Utf8.Read(Native.ash_compute_type_to_str((int)type));
        }

        /// <summary>"Success", "Memory allocation failed", "Invalid parameter", "Other error" (ash_error_to_str).</summary>
        public static string ErrorText(AshErrorCode code)
        {
            NativeLibrary.Require();
            return Utf8.Read(Native.ash_error_to_str((int)code));
        }

        // --- the calls ---------------------------------------------------------

        private AshHandle Handle()
        {
            if (m_handle.IsClosed)
                throw new ObjectDisposedException("Korvane.Ash", "the Ash handle was disposed");
            return m_handle;
        }

        private void Run<T>(string function, AshBuffer type, T[] input, T[] output, Func<AshHandle, T[], T[], UIntPtr, int> call)
        {
            Takes(type, function);
            int frames = Frames(input, function);
            if (output == null)
                throw new ArgumentNullException("output");
            if (output.Length != input.Length)
                throw new ArgumentException("output holds " + output.Length + " samples, input " + input.Length, "output");
            Succeed(call(Handle(), input, output, new UIntPtr((uint)frames)), function);
        }

        private byte[] Tokens<T>(string function, AshBuffer type, T[] audio, Func<AshHandle, T[], byte[], UIntPtr, int> call)
        {
            Takes(type, function);
            int frames = Frames(audio, function);
            var tokens = new byte[TokenSize(frames)];
            Succeed(call(Handle(), audio, tokens, new UIntPtr((uint)frames)), function);
            return tokens;
        }

        private void Synthesise<T>(string function, AshBuffer type, byte[] tokens, T[] output,
                                   Func<AshHandle, byte[], UIntPtr, T[], UIntPtr, int> call)
        {
            Takes(type, function);
            if (tokens == null)
                throw new ArgumentNullException("tokens");
            int frames = Frames(output, function);
            Succeed(call(Handle(), tokens, new UIntPtr((uint)tokens.Length), output, new UIntPtr((uint)frames)), function);
        }

        private void Takes(AshBuffer type, string function)
        {
            if (type != BufferType)
                throw Refused(function, "this handle takes " + BufferType + " samples, not " + type);
        }

        private int Frames<T>(T[] samples, string function)
        {
            if (samples == null)
                throw new ArgumentNullException("samples", function + " needs samples");
            if (samples.Length % Channels != 0)
                throw new ArgumentException(samples.Length + " samples are no whole number of frames of " + Channels +
                                            " channels", "samples");
            return samples.Length / Channels;
        }

        private static void Succeed(int result, string function)
        {
            if (result != 0)
                throw new AshException((AshErrorCode)result, function);
        }

        private static void Defined<T>(T value, string function) where T : struct
        {
            if (!Enum.IsDefined(typeof(T), value))
                throw Refused(function, Convert.ToInt32(value) + " is not an " + typeof(T).Name);
        }

        private static AshException Refused(string function, string detail)
        {
            return new AshException(AshErrorCode.InvalidParameter, function, detail);
        }
    }
}
