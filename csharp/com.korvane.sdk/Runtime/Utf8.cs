using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Korvane
{
    /// <summary>Texts across the C interface: NUL-terminated UTF-8 both ways.</summary>
    internal static class Utf8
    {
        // Longest text read from the library: its texts are short, and a
        // pointer to something that is not a text must not run on forever.
        private const int MaximumLength = 1 << 20;

        /// <summary>The text at a library pointer, copied; "" for NULL.</summary>
        public static string Read(IntPtr text)
        {
            if (text == IntPtr.Zero)
                return "";
            int length = 0;
            while (length < MaximumLength && Marshal.ReadByte(text, length) != 0)
                ++length;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        /// <summary>
        /// The text as the library takes it; null stays null. A NUL inside
        /// would cut the text short without a word, so it is refused.
        /// </summary>
        public static byte[] Encode(string text, string name)
        {
            if (text == null)
                return null;
            if (text.IndexOf('\0') >= 0)
                throw new ArgumentException(name + " holds a NUL character", name);
            return Terminate(Encoding.UTF8.GetBytes(text), name);
        }

        /// <summary>UTF-8 bytes with their NUL terminator added; bytes holding a NUL are refused.</summary>
        public static byte[] Terminate(byte[] bytes, string name)
        {
            if (Array.IndexOf(bytes, (byte)0) >= 0)
                throw new ArgumentException(name + " holds a NUL character", name);
            var terminated = new byte[bytes.Length + 1];
            Buffer.BlockCopy(bytes, 0, terminated, 0, bytes.Length);
            return terminated;
        }

        /// <summary>A library-owned array of count texts, copied.</summary>
        public static string[] ReadArray(IntPtr array, int count, string function)
        {
            if (count < 0 || count > 100000 || (count > 0 && array == IntPtr.Zero))
                throw new KorvaneException(ErrorCode.Other, function,
                                           "the library gave an implausible list (" + count + " names)");
            var texts = new string[count];
            for (int i = 0; i < count; ++i)
                texts[i] = Read(Marshal.ReadIntPtr(array, i * IntPtr.Size));
            return texts;
        }
    }
}
