// The binding against the built library, without a vest: every export
// declared once, records laid out as the C compiler lays them out, instances
// freed once, refusals with the library's code and text, audio to haptics
// identical to the C interface's.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Threading;

namespace Korvane.Tests
{
    public class BindingTests
    {
        internal static string Environment(string name)
        {
            string value = System.Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value))
                throw new CheckFailed(name + " is not set: run the tests with tests/csharp/run.sh");
            return value;
        }

        internal static string Run(string program, string arguments)
        {
            var start = new ProcessStartInfo(program, arguments)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            using (Process process = Process.Start(start))
            {
                string output = process.StandardOutput.ReadToEnd();
                string errors = process.StandardError.ReadToEnd();
                process.WaitForExit();
                Expect.Equal(0, process.ExitCode, program + " " + arguments + " (" + errors.Trim() + ")");
                return output;
            }
        }

        [Test]
        public void EveryExportIsDeclaredOnceAndNothingElse()
        {
            string library = Environment("KORVANE_SDK_LIBRARY");
            var exported = new SortedSet<string>(
                Run("nm", "-D --defined-only " + library)
                    .Split('\n')
                    .Select(line => line.Trim().Split(' ').Last())
                    .Where(symbol => symbol.StartsWith("kvn_", StringComparison.Ordinal) ||
                                     symbol.StartsWith("ash_", StringComparison.Ordinal)),
                StringComparer.Ordinal);
            MethodInfo[] imports = typeof(Sdk).Assembly.GetTypes()
                .SelectMany(type => type.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
                .Where(method => method.GetCustomAttributes(typeof(DllImportAttribute), false).Length > 0)
                .ToArray();
            var declared = new SortedSet<string>(imports.Select(method => method.Name), StringComparer.Ordinal);
            Expect.True(exported.Count > 70, "the library exports " + exported.Count + " kvn_/ash_ functions");
            Expect.Equal(imports.Length, declared.Count, "declarations of the C functions (one each)");
            Expect.Equal(string.Join(" ", exported), string.Join(" ", declared), "the exports and the declarations");
            foreach (MethodInfo method in imports)
            {
                var import = (DllImportAttribute)method.GetCustomAttributes(typeof(DllImportAttribute), false)[0];
                Expect.Equal("KorvaneSDK", import.Value, method.Name + "'s library");
                Expect.Equal(CallingConvention.Cdecl, import.CallingConvention, method.Name + "'s calling convention");
            }
        }

        [Test]
        public void RecordsAreLaidOutAsTheCompilerLaysThemOut()
        {
            var types = new Dictionary<string, Type>
            {
                { "kvn_effect_properties_t", typeof(NativeEffectProperties) },
                { "kvn_audio_settings_t", typeof(NativeAudioSettings) },
                { "kvn_device_info_t", typeof(NativeDeviceInfo) },
            };
            int fields = 0;
            foreach (string line in Run(Environment("KORVANE_TEST_REFERENCE"), "layout").Split('\n').Where(l => l.Length > 0))
            {
                string[] words = line.Split(' ');
                if (words.Length == 3 && words[1] == "size")
                {
                    Expect.Equal(int.Parse(words[2]), Marshal.SizeOf(types[words[0]]), words[0] + "'s size");
                    continue;
                }
                string[] name = words[0].Split('.');
                Type type = types[name[0]];
                Expect.Equal(int.Parse(words[1]), (int)Marshal.OffsetOf(type, name[1]), words[0] + "'s offset");
                ++fields;
            }
            int declaredFields = types.Values.Sum(type => type.GetFields().Length);
            Expect.Equal(declaredFields, fields, "fields the compiler and the binding know");
        }

        [Test]
        public void DefaultsComeFromTheLibrary()
        {
            var properties = new EffectProperties();
            Expect.Equal(5, properties.Priority, "priority");
            Expect.Equal(100f, properties.Volume, "volume");
            Expect.Equal(1f, properties.Speed, "speed");
            Expect.Equal(1, properties.RepeatCount, "repeat count");
            var settings = new AudioSettings();
            Expect.Equal("default_output", settings.DeviceName, "device name");
            Expect.Equal("any_API", settings.AudioApi, "audio API");
            Expect.Equal(48000u, settings.SampleRate, "sample rate");
            Expect.Equal(256u, settings.BufferSize, "buffer size");
            Expect.Equal(-1, settings.Channels, "channels");
            Expect.Equal("1.6.2", Sdk.Version, "version");
            Expect.Equal("015310588", Sdk.SerialNumberToString(20261212), "serial text");
            Expect.Equal("Default Sharp Crunchy Smooth", string.Join(" ", AudioDevices.AshPresetNames()), "ASH presets");
        }

        // kvn_scanStatus answers eNoInstance once an id is freed.
        private static bool Freed(int id)
        {
            return Native.kvn_scanStatus(id) == (int)ErrorCode.NoInstance;
        }

        [Test]
        public void DisposeFreesTheInstanceOnceAndLaterCallsThrow()
        {
            var sdk = new Sdk();
            int id = sdk.Id;
            Expect.True(!Freed(id), "the instance lives");
            sdk.Dispose();
            Expect.True(Freed(id), "Dispose freed the instance");
            sdk.Dispose();
            Expect.True(sdk.IsDisposed, "still disposed after a second Dispose");
            var calls = new Dictionary<string, Action>
            {
                { "Id", () => { int unused = sdk.Id; } },
                { "ConnectionState", () => { var unused = sdk.ConnectionState; } },
                { "LoadPattern", () => sdk.LoadPattern("{}") },
                { "Connect", () => sdk.Connect() },
                { "Scan", () => sdk.Scan(Link.Wifi) },
                { "StopAll", () => sdk.StopAll() },
                { "GlobalIntensityBoost", () => sdk.GlobalIntensityBoost = 10 },
            };
            foreach (KeyValuePair<string, Action> call in calls)
                Expect.Throws<ObjectDisposedException>(call.Value, call.Key + " after Dispose");
            Expect.Throws<ObjectDisposedException>(() => sdk.WaitConnected(TimeSpan.FromSeconds(1)), "WaitConnected after Dispose");
        }

        [Test]
        public void AnSdkNobodyHoldsIsFreedByTheFinaliser()
        {
            int id = CreateAndDrop();
            for (int attempt = 0; attempt < 50 && !Freed(id); ++attempt)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                Thread.Sleep(20);
            }
            Expect.True(Freed(id), "instance " + id + " freed by the finaliser");
        }

        private static int CreateAndDrop()
        {
            return new Sdk().Id;
        }

        private sealed class Refusal
        {
            public string Name;
            public Action<Sdk, Pattern> Call;
            public ErrorCode Code;
            public string Text;
            public string Function;
            public string Detail; // a part of it
            public bool ReachesLibrary;
        }

        [Test]
        public void RefusalsThrowWithTheLibrarysCodeAndText()
        {
            var refusals = new[]
            {
                new Refusal { Name = "unknown pattern", Code = ErrorCode.CorePatternNotAllocated, Text = "Core - Pattern not allocated",
                              Function = "kvn_playEffect", ReachesLibrary = true,
                              Call = (sdk, pattern) => { pattern.Unload(); pattern.Play(); } },
                new Refusal { Name = "invalid document", Code = ErrorCode.CoreInvalidKvx, Text = "Core - Invalid kvx file",
                              Function = "kvn_loadPatternFromJSON", Detail = "duration: missing", ReachesLibrary = true,
                              Call = (sdk, pattern) => sdk.LoadPattern("{\"tracks\": []}") },
                new Refusal { Name = "missing comma", Code = ErrorCode.CoreInvalidKvx, Text = "Core - Invalid kvx file",
                              Function = "kvn_loadPatternFromJSON", Detail = "line 1, column 16: syntax error", ReachesLibrary = true,
                              Call = (sdk, pattern) => sdk.LoadPattern("{\"duration\": 1 \"tracks\": []}") },
                new Refusal { Name = "volume 251", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_playEffect", Detail = "Volume = 251",
                              Call = (sdk, pattern) => pattern.Play(new EffectProperties { Volume = 251 }) },
                new Refusal { Name = "speed NaN", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_playEffect", Detail = "Speed must be a finite number",
                              Call = (sdk, pattern) => pattern.Play(new EffectProperties { Speed = float.NaN }) },
                new Refusal { Name = "heading infinite", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_playEffect", Detail = "Heading",
                              Call = (sdk, pattern) => pattern.Play(new EffectProperties { Heading = float.PositiveInfinity }) },
                new Refusal { Name = "priority 0", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_playEffect", Detail = "Priority = 0",
                              Call = (sdk, pattern) => pattern.Play(new EffectProperties { Priority = 0 }) },
                new Refusal { Name = "boost 101 overriding", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_playEffect", Detail = "EffectBoost = 101",
                              Call = (sdk, pattern) => pattern.Play(new EffectProperties { EffectBoost = 101, OverridePatternBoost = true }) },
                new Refusal { Name = "link 7", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_connectDevice", Detail = "7 is not a Link",
                              Call = (sdk, pattern) => sdk.Connect(0, (Link)7) },
                new Refusal { Name = "audio preset 6", Code = ErrorCode.OutputNotSupported, Text = "Output is not supported on this platform",
                              Function = "kvn_exp_connectAudio", Detail = "6 is not a AudioPreset",
                              Call = (sdk, pattern) => sdk.ConnectAudio((AudioPreset)6) },
                new Refusal { Name = "buffer size 0", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_exp_connectAudio", Detail = "BufferSize = 0",
                              Call = (sdk, pattern) => sdk.ConnectAudio(AudioPreset.CustomDevice, new AudioSettings { BufferSize = 0 }) },
                new Refusal { Name = "effect volume 300", Code = ErrorCode.InvalidParam, Text = "Invalid parameter",
                              Function = "kvn_exp_setEffectVolume", Detail = "volume = 300",
                              Call = (sdk, pattern) => pattern.Play().SetVolume(300) },
                new Refusal { Name = "disconnect while disconnected", Code = ErrorCode.NoDeviceConnected, Text = "No device connected",
                              Function = "kvn_disconnectDevice", ReachesLibrary = true,
                              Call = (sdk, pattern) => sdk.Disconnect() },
                new Refusal { Name = "ASH preset while another back-end", Code = ErrorCode.AshError, Text = "ZUR-ez library returned an error",
                              Function = "kvn_exp_setAshPreset", ReachesLibrary = true,
                              Call = (sdk, pattern) => sdk.AshPreset = AshPreset.Sharp },
            };
            string pulse = File.ReadAllText(Path.Combine(Environment("KORVANE_TEST_SOURCE_DIR"), "examples/patterns/heartbeat.json"));
            var lines = new List<string>();
            LogHandler keep = (level, tag, message) => { lock (lines) lines.Add(message); };
            Log.MessageReceived += keep;
            try
            {
                foreach (Refusal refusal in refusals)
                {
                    using (var sdk = new Sdk())
                    {
                        Pattern pattern = sdk.LoadPattern(pulse);
                        lock (lines)
                            lines.Clear();
                        var error = Expect.Throws<KorvaneException>(() => refusal.Call(sdk, pattern), refusal.Name);
                        Expect.Equal(refusal.Code, error.Code, refusal.Name + ": code");
                        Expect.Equal(refusal.Text, error.Text, refusal.Name + ": text");
                        Expect.Equal(Sdk.ErrorText(refusal.Code), error.Text, refusal.Name + ": kvn_getErrorText");
                        Expect.Equal(refusal.Function, error.Function, refusal.Name + ": function");
                        Expect.True(error.Message.StartsWith(refusal.Function + ": " + refusal.Text + " (" + (int)refusal.Code + ")"),
                                    refusal.Name + ": message \"" + error.Message + "\"");
                        if (refusal.Detail != null)
                            Expect.True(error.Detail.Contains(refusal.Detail), refusal.Name + ": detail \"" + error.Detail + "\"");
                        string command = "Command: " + refusal.Function.Replace("kvn_exp_", "").Replace("kvn_", "");
                        bool called;
                        lock (lines)
                            called = lines.Any(line => line.StartsWith(command, StringComparison.Ordinal));
                        if (!refusal.ReachesLibrary)
                            Expect.True(!called, refusal.Name + ": the library was not called (" + command + ")");
                    }
                }
            }
            finally
            {
                Log.MessageReceived -= keep;
            }
        }

        [Test]
        public void ArgumentsTheLibraryCannotTakeAreRefusedBeforeTheCall()
        {
            using (var sdk = new Sdk())
            {
                Expect.Throws<ArgumentException>(() => sdk.LoadPattern("{\"duration\": 1\0}"), "a NUL in a pattern text");
                Expect.Throws<ArgumentException>(() => sdk.ConnectAsh("pulse\0monitor"), "a NUL in a device name");
                Expect.Throws<ArgumentException>(() => sdk.ConnectAudio(AudioPreset.CustomDevice, new AudioSettings { DeviceName = "a\0b" }),
                                                 "a NUL in the settings");
                Expect.Throws<FileNotFoundException>(() => sdk.LoadPattern("no-such-pattern.json"), "a missing file");
                Expect.Throws<ArgumentNullException>(() => sdk.Play(null), "no pattern");
                using (var other = new Sdk())
                {
                    Pattern foreign = other.LoadPattern(File.ReadAllText(Path.Combine(Environment("KORVANE_TEST_SOURCE_DIR"),
                                                                                      "examples/patterns/heartbeat.json")));
                    Expect.Throws<ArgumentException>(() => sdk.Play(foreign), "a pattern of another Sdk");
                }
                Expect.Equal(ConnectionState.Disconnected, sdk.ConnectionState, "nothing started");
            }
        }

        [Test]
        public void AshRefusesWhatTheLibraryWouldRefuse()
        {
            var error = Expect.Throws<AshException>(() => new Ash(44000), "rate 44000");
            Expect.Equal(AshErrorCode.InvalidParameter, error.Code, "code");
            Expect.Equal("Invalid parameter", error.Text, "text");
            Expect.Equal("ash_create", error.Function, "function");
            Expect.Throws<AshException>(() => new Ash(48000, 0), "no channel");
            Expect.Throws<AshException>(() => new Ash(48000, 1, (AshBuffer)9), "buffer type 9");
            using (var ash = new Ash(48000, 2, AshBuffer.Float))
            {
                Expect.Throws<AshException>(() => ash.Process(new double[960]), "double samples on a float handle");
                Expect.Throws<ArgumentException>(() => ash.Process(new float[961]), "half a frame");
                Expect.Throws<ArgumentException>(() => ash.Process(new float[960], new float[100]), "a short output");
                Expect.Throws<AshException>(() => ash.Preset = (AshPreset)4, "preset 4");
                Expect.Equal(AshPreset.Default, ash.Preset, "the preset after a refusal");
                ash.Dispose();
                Expect.Throws<ObjectDisposedException>(() => ash.Process(new float[960]), "after Dispose");
                ash.Dispose();
            }
            Expect.Equal(new Version(1, 0, 0), Ash.LibraryVersion, "version");
            Expect.Equal("Crunchy", Ash.PresetName(AshPreset.Crunchy), "preset name");
            Expect.Equal("64-bit float", Ash.BufferTypeName(AshBuffer.Double), "buffer type name");
        }

        [Test]
        public void AshOutputIsByteIdenticalToTheCInterfaces()
        {
            string folder = Path.Combine(Environment("KORVANE_TEST_SCRATCH"), "ash-reference");
            Directory.CreateDirectory(folder);
            Run(Environment("KORVANE_TEST_REFERENCE"), "ash " + folder);
            string[] cases = File.ReadAllLines(Path.Combine(folder, "cases.txt"));
            Expect.Equal(6, cases.Length, "reference cases");
            byte[] tokens = null;
            foreach (string line in cases)
            {
                string[] words = line.Split(' ');
                string name = words[0], operation = words[1];
                var buffer = (AshBuffer)int.Parse(words[2]);
                int rate = int.Parse(words[3]), channels = int.Parse(words[4]);
                var compute = (AshCompute)int.Parse(words[5]);
                var preset = (AshPreset)int.Parse(words[6]);
                byte[] input = File.ReadAllBytes(Path.Combine(folder, name + ".in"));
                byte[] expected = File.ReadAllBytes(Path.Combine(folder, name + ".out"));
                Expect.True(expected.Any(b => b != 0), name + ": the C interface's output is not silence");
                byte[] actual;
                using (var ash = new Ash(rate, channels, buffer, compute, preset))
                {
                    string made = rate + " " + channels + " " + buffer + " " + compute + " " + preset;
                    Expect.Equal(made, ash.SampleRate + " " + ash.Channels + " " + ash.BufferType + " " + ash.ComputeType + " " +
                                       ash.Preset, name + ": the handle as the library made it");
                    if (operation == "generate")
                    {
                        Expect.True(tokens != null && tokens.SequenceEqual(input), name + ": the tokens of the case before");
                        actual = Generate(ash, input, expected.Length);
                    }
                    else
                        actual = operation == "tokens" ? Tokens(ash, input) : Processed(ash, input);
                }
                if (operation == "tokens")
                    tokens = actual;
                Expect.Equal(expected.Length, actual.Length, name + ": bytes");
                Expect.True(expected.SequenceEqual(actual), name + ": the same bytes as the C interface's");
            }
        }

        private static T[] Samples<T>(byte[] bytes, int size)
        {
            var samples = new T[bytes.Length / size];
            Buffer.BlockCopy(bytes, 0, samples, 0, bytes.Length);
            return samples;
        }

        private static byte[] Bytes(Array samples, int size)
        {
            var bytes = new byte[samples.Length * size];
            Buffer.BlockCopy(samples, 0, bytes, 0, bytes.Length);
            return bytes;
        }

        private static byte[] Processed(Ash ash, byte[] input)
        {
            switch (ash.BufferType)
            {
                case AshBuffer.Int16: return Bytes(ash.Process(Samples<short>(input, 2)), 2);
                case AshBuffer.Int32: return Bytes(ash.Process(Samples<int>(input, 4)), 4);
                case AshBuffer.Float: return Bytes(ash.Process(Samples<float>(input, 4)), 4);
                default: return Bytes(ash.Process(Samples<double>(input, 8)), 8);
            }
        }

        private static byte[] Tokens(Ash ash, byte[] input)
        {
            Expect.Equal(AshBuffer.Float, ash.BufferType, "the token case's buffer type");
            return ash.ComputeTokens(Samples<float>(input, 4));
        }

        private static byte[] Generate(Ash ash, byte[] tokens, int outputBytes)
        {
            Expect.Equal(AshBuffer.Float, ash.BufferType, "the generate case's buffer type");
            var output = new float[outputBytes / 4];
            ash.Generate(tokens, output);
            return Bytes(output, 4);
        }
    }
}
