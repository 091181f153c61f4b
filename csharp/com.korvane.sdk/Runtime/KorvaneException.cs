using System;

namespace Korvane
{
    /// <summary>
    /// A call of the library failed, or the binding refused an argument the
    /// library would refuse. Code is the result code, Function the C function,
    /// Text the library's own text for the code (kvn_getErrorText), and Detail
    /// what the binding adds: which argument was wrong, or the warnings the
    /// library logged during the call (why a pattern was refused, say).
    /// </summary>
    public class KorvaneException : Exception
    {
        public KorvaneException(ErrorCode code, string function, string detail = "")
            : base(Compose(function, TextOf(code), (int)code, detail))
        {
            Code = code;
            Function = function;
            Text = TextOf(code);
            Detail = detail ?? "";
        }

        /// <summary>The result code; a number the enumeration does not name stays as it is.</summary>
        public ErrorCode Code { get; private set; }

        /// <summary>The C function that failed or would have been called ("kvn_playEffect").</summary>
        public string Function { get; private set; }

        /// <summary>The library's text for the code ("Invalid parameter").</summary>
        public string Text { get; private set; }

        /// <summary>What the binding knows beyond the code; "" when nothing.</summary>
        public string Detail { get; private set; }

        internal static string Compose(string function, string text, int code, string detail)
        {
            string message = function + ": " + text + " (" + code + ")";
            return string.IsNullOrEmpty(detail) ? message : message + ": " + detail;
        }

        private static string TextOf(ErrorCode code)
        {
            try
            {
                return Utf8.Read(Native.kvn_getErrorText((int)code));
            }
            catch (Exception)
            {
                // No library to ask: the code alone still says what happened.
                return "Unknown error";
            }
        }
    }

    /// <summary>An ash_ call failed: Code, Function, Text (ash_error_to_str) and Detail.</summary>
    public class AshException : Exception
    {
        public AshException(AshErrorCode code, string function, string detail = "")
            : base(KorvaneException.Compose(function, TextOf(code), (int)code, detail))
        {
            Code = code;
            Function = function;
            Text = TextOf(code);
            Detail = detail ?? "";
        }

        public AshErrorCode Code { get; private set; }

        public string Function { get; private set; }

        public string Text { get; private set; }

        public string Detail { get; private set; }

        private static string TextOf(AshErrorCode code)
        {
            try
            {
                return Utf8.Read(Native.ash_error_to_str((int)code));
            }
            catch (Exception)
            {
                return "Unknown error";
            }
        }
    }

    /// <summary>libKorvaneSDK.so could not be loaded, or is of another major version.</summary>
    public class KorvaneLibraryException : DllNotFoundException
    {
        public KorvaneLibraryException(string message, Exception inner = null) : base(message, inner) { }
    }
}
