using System;

namespace Korvane
{
    /// <summary>The first call that needs the library checks that it is there and speaks this binding's major version.</summary>
    internal static class NativeLibrary
    {
        public const int SupportedMajor = 1;

        private static readonly object s_lock = new object();
        private static bool s_checked;

        public static void Require()
        {
            if (s_checked)
                return;
            lock (s_lock)
            {
                if (s_checked)
                    return;
                string version;
                try
                {
                    version = Utf8.Read(Native.kvn_getSDKVersion());
                }
                catch (Exception error)
                {
                    if (!(error is DllNotFoundException || error is EntryPointNotFoundException ||
                          error is BadImageFormatException))
                        throw;
                    throw new KorvaneLibraryException(
                        "libKorvaneSDK.so could not be loaded (" + error.Message + "). Install the SDK and run " +
                        "ldconfig, or put the folder holding libKorvaneSDK.so on LD_LIBRARY_PATH; in Unity, put it " +
                        "in the package's Runtime/Plugins/x86_64/ folder.", error);
                }
                string major = version.Split('.')[0];
                if (major != SupportedMajor.ToString())
                    throw new KorvaneLibraryException("libKorvaneSDK.so is version " + version + "; this binding speaks " +
                                                      SupportedMajor + ".x");
                s_checked = true;
            }
        }
    }
}
