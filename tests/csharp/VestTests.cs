// The binding against an emulated vest over WiFi, on the far side of
// run.sh's private test network: scan, connect, an effect felt on its
// actuator only, stop, disconnect, and a ConnectionChanged handler that
// throws.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Threading;

namespace Korvane.Tests
{
    /// <summary>A korvane-vest-emulator in the vests' namespace, recording what it plays.</summary>
    public sealed class EmulatedVest : IDisposable
    {
        public const int Actuators = 20;

        private readonly Process m_process;
        private readonly string m_log;

        public EmulatedVest(uint serial, string folder)
        {
            Record = Path.Combine(folder, "vest-" + serial + ".csv");
            m_log = Path.Combine(folder, "vest-" + serial + ".log");
            string arguments = "--target=" + BindingTests.Environment("KORVANE_TEST_VEST_NAMESPACE") + " --net " +
                               // The vest ends with the test process, whatever happens to it.
                               "setpriv --pdeathsig TERM -- " + BindingTests.Environment("KORVANE_TEST_EMULATOR") +
                               " --serial " + serial + " --firmware CS-EMU --record " + Record;
            // bash only redirects the output and becomes nsenter, which becomes the emulator.
            m_process = Process.Start(new ProcessStartInfo("bash", "-c \"exec nsenter " + arguments + " > " + m_log + " 2>&1\"")
            {
                UseShellExecute = false,
            });
            Stopwatch clock = Stopwatch.StartNew();
            while (!(File.Exists(m_log) && File.ReadAllText(m_log).Contains("Running;")))
            {
                if (m_process.HasExited || clock.Elapsed > TimeSpan.FromSeconds(10))
                {
                    Dispose();
                    throw new CheckFailed("the emulator did not start: " + (File.Exists(m_log) ? File.ReadAllText(m_log) : ""));
                }
                Thread.Sleep(20);
            }
        }

        public string Record { get; private set; }

        /// <summary>Energy per actuator of every sample row the vest played so far (sum of squares).</summary>
        public double[] Felt()
        {
            var energy = new double[Actuators];
            string[] rows;
            using (var stream = new FileStream(Record, FileMode.Open, FileAccess.Read, FileShare.ReadWrite))
            using (var reader = new StreamReader(stream))
                rows = reader.ReadToEnd().Split('\n');
            if (rows[0].Trim().Length == 0)
                return energy; // nothing played yet: the record starts with the first row
            int first = Array.IndexOf(rows[0].Trim().Split(','), "a0");
            Expect.True(first >= 0, "the record's header names a0: " + rows[0]);
            foreach (string row in rows.Skip(1).Where(r => r.Trim().Length > 0))
            {
                string[] cells = row.Trim().Split(',');
                if (cells.Length < first + Actuators)
                    continue; // a row being written
                for (int a = 0; a < Actuators; ++a)
                {
                    double value = double.Parse(cells[first + a], CultureInfo.InvariantCulture);
                    energy[a] += value * value;
                }
            }
            return energy;
        }

        public void Dispose()
        {
            if (m_process.HasExited)
                return;
            // SIGINT ends the emulator cleanly, its record complete.
            BindingTests.Run("kill", "-INT " + m_process.Id);
            if (!m_process.WaitForExit(5000))
                m_process.Kill();
            m_process.WaitForExit();
        }
    }

    public class VestTests : IDisposable
    {
        private const uint Serial = 4242;
        private readonly string m_folder;

        public VestTests()
        {
            string reason = System.Environment.GetEnvironmentVariable("KORVANE_TEST_NO_NETWORK");
            if (!string.IsNullOrEmpty(reason))
                Expect.Skip(reason);
            // The SDK broadcasts on every interface: only ever from run.sh's own namespace.
            string[] interfaces = File.ReadAllLines("/proc/self/net/dev").Skip(2)
                .Select(line => line.Split(':')[0].Trim()).OrderBy(name => name, StringComparer.Ordinal).ToArray();
            if (string.Join(" ", interfaces) != "kvh0 lo")
                Expect.Skip("not in the test's private network namespace (interfaces: " + string.Join(", ", interfaces) + ")");
            m_folder = Path.Combine(BindingTests.Environment("KORVANE_TEST_SCRATCH"), "vest-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(m_folder);
        }

        public void Dispose()
        {
        }

        /// <summary>A pattern felt on one actuator only: the sine (signal 123) at weight 100.</summary>
        private static string OnActuator(int actuator, int repeatCount)
        {
            string weights = string.Join(", ", Enumerable.Range(0, EmulatedVest.Actuators).Select(a => a == actuator ? "100" : "0"));
            return "{\"duration\": 1, \"patternBoost\": 0, \"tracks\": [{\"volume\": 100, \"samples\": [{" +
                   "\"timestamp\": 0, \"maxDuration\": 0, \"preDelay\": 0, \"postDelay\": 0, \"repeatCount\": " + repeatCount +
                   ", \"repeatSpat\": false, \"signalIndex\": 123, \"speed\": 1, \"startCrop\": 0, \"stopCrop\": 0, " +
                   "\"spatKeyframes\": [{\"timestamp\": 0, \"weights\": [" + weights + "]}], \"volumeKeyframes\": []}]}]}";
        }

        private static bool FeltOnlyOn(double[] energy, int actuator)
        {
            return energy[actuator] > 1.0 && energy.Where((e, a) => a != actuator).All(e => e == 0.0);
        }

        private static string Describe(double[] energy)
        {
            return string.Join(" ", energy.Select((e, a) => a + ":" + e.ToString("0.##", CultureInfo.InvariantCulture)));
        }

        [Test]
        public void ScanConnectPlayStopDisconnect()
        {
            using (var vest = new EmulatedVest(Serial, m_folder))
            using (var sdk = new Sdk())
            {
                var events = new List<ConnectionEvent>();
                var bindingLines = new List<string>();
                LogHandler keep = (level, tag, message) =>
                {
                    if (tag == Log.BindingTag)
                        lock (bindingLines) bindingLines.Add(message);
                };
                Log.MessageReceived += keep;
                try
                {
                    // A handler that throws first: the next one still hears every event.
                    sdk.ConnectionChanged += (sender, e) => { throw new InvalidOperationException("a game's bug"); };
                    sdk.ConnectionChanged += (sender, e) =>
                    {
                        Expect.True(sender == sdk, "the sender is the Sdk");
                        lock (events) events.Add(e);
                    };

                    IReadOnlyList<Device> found = sdk.Scan(Link.Wifi, TimeSpan.FromSeconds(10));
                    Device device = found.FirstOrDefault(d => d.SerialNumber == Serial);
                    Expect.True(device != null, "the scan found vest " + Serial + " (" + string.Join(", ", found) + ")");
                    Expect.Equal(Link.Wifi, device.Link, "the vest's link");
                    Expect.Equal("CS-EMU", device.FirmwareVersion, "the vest's firmware");

                    sdk.Connect(device);
                    Expect.Equal(Serial, sdk.WaitConnected(TimeSpan.FromSeconds(10)), "WaitConnected's serial number");
                    lock (events)
                    {
                        Expect.Equal(1, events.Count, "events after connecting");
                        Expect.Equal(ConnectionState.Connected, events[0].State, "the first event");
                        Expect.Equal(ErrorCode.NoError, events[0].Error, "its error");
                        Expect.Equal(Serial, events[0].SerialNumber, "its serial number");
                    }
                    Expect.Equal(ConnectionState.Connected, sdk.ConnectionState, "the state");
                    Expect.Equal((uint?)Serial, sdk.SerialNumber, "the vest's serial number");
                    lock (bindingLines)
                        Expect.True(bindingLines.Any(line => line.Contains("ConnectionChanged threw InvalidOperationException: a game's bug")),
                                    "the throwing handler was logged: " + string.Join(" | ", bindingLines));

                    // Streaming went on after the handler threw: the effect is felt, on its actuator only.
                    Effect once = sdk.LoadPattern(OnActuator(7, 1)).Play(new EffectProperties { Volume = 80 });
                    Expect.Equal(EffectState.Playing, once.State, "a new effect plays");
                    Expect.True(once.Wait(TimeSpan.FromSeconds(10)), "the one-second effect ended");
                    Thread.Sleep(300); // the last rows reach the record
                    double[] felt = vest.Felt();
                    Expect.True(FeltOnlyOn(felt, 7), "felt on actuator 7 only: " + Describe(felt));

                    Effect endless = sdk.LoadPattern(OnActuator(3, 0)).Play();
                    Thread.Sleep(300);
                    Expect.True(endless.IsPlaying, "the endless effect plays");
                    endless.Stop();
                    Expect.True(endless.Wait(TimeSpan.FromSeconds(2)), "the stopped effect ended");
                    Expect.True(vest.Felt()[3] > 1.0, "the endless effect was felt on actuator 3");

                    sdk.Disconnect(true, TimeSpan.FromSeconds(10));
                    lock (events)
                    {
                        Expect.Equal(2, events.Count, "events after disconnecting");
                        Expect.Equal(ConnectionState.Disconnected, events[1].State, "the second event");
                        Expect.Equal(ErrorCode.NoError, events[1].Error, "its error");
                    }
                    Expect.Equal(ConnectionState.Disconnected, sdk.ConnectionState, "the state after disconnecting");

                    // Again, waited for without blocking: the Task variant.
                    sdk.Connect(Serial, Link.Wifi);
                    Expect.Equal(Serial, sdk.WaitConnectedAsync(TimeSpan.FromSeconds(10)).Result, "WaitConnectedAsync");
                    sdk.Disconnect();
                }
                finally
                {
                    Log.MessageReceived -= keep;
                }
            }
        }

        [Test]
        public void AFailedConnectionThrowsTheEventsError()
        {
            using (var vest = new EmulatedVest(Serial, m_folder))
            using (var sdk = new Sdk())
            {
                sdk.Connect(Serial + 1, Link.Wifi); // nobody answers to that number
                var error = Expect.Throws<KorvaneException>(() => sdk.WaitConnected(TimeSpan.FromSeconds(15)), "a vest that is not there");
                Expect.Equal(ErrorCode.DeviceNotReachable, error.Code, "the event's error");
                Expect.Equal("Device not reachable", error.Text, "its text");
                Expect.Throws<KorvaneException>(() => sdk.Disconnect(), "nothing to disconnect");
                Expect.Equal(0.0, vest.Felt().Sum(), "the vest felt nothing");
            }
        }

        [Test]
        public void HandlersCannotStartWhatWaitsForTheirOwnThread()
        {
            using (var vest = new EmulatedVest(Serial, m_folder))
            using (var sdk = new Sdk())
            {
                var refused = new List<string>();
                sdk.ConnectionChanged += (sender, e) =>
                {
                    if (e.State != ConnectionState.Connected)
                        return;
                    var calls = new Dictionary<string, Action>
                    {
                        { "Dispose", () => sdk.Dispose() },
                        { "Scan", () => sdk.Scan(Link.Wifi) },
                        { "new Sdk", () => new Sdk() },
                    };
                    foreach (KeyValuePair<string, Action> call in calls)
                    {
                        try
                        {
                            call.Value();
                        }
                        catch (KorvaneException error)
                        {
                            if (error.Code == ErrorCode.ProcessRunning)
                                lock (refused) refused.Add(call.Key);
                        }
                    }
                    // What a handler may do: read, and disconnect without waiting.
                    if (sdk.ConnectionState == ConnectionState.Connected)
                        sdk.Disconnect(true);
                };
                sdk.Connect(Serial, Link.Wifi);
                sdk.WaitConnected(TimeSpan.FromSeconds(10));
                Stopwatch clock = Stopwatch.StartNew();
                while (sdk.ConnectionState != ConnectionState.Disconnected && clock.Elapsed < TimeSpan.FromSeconds(10))
                    Thread.Sleep(20);
                Expect.Equal(ConnectionState.Disconnected, sdk.ConnectionState, "the handler's disconnection");
                lock (refused)
                    Expect.Equal("Dispose Scan new Sdk", string.Join(" ", refused), "refused from the handler");
                Expect.True(!sdk.IsDisposed, "the Sdk lives on");
            }
        }
    }
}
