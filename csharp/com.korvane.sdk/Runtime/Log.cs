using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Korvane
{
    /// <summary>Receives one line of the library's log: its severity, the part of the library that wrote it, the text.</summary>
    public delegate void LogHandler(LogLevel level, string tag, string message);

    /// <summary>
    /// The library's log, as events. The first Sdk installs the bridge
    /// (kvn_setLogCallback) before it creates its instance, so the library
    /// writes no log file: every line, Info and above, reaches
    /// MessageReceived. Tags name the part of the library ("Korvane" for the
    /// calls, "QuenraCore" for the renderer, which says why a pattern was
    /// refused, "WIFIStandalone", ...); the binding's own lines carry the tag
    /// "CSharp" and go to standard error while nobody listens.
    ///
    /// Handlers run on the thread that writes the line: an application thread
    /// or one of the library's, several at once. They must be thread-safe and
    /// must not call the SDK (the library may hold an instance's lock). An
    /// exception a handler throws is written to standard error and dropped.
    /// </summary>
    public static class Log
    {
        /// <summary>Tag of the lines the binding itself writes.</summary>
        public const string BindingTag = "CSharp";

        // Lines kept per call for an exception's detail, at most.
        private const int CapturedLines = 8;

        private static readonly object s_lock = new object();
        // Rooted for the whole process: the library may call it at any time.
        private static readonly NativeLogCallback s_bridge = OnLine;
        private static bool s_installed;

        // The warnings the library logs on this thread during a call, for the
        // exception that call may throw.
        [ThreadStatic] private static List<string> t_captured;
        // Whether this thread is delivering a line to the handlers.
        [ThreadStatic] private static bool t_inHandler;

        /// <summary>Every line of the library's log (Info and above) and the binding's own.</summary>
        public static event LogHandler MessageReceived;

        /// <summary>Whether this thread runs a handler of MessageReceived, which must not call the SDK.</summary>
        internal static bool InHandler { get { return t_inHandler; } }

        internal static void Install()
        {
            lock (s_lock)
            {
                if (s_installed)
                    return;
                Native.kvn_setLogCallback(s_bridge);
                s_installed = true;
            }
        }

        /// <summary>The library stops calling into managed code (before the domain that holds the bridge goes away).</summary>
        internal static void Uninstall()
        {
            lock (s_lock)
            {
                if (!s_installed)
                    return;
                Native.kvn_setLogCallback(null);
                s_installed = false;
            }
        }

        /// <summary>A line of the binding's own.</summary>
        internal static void Binding(LogLevel level, string message)
        {
            if (!Deliver(level, BindingTag, message))
                WriteStandardError(BindingTag + ": " + message);
        }

        /// <summary>Starts keeping the warnings the library logs on this thread; returns what was kept before.</summary>
        internal static List<string> BeginCapture()
        {
            List<string> previous = t_captured;
            t_captured = new List<string>();
            return previous;
        }

        /// <summary>Stops keeping warnings; returns them joined, "" when none.</summary>
        internal static string EndCapture(List<string> previous)
        {
            List<string> captured = t_captured;
            t_captured = previous;
            return captured == null ? "" : string.Join(" | ", captured.ToArray());
        }

        [MonoPInvokeCallback(typeof(NativeLogCallback))]
        private static void OnLine(int level, IntPtr tag, IntPtr message)
        {
            // Nothing may leave this method: it returns into the library.
            try
            {
                string text = Utf8.Read(message);
                LogLevel severity = (LogLevel)level;
                List<string> captured = t_captured;
                if (captured != null && severity >= LogLevel.Warn && captured.Count < CapturedLines)
                    captured.Add(text);
                Deliver(severity, Utf8.Read(tag), text);
            }
            catch (Exception)
            {
                // A line that cannot be read is dropped rather than crash the caller.
            }
        }

        private static bool Deliver(LogLevel level, string tag, string message)
        {
            LogHandler handlers = MessageReceived;
            if (handlers == null)
                return false;
            bool outer = t_inHandler;
            t_inHandler = true;
            try
            {
                Call(handlers, level, tag, message);
            }
            finally
            {
                t_inHandler = outer;
            }
            return true;
        }

        private static void Call(LogHandler handlers, LogLevel level, string tag, string message)
        {
            foreach (LogHandler handler in handlers.GetInvocationList())
            {
                try
                {
                    handler(level, tag, message);
                }
                catch (Exception error)
                {
                    WriteStandardError(BindingTag + ": a handler of Log.MessageReceived threw " +
                                       error.GetType().Name + ": " + error.Message + "; it was ignored");
                }
            }
        }

        private static void WriteStandardError(string line)
        {
            try
            {
                Console.Error.WriteLine(line);
            }
            catch (Exception)
            {
                // Standard error closed: nowhere left to say it.
            }
        }
    }
}
