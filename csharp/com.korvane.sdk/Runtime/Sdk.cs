using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using System.Threading.Tasks;

namespace Korvane
{
    /// <summary>
    /// An SDK instance: kvn_createSDKInstance ... kvn_freeSDKInstance.
    ///
    /// Dispose it (a using block), or leave it to the finaliser; either frees
    /// the instance once, and every later call throws ObjectDisposedException.
    /// Instances still open when the process exits, or when Unity reloads the
    /// scripts' domain, are freed then. The library's log goes to
    /// Log.MessageReceived; no log file is written.
    ///
    /// Threads. The calls made on one Sdk from several threads take turns, as
    /// the C interface expects one caller per instance at a time.
    /// ConnectionChanged runs on the instance's worker thread; there it may
    /// read the state and the vest's details and call Disconnect(false), but
    /// not create or dispose an Sdk, scan or connect (those throw
    /// KorvaneException ProcessRunning). An exception a handler throws is
    /// logged (Log, tag "CSharp") and goes no further.
    /// </summary>
    public sealed class Sdk : IDisposable
    {
        /// <summary>kvn_getKorvaneSerialNumber's "no vest", and an audio output's serial number.</summary>
        public const uint NoSerialNumber = 0xFFFFFFFF;

        private static readonly TimeSpan DefaultScanTime = TimeSpan.FromSeconds(30);
        private static readonly TimeSpan DefaultWaitTime = TimeSpan.FromSeconds(10);
        private const int Closed = -1;

        // Every open instance, by id: the connection callback's userData is the
        // id, and the callback finds its Sdk here. Weak, so that an Sdk nobody
        // holds is finalised (and freed) as any object.
        private static readonly object s_instancesLock = new object();
        private static readonly Dictionary<int, WeakReference> s_instances = new Dictionary<int, WeakReference>();
        // Rooted for the whole process: the library may call it while any instance lives.
        private static readonly NativeConnectionCallback s_connectionBridge = OnConnection;
        private static bool s_exitHooked;

        // The instances whose ConnectionChanged this thread is running.
        [ThreadStatic] private static HashSet<int> t_inCallback;

        private readonly object m_calls = new object(); // the instance's calls take turns under it
        private readonly object m_events = new object(); // guards the four fields below; pulsed on each event
        private int m_id = Closed;
        private long m_eventCount;
        private ConnectionEvent m_lastEvent;
        private string m_lastReason = "";
        private long m_connectMark = -1;
        private List<TaskCompletionSource<bool>> m_asyncWaiters = new List<TaskCompletionSource<bool>>();

        /// <summary>
        /// Creates an instance (kvn_createSDKInstance). Throws
        /// KorvaneLibraryException when libKorvaneSDK.so cannot be loaded,
        /// KorvaneException when the instance cannot be created.
        /// </summary>
        public Sdk()
        {
            const string function = "kvn_createSDKInstance";
            NativeLibrary.Require();
            RefuseInCallbacks(function);
            HookExit();
            Log.Install();
            int id;
            lock (s_instancesLock)
            {
                id = Native.kvn_createSDKInstance(null);
                if (id < 0)
                    throw new KorvaneException((ErrorCode)id, function);
                m_id = id;
                s_instances[id] = new WeakReference(this);
            }
            int result = Native.kvn_setConnectionCallback(id, s_connectionBridge, new IntPtr(id));
            if (result < 0)
            {
                Dispose();
                throw new KorvaneException((ErrorCode)result, "kvn_setConnectionCallback");
            }
        }

        ~Sdk()
        {
            Free();
        }

        /// <summary>
        /// Raised on the instance's worker thread once a connection is made
        /// (Connected) and once it fails or ends (Disconnected, with the reason
        /// in Error). Keep handlers short; see the class's remarks for what
        /// they may call. In Unity, hand the event to the main thread.
        /// </summary>
        public event EventHandler<ConnectionEvent> ConnectionChanged;

        /// <summary>The instance id; ObjectDisposedException once disposed.</summary>
        public int Id { get { return RequireOpen(); } }

        public bool IsDisposed { get { return Volatile.Read(ref m_id) == Closed; } }

        /// <summary>
        /// Frees the instance (kvn_freeSDKInstance): stops the stream,
        /// disconnects, waits for the worker thread (a running scan is waited
        /// for), releases the patterns and effects. Disposing twice does
        /// nothing; from a ConnectionChanged handler it throws.
        /// </summary>
        public void Dispose()
        {
            RefuseInCallbacks("kvn_freeSDKInstance");
            Free();
            GC.SuppressFinalize(this);
        }

        public override string ToString()
        {
            int id = Volatile.Read(ref m_id);
            return id == Closed ? "Sdk(disposed)" : "Sdk(" + id + ")";
        }

        // --- the library without an instance --------------------------------

        /// <summary>The version of the loaded library, "1.6.2" (kvn_getSDKVersion).</summary>
        public static string Version
        {
            get
            {
                NativeLibrary.Require();
                return Utf8.Read(Native.kvn_getSDKVersion());
            }
        }

        /// <summary>The library's text for a result code (kvn_getErrorText): "Invalid parameter" for InvalidParam.</summary>
        public static string ErrorText(ErrorCode code)
        {
            NativeLibrary.Require();
            return Utf8.Read(Native.kvn_getErrorText((int)code));
        }

        /// <summary>A serial number as the library writes it (kvn_serialNumberToString); compare the numbers, not these texts.</summary>
        public static string SerialNumberToString(uint serialNumber)
        {
            NativeLibrary.Require();
            return Utf8.Read(Native.kvn_serialNumberToString(serialNumber));
        }

        // --- scanning and connection ----------------------------------------

        /// <summary>
        /// Scans for vests and returns what was found (kvn_scanDevices, then
        /// kvn_scanStatus until it ends). USB is quick, WiFi takes about a
        /// second, Bluetooth tens of seconds; an empty list is no error.
        /// Throws KorvaneException (ProcessRunning while a scan runs,
        /// AlreadyConnected unless disconnected), TimeoutException when the
        /// scan outlasts timeout (30 s by default; it goes on, Devices()
        /// reads its result later).
        /// </summary>
        public IReadOnlyList<Device> Scan(Link link = Link.Autodetect, TimeSpan? timeout = null)
        {
            const string function = "kvn_scanDevices";
            RefuseInCallbacks(function);
            int output = Member(link, function, ErrorCode.InvalidParam);
            Check(function, id => Native.kvn_scanDevices(id, output));
            TimeSpan limit = timeout ?? DefaultScanTime;
            DateTime deadline = DateTime.UtcNow + limit;
            while (IsScanning)
            {
                if (DateTime.UtcNow >= deadline)
                    throw new TimeoutException("the scan did not end within " + limit.TotalSeconds + " s");
                Thread.Sleep(50);
            }
            return Devices();
        }

        /// <summary>Whether a scan runs (kvn_scanStatus).</summary>
        public bool IsScanning { get { return Check("kvn_scanStatus", Native.kvn_scanStatus) == 1; } }

        /// <summary>The vests found by the last scan (kvn_getFirstScannedDevice), copied.</summary>
        public IReadOnlyList<Device> Devices()
        {
            var found = new List<Device>();
            // The list lives until the next scan, which the turn holds off meanwhile.
            Call("kvn_getFirstScannedDevice", id =>
            {
                IntPtr record = Native.kvn_getFirstScannedDevice(id);
                while (record != IntPtr.Zero && found.Count < 10000)
                {
                    var info = (NativeDeviceInfo)System.Runtime.InteropServices.Marshal.PtrToStructure(
                        record, typeof(NativeDeviceInfo));
                    var type = Enum.IsDefined(typeof(DeviceType), info.deviceType) ? (DeviceType)info.deviceType
                                                                                   : DeviceType.Unknown;
                    found.Add(new Device((Link)info.outputType, info.serialNumber, type, Utf8.Read(info.deviceVersion)));
                    record = info.next;
                }
                return 0;
            });
            return found;
        }

        /// <summary>
        /// Starts connecting to a vest (kvn_connectDevice) and returns at
        /// once; WaitConnected waits for the outcome, ConnectionChanged tells
        /// it. serialNumber 0 takes the first vest that answers. The library
        /// refuses a connection silently; this method throws instead:
        /// KorvaneException ProcessRunning while a scan runs, AlreadyConnected
        /// unless disconnected, InvalidParam for a link that is no Link.
        /// </summary>
        public void Connect(uint serialNumber = 0, Link link = Link.Autodetect)
        {
            const string function = "kvn_connectDevice";
            int output = Member(link, function, ErrorCode.InvalidParam);
            StartConnection(function, id => Native.kvn_connectDevice(id, output, serialNumber));
        }

        /// <summary>Connect to a vest a scan found, over the link it was found on.</summary>
        public void Connect(Device device)
        {
            if (device == null)
                throw new ArgumentNullException("device");
            Connect(device.SerialNumber, device.Link);
        }

        /// <summary>
        /// Waits until the connection started last is made and returns the
        /// vest's serial number. Throws KorvaneException with the event's
        /// error when the connection failed (DeviceNotReachable, say),
        /// NoDeviceConnected when none was started or it has already ended,
        /// TimeoutException after timeout (10 s by default; the attempt goes
        /// on and ends by itself).
        /// </summary>
        public uint WaitConnected(TimeSpan? timeout = null)
        {
            if (InsideOwnCallback())
                throw new InvalidOperationException("WaitConnected from ConnectionChanged would wait for itself");
            TimeSpan limit = timeout ?? DefaultWaitTime;
            DateTime deadline = DateTime.UtcNow + limit;
            lock (m_events)
            {
                while (true)
                {
                    uint? serial = ConnectedSerial();
                    if (serial.HasValue)
                        return serial.Value;
                    TimeSpan left = deadline - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero)
                        throw new TimeoutException("no connection within " + limit.TotalSeconds + " s");
                    Monitor.Wait(m_events, left);
                }
            }
        }

        /// <summary>WaitConnected without blocking the caller's thread: the task ends with the serial number or the same exceptions.</summary>
        public async Task<uint> WaitConnectedAsync(TimeSpan? timeout = null)
        {
            TimeSpan limit = timeout ?? DefaultWaitTime;
            DateTime deadline = DateTime.UtcNow + limit;
            while (true)
            {
                TaskCompletionSource<bool> next;
                lock (m_events)
                {
                    uint? serial = ConnectedSerial();
                    if (serial.HasValue)
                        return serial.Value;
                    if (DateTime.UtcNow >= deadline)
                        throw new TimeoutException("no connection within " + limit.TotalSeconds + " s");
                    next = new TaskCompletionSource<bool>(TaskCreationOptions.RunContinuationsAsynchronously);
                    m_asyncWaiters.Add(next);
                }
                // Woken by the next event, or by the deadline for one more look.
                TimeSpan left = deadline - DateTime.UtcNow;
                if (left > TimeSpan.Zero)
                    await Task.WhenAny(next.Task, Task.Delay(left)).ConfigureAwait(false);
                lock (m_events)
                    m_asyncWaiters.Remove(next);
            }
        }

        /// <summary>
        /// Disconnects the vest or audio output (kvn_disconnectDevice). With
        /// wait, returns once ConnectionChanged has told Disconnected
        /// (TimeoutException after timeout, 10 s by default); from a handler
        /// of ConnectionChanged it never waits. Effects still playing are kept
        /// for the next connection. Throws KorvaneException NoDeviceConnected
        /// when nothing is connected, ProcessRunning while a connection or
        /// disconnection is under way.
        /// </summary>
        public void Disconnect(bool wait = true, TimeSpan? timeout = null)
        {
            long mark;
            lock (m_events)
                mark = m_eventCount;
            Check("kvn_disconnectDevice", Native.kvn_disconnectDevice);
            if (!wait || InsideOwnCallback())
                return;
            TimeSpan limit = timeout ?? DefaultWaitTime;
            DateTime deadline = DateTime.UtcNow + limit;
            lock (m_events)
            {
                while (!(m_eventCount > mark && m_lastEvent != null && m_lastEvent.State == ConnectionState.Disconnected))
                {
                    if (IsDisposed)
                        return;
                    TimeSpan left = deadline - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero)
                        throw new TimeoutException("not disconnected within " + limit.TotalSeconds + " s");
                    Monitor.Wait(m_events, left);
                }
            }
        }

        /// <summary>The connection state (kvn_connectionStatus).</summary>
        public ConnectionState ConnectionState
        {
            get { return (ConnectionState)Call("kvn_connectionStatus", Native.kvn_connectionStatus); }
        }

        /// <summary>The last event ConnectionChanged told, or null.</summary>
        public ConnectionEvent LastEvent
        {
            get
            {
                lock (m_events)
                    return m_lastEvent;
            }
        }

        // --- the connected vest ---------------------------------------------

        /// <summary>The serial number of the current or last vest; null before any (kvn_getKorvaneSerialNumber).</summary>
        public uint? SerialNumber
        {
            get
            {
                uint number = 0;
                Call("kvn_getKorvaneSerialNumber", id =>
                {
                    number = Native.kvn_getKorvaneSerialNumber(id);
                    return 0;
                });
                return number == NoSerialNumber ? (uint?)null : number;
            }
        }

        /// <summary>kvn_getKorvaneSerialNumberAsString: "noDeviceConnected" before any vest.</summary>
        public string SerialNumberText { get { return Text("kvn_getKorvaneSerialNumberAsString", Native.kvn_getKorvaneSerialNumberAsString); } }

        /// <summary>The firmware version text the vest reported (kvn_getKorvaneVersion).</summary>
        public string FirmwareVersion { get { return Text("kvn_getKorvaneVersion", Native.kvn_getKorvaneVersion); } }

        /// <summary>The vest's model (kvn_getKorvaneType).</summary>
        public DeviceType DeviceType
        {
            get
            {
                int type = Call("kvn_getKorvaneType", Native.kvn_getKorvaneType);
                return Enum.IsDefined(typeof(DeviceType), type) ? (DeviceType)type : DeviceType.Unknown;
            }
        }

        // --- intensity -------------------------------------------------------

        /// <summary>
        /// The boost added to every effect, -100 to 100
        /// (kvn_get/setGlobalIntensityBoost). It is stored as a whole
        /// percentage, so most values read back lower in magnitude (75 reads
        /// 74, 1 to 23 read 0).
        /// </summary>
        public int GlobalIntensityBoost
        {
            get
            {
                const string function = "kvn_getGlobalIntensityBoost";
                int result = Call(function, Native.kvn_getGlobalIntensityBoost);
                if (result == (int)ErrorCode.Other || result == (int)ErrorCode.NoInstance)
                    throw new KorvaneException((ErrorCode)result, function);
                return result;
            }
            set { Check("kvn_setGlobalIntensityBoost", id => Native.kvn_setGlobalIntensityBoost(id, value)); }
        }

        // --- patterns and effects --------------------------------------------

        /// <summary>
        /// Loads a pattern (kvn_loadPatternFromJSON): source is the JSON
        /// document itself (text starting with "{") or the path of a document
        /// file. Throws KorvaneException CoreInvalidKvx for a document that is
        /// no valid pattern (Detail says why: the line and column of a JSON
        /// syntax error, or each problem with its place in the document),
        /// InvalidJson with the legacy back-end; IOException for a file that
        /// cannot be read; ArgumentException for a text holding a NUL.
        /// </summary>
        public Pattern LoadPattern(string source)
        {
            if (source == null)
                throw new ArgumentNullException("source");
            if (source.TrimStart().StartsWith("{", StringComparison.Ordinal))
                return LoadPattern(System.Text.Encoding.UTF8.GetBytes(source));
            return LoadPattern(File.ReadAllBytes(source));
        }

        /// <summary>Loads a pattern from its JSON document as UTF-8 bytes (a Unity TextAsset's bytes, say).</summary>
        public Pattern LoadPattern(byte[] document)
        {
            if (document == null)
                throw new ArgumentNullException("document");
            byte[] text = Utf8.Terminate(document, "document");
            return new Pattern(this, Check("kvn_loadPatternFromJSON", id => Native.kvn_loadPatternFromJSON(id, text)));
        }

        /// <summary>
        /// Plays an effect of a loaded pattern (kvn_playEffect); properties
        /// null plays with the defaults. The effect waits while nothing
        /// streams and starts when streaming starts. Throws KorvaneException:
        /// InvalidParam for a property out of range (checked before the call,
        /// as the library checks it), CorePatternNotAllocated for a pattern
        /// that is unloaded, CoreInvalidArgument for a negative PlayAtTime,
        /// PlayIgnored when an accumulation window's limit is reached.
        /// </summary>
        public Effect Play(Pattern pattern, EffectProperties properties = null)
        {
            const string function = "kvn_playEffect";
            int patternId = Own(pattern, "pattern");
            NativeEffectProperties record = (properties ?? new EffectProperties()).ToNative(function);
            return new Effect(this, Check(function, id => Native.kvn_playEffect(id, patternId, record)), patternId);
        }

        /// <summary>
        /// Plays fallback instead of main when main is played again within
        /// seconds of the play that opened the window, at most maxAccumulation
        /// times per window (0 for no limit; further plays throw PlayIgnored)
        /// (kvn_setAccumulationWindowToPattern). InvalidParam if either
        /// pattern is not loaded.
        /// </summary>
        public void SetAccumulationWindow(Pattern main, Pattern fallback, float seconds, int maxAccumulation = 0)
        {
            int mainId = Own(main, "main");
            int fallbackId = Own(fallback, "fallback");
            Check("kvn_setAccumulationWindowToPattern",
                  id => Native.kvn_setAccumulationWindowToPattern(id, mainId, fallbackId, seconds, maxAccumulation));
        }

        /// <summary>Removes a pattern's accumulation window (kvn_eraseAccumulationWindowToPattern); InvalidParam if it has none.</summary>
        public void EraseAccumulationWindow(Pattern main)
        {
            int mainId = Own(main, "main");
            Check("kvn_eraseAccumulationWindowToPattern", id => Native.kvn_eraseAccumulationWindowToPattern(id, mainId));
        }

        /// <summary>Pauses every effect (kvn_pauseAll); they still read as playing.</summary>
        public void PauseAll()
        {
            Check("kvn_pauseAll", Native.kvn_pauseAll);
        }

        /// <summary>Resumes the effects PauseAll paused (kvn_resumeAll).</summary>
        public void ResumeAll()
        {
            Check("kvn_resumeAll", Native.kvn_resumeAll);
        }

        /// <summary>Stops every effect at once, without fade-out (kvn_stopAll).</summary>
        public void StopAll()
        {
            Check("kvn_stopAll", Native.kvn_stopAll);
        }

        // --- experimental ----------------------------------------------------

        /// <summary>Selects the legacy command back-end, or host rendering again (kvn_exp_enableLegacyBackend); it takes effect at the next Scan or Connect.</summary>
        public void EnableLegacyBackend(bool enable = true)
        {
            Call("kvn_exp_enableLegacyBackend", id =>
            {
                Native.kvn_exp_enableLegacyBackend(id, enable);
                return 0;
            });
        }

        /// <summary>
        /// Plays the effects on a multi-channel audio output instead of a vest
        /// (kvn_exp_connectAudio); returns at once, WaitConnected waits for the
        /// output to play (its serial number reads 0xFFFFFFFF). settings null
        /// takes the defaults; every preset but CustomDevice overwrites all of
        /// them but the buffer size. Throws as Connect; InvalidParam for a
        /// buffer size outside 1 to 65536 or 0 channels, OutputNotSupported
        /// for a preset that is no AudioPreset.
        /// </summary>
        public void ConnectAudio(AudioPreset preset = AudioPreset.CustomDevice, AudioSettings settings = null)
        {
            const string function = "kvn_exp_connectAudio";
            int value = Member(preset, function, ErrorCode.OutputNotSupported);
            AudioSettings chosen = settings ?? new AudioSettings();
            StartConnection(function, id => chosen.WithNative(function, record => Native.kvn_exp_connectAudio(id, value, record)));
        }

        /// <summary>
        /// Turns the sound the computer plays into haptics on a vest
        /// (kvn_exp_connectAsh): loopbackDevice is the beginning of a capture
        /// device's name (AudioDevices.LoopbackNames). Throws as Connect;
        /// InvalidParam when no such capture device exists, PortAudioError
        /// when PortAudio cannot start.
        /// </summary>
        public void ConnectAsh(string loopbackDevice, uint serialNumber = 0, Link link = Link.Autodetect)
        {
            const string function = "kvn_exp_connectAsh";
            int output = Member(link, function, ErrorCode.InvalidParam);
            byte[] name = Utf8.Encode(loopbackDevice, "loopbackDevice");
            StartConnection(function, id => Native.kvn_exp_connectAsh(id, output, serialNumber, name));
        }

        /// <summary>ConnectAsh to a vest a scan found.</summary>
        public void ConnectAsh(string loopbackDevice, Device device)
        {
            if (device == null)
                throw new ArgumentNullException("device");
            ConnectAsh(loopbackDevice, device.SerialNumber, device.Link);
        }

        /// <summary>Turns the sound the computer plays into haptics on an audio output (kvn_exp_connectAshAudio).</summary>
        public void ConnectAshAudio(string loopbackDevice, AudioPreset preset = AudioPreset.CustomDevice,
                                    AudioSettings settings = null)
        {
            const string function = "kvn_exp_connectAshAudio";
            int value = Member(preset, function, ErrorCode.OutputNotSupported);
            byte[] name = Utf8.Encode(loopbackDevice, "loopbackDevice");
            AudioSettings chosen = settings ?? new AudioSettings();
            StartConnection(function,
                            id => chosen.WithNative(function, record => Native.kvn_exp_connectAshAudio(id, value, name, record)));
        }

        /// <summary>
        /// The audio-to-haptics gain (kvn_exp_get/setAshVolume): 1 as
        /// captured, 0 silent; negative values and NaN count as 0. Reads 0
        /// unless that back-end is in use.
        /// </summary>
        public float AshVolume
        {
            get
            {
                const string function = "kvn_exp_getAshVolume";
                float volume = 0;
                Call(function, id =>
                {
                    volume = Native.kvn_exp_getAshVolume(id);
                    return 0;
                });
                if (volume < 0)
                    throw new KorvaneException((ErrorCode)(int)volume, function);
                return volume;
            }
            set { Check("kvn_exp_setAshVolume", id => Native.kvn_exp_setAshVolume(id, value)); }
        }

        /// <summary>
        /// The audio-to-haptics preset (kvn_exp_get/setAshPreset; names:
        /// AudioDevices.AshPresetNames). Setting it throws KorvaneException
        /// AshError unless that back-end is in use, InvalidParam for a value
        /// that is no AshPreset.
        /// </summary>
        public AshPreset AshPreset
        {
            get { return (AshPreset)Check("kvn_exp_getAshPreset", Native.kvn_exp_getAshPreset); }
            set
            {
                const string function = "kvn_exp_setAshPreset";
                int preset = Member(value, function, ErrorCode.InvalidParam);
                Check(function, id => Native.kvn_exp_setAshPreset(id, preset));
            }
        }

        // --- calls -------------------------------------------------------------

        /// <summary>Calls the library with the instance id, in the instance's turn; returns what it returned.</summary>
        internal int Call(string function, Func<int, int> call)
        {
            string warnings;
            return Call(function, call, out warnings);
        }

        /// <summary>
        /// Call, and a negative result throws KorvaneException whose Detail is the library's
        /// reason (kvn_exp_getLastRefusalReason), or else the warnings logged meanwhile.
        /// </summary>
        internal int Check(string function, Func<int, int> call)
        {
            string warnings;
            string reason = "";
            int result = Call(function, id =>
            {
                int answer = call(id);
                // Read in the same turn, before another call can replace it.
                if (answer < 0)
                    reason = Utf8.Read(Native.kvn_exp_getLastRefusalReason(id));
                return answer;
            }, out warnings);
            if (result < 0)
                throw new KorvaneException((ErrorCode)result, function, reason.Length > 0 ? reason : warnings);
            return result;
        }

        private int Call(string function, Func<int, int> call, out string warnings)
        {
            if (Log.InHandler)
                throw new KorvaneException(ErrorCode.ProcessRunning, function, "not from a handler of Log.MessageReceived");
            // A ConnectionChanged handler does not wait for the turn: the thread
            // whose turn it is may be waiting for the handler's thread (Dispose).
            bool inCallback = InsideOwnCallback();
            if (!inCallback)
                Monitor.Enter(m_calls);
            List<string> previous = Log.BeginCapture();
            try
            {
                return call(RequireOpen());
            }
            finally
            {
                warnings = Log.EndCapture(previous);
                if (!inCallback)
                    Monitor.Exit(m_calls);
            }
        }

        private string Text(string function, Func<int, IntPtr> call)
        {
            string text = "";
            Call(function, id =>
            {
                text = Utf8.Read(call(id));
                return 0;
            });
            return text;
        }

        private int RequireOpen()
        {
            int id = Volatile.Read(ref m_id);
            if (id == Closed)
                throw new ObjectDisposedException("Korvane.Sdk", "the Sdk was disposed");
            return id;
        }

        internal int Own(Pattern pattern, string name)
        {
            if (pattern == null)
                throw new ArgumentNullException(name);
            if (pattern.Sdk != this)
                throw new ArgumentException("the pattern was loaded by another Sdk", name);
            return pattern.Id;
        }

        private static int Member<T>(T value, string function, ErrorCode refusal) where T : struct
        {
            if (!Enum.IsDefined(typeof(T), value))
                throw new KorvaneException(refusal, function, Convert.ToInt32(value) + " is not a " + typeof(T).Name);
            return Convert.ToInt32(value);
        }

        private void StartConnection(string function, Func<int, int> start)
        {
            RefuseInCallbacks(function);
            lock (m_calls)
            {
                if (IsScanning)
                    throw new KorvaneException(ErrorCode.ProcessRunning, function, "a scan is running");
                ConnectionState state = ConnectionState;
                if (state != ConnectionState.Disconnected)
                    throw new KorvaneException(ErrorCode.AlreadyConnected, function, "the instance is " + state);
                long mark;
                lock (m_events)
                    mark = m_eventCount;
                Check(function, start);
                lock (m_events)
                    m_connectMark = mark;
            }
        }

        // Under m_events: the serial number once the connection started last is
        // made, null while it is under way; throws when it failed or has ended.
        private uint? ConnectedSerial()
        {
            const string function = "kvn_connectDevice";
            if (IsDisposed)
                throw new ObjectDisposedException("Korvane.Sdk", "the Sdk was disposed");
            if (m_connectMark < 0)
                throw new KorvaneException(ErrorCode.NoDeviceConnected, function, "no connection was started");
            if (m_eventCount == m_connectMark || m_lastEvent == null)
                return null;
            ConnectionEvent last = m_lastEvent;
            if (last.State == ConnectionState.Connected)
                return last.SerialNumber;
            if (last.Error == ErrorCode.NoError)
                throw new KorvaneException(ErrorCode.NoDeviceConnected, function, "the connection has ended");
            throw new KorvaneException(last.Error, function,
                                       m_lastReason.Length > 0 ? m_lastReason : "the connection failed or ended");
        }

        // --- connection events ---------------------------------------------

        [MonoPInvokeCallback(typeof(NativeConnectionCallback))]
        private static void OnConnection(int state, int error, uint serialNumber, IntPtr userData)
        {
            // Nothing may leave this method: it returns into the library's worker thread.
            try
            {
                Sdk sdk = Find((int)userData.ToInt64());
                if (sdk != null)
                    sdk.Deliver(new ConnectionEvent((ConnectionState)state, (ErrorCode)error, serialNumber));
            }
            catch (Exception failure)
            {
                try
                {
                    Log.Binding(LogLevel.Error, "a connection event was lost: " + failure);
                }
                catch (Exception)
                {
                    // Nowhere left to say it; the library's thread must go on.
                }
            }
        }

        private static Sdk Find(int id)
        {
            lock (s_instancesLock)
            {
                WeakReference entry;
                return s_instances.TryGetValue(id, out entry) ? entry.Target as Sdk : null;
            }
        }

        // On the worker thread. The waiters learn of the event once the handlers
        // have returned, so that what they did is done when the waiters wake.
        private void Deliver(ConnectionEvent connectionEvent)
        {
            // Why the connection failed, read before the handlers run their own calls.
            string reason = "";
            if (connectionEvent.State == ConnectionState.Disconnected && connectionEvent.Error != ErrorCode.NoError)
                reason = Utf8.Read(Native.kvn_exp_getLastRefusalReason(Volatile.Read(ref m_id)));
            EventHandler<ConnectionEvent> handlers = ConnectionChanged;
            if (handlers != null)
            {
                HashSet<int> inside = t_inCallback ?? (t_inCallback = new HashSet<int>());
                int id = Volatile.Read(ref m_id);
                inside.Add(id);
                try
                {
                    foreach (EventHandler<ConnectionEvent> handler in handlers.GetInvocationList())
                    {
                        try
                        {
                            handler(this, connectionEvent);
                        }
                        catch (Exception failure)
                        {
                            Log.Binding(LogLevel.Error, "a handler of ConnectionChanged threw " + failure.GetType().Name +
                                                        ": " + failure.Message + "; it was ignored");
                        }
                    }
                }
                finally
                {
                    inside.Remove(id);
                }
            }
            lock (m_events)
            {
                ++m_eventCount;
                m_lastEvent = connectionEvent;
                m_lastReason = reason;
            }
            Wake();
        }

        private void Wake()
        {
            List<TaskCompletionSource<bool>> waiters;
            lock (m_events)
            {
                Monitor.PulseAll(m_events);
                waiters = m_asyncWaiters;
                m_asyncWaiters = new List<TaskCompletionSource<bool>>();
            }
            foreach (TaskCompletionSource<bool> waiter in waiters)
                waiter.TrySetResult(true);
        }

        private bool InsideOwnCallback()
        {
            HashSet<int> inside = t_inCallback;
            return inside != null && inside.Contains(Volatile.Read(ref m_id));
        }

        // Creating, freeing, scanning and connecting wait for worker threads,
        // which may be the very thread a callback runs on, or wait for it.
        private static void RefuseInCallbacks(string function)
        {
            HashSet<int> inside = t_inCallback;
            if ((inside != null && inside.Count > 0) || Log.InHandler)
                throw new KorvaneException(ErrorCode.ProcessRunning, function, "not from a callback of the library");
        }

        // --- life cycle ------------------------------------------------------

        private void Free()
        {
            // Calls under way on other threads finish first; the id is given up once.
            lock (m_calls)
            {
                int id = Interlocked.Exchange(ref m_id, Closed);
                if (id == Closed)
                    return;
                // Not under s_instancesLock: the worker thread this waits for may
                // be delivering an event, which looks the instance up.
                Native.kvn_freeSDKInstance(id);
                lock (s_instancesLock)
                    s_instances.Remove(id);
            }
            Wake();
        }

        // Unity reloads the scripts' domain without unloading the library: before
        // the callbacks' code goes, the instances are freed and the log bridge
        // taken down, so that the library never calls into a domain that is gone.
        private static void HookExit()
        {
            lock (s_instancesLock)
            {
                if (s_exitHooked)
                    return;
                AppDomain.CurrentDomain.DomainUnload += (sender, args) => FreeAll();
                AppDomain.CurrentDomain.ProcessExit += (sender, args) => FreeAll();
                s_exitHooked = true;
            }
        }

        private static void FreeAll()
        {
            var open = new List<Sdk>();
            lock (s_instancesLock)
            {
                foreach (WeakReference entry in s_instances.Values)
                {
                    var sdk = entry.Target as Sdk;
                    if (sdk != null)
                        open.Add(sdk);
                }
            }
            foreach (Sdk sdk in open)
            {
                try
                {
                    sdk.Free();
                    GC.SuppressFinalize(sdk);
                }
                catch (Exception)
                {
                    // Exiting anyway.
                }
            }
            try
            {
                Log.Uninstall();
            }
            catch (Exception)
            {
            }
        }
    }
}
