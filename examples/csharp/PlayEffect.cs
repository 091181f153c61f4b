// PlayEffect.cs: the C# twin of examples/play_effect.c. Scans, connects to
// the first vest found (or the one given), plays a pattern file with a few
// effect properties, watches it, and stops it with a fade on Ctrl-C.
//
//   mono PlayEffect.exe [--link auto|usb|wifi|bluetooth] [--serial N] [--volume V]
//                       [--speed S] [--heading DEGREES] [--repeat N] PATTERN.json
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Threading;
using Korvane;

public static class PlayEffect
{
    private const string Usage =
        "usage: mono PlayEffect.exe [--link auto|usb|wifi|bluetooth] [--serial N] [--volume V] [--speed S]\n" +
        "                           [--heading DEGREES] [--repeat N] PATTERN.json";

    public static int Main(string[] arguments)
    {
        var link = Link.Autodetect;
        uint serial = 0;
        var properties = new EffectProperties();
        string patternFile = null;
        try
        {
            for (int i = 0; i < arguments.Length; ++i)
            {
                string argument = arguments[i];
                if (argument == "--help" || argument == "-h")
                {
                    Console.WriteLine(Usage);
                    return 0;
                }
                if (!argument.StartsWith("--", StringComparison.Ordinal))
                {
                    patternFile = argument;
                    continue;
                }
                if (i + 1 >= arguments.Length)
                    throw new FormatException(argument + " needs a value");
                string value = arguments[++i];
                switch (argument)
                {
                    case "--link": link = ParseLink(value); break;
                    case "--serial": serial = uint.Parse(value, CultureInfo.InvariantCulture); break;
                    case "--volume": properties.Volume = float.Parse(value, CultureInfo.InvariantCulture); break;
                    case "--speed": properties.Speed = float.Parse(value, CultureInfo.InvariantCulture); break;
                    case "--heading": properties.Heading = float.Parse(value, CultureInfo.InvariantCulture); break;
                    case "--repeat": properties.RepeatCount = int.Parse(value, CultureInfo.InvariantCulture); break;
                    default: throw new FormatException("unknown option " + argument);
                }
            }
            if (patternFile == null)
                throw new FormatException("no pattern file");
        }
        catch (Exception error) when (error is FormatException || error is OverflowException)
        {
            Console.Error.WriteLine(error.Message + "\n" + Usage);
            return 2;
        }

        try
        {
            return Play(link, serial, properties, patternFile);
        }
        catch (KorvaneException error)
        {
            // Code, C function and the library's text, and why when the library said.
            Console.Error.WriteLine(error.Message);
            return 1;
        }
        catch (TimeoutException error)
        {
            Console.Error.WriteLine(error.Message);
            return 1;
        }
    }

    private static int Play(Link link, uint serial, EffectProperties properties, string patternFile)
    {
        using (var sdk = new Sdk())
        using (var interrupted = new ManualResetEventSlim())
        {
            Console.CancelKeyPress += (sender, e) =>
            {
                e.Cancel = true; // stop with a fade below instead of dying mid-effect
                interrupted.Set();
            };
            sdk.ConnectionChanged += (sender, e) => Console.WriteLine("Connection: " + e.State + " (" + e.Error + ")");

            if (serial == 0)
            {
                IReadOnlyList<Device> vests = sdk.Scan(link, TimeSpan.FromSeconds(30));
                if (vests.Count == 0)
                {
                    Console.Error.WriteLine("No vest found.");
                    return 1;
                }
                Console.WriteLine("Found: " + vests[0]);
                sdk.Connect(vests[0]);
            }
            else
                sdk.Connect(serial, link);
            serial = sdk.WaitConnected(TimeSpan.FromSeconds(10));
            Console.WriteLine("Connected to vest " + serial + ", firmware " + sdk.FirmwareVersion);

            Effect effect = sdk.LoadPattern(patternFile).Play(properties);
            Console.WriteLine("Playing " + patternFile + " (Ctrl-C stops it)");
            while (effect.IsPlaying && !interrupted.Wait(100))
            {
            }
            if (interrupted.IsSet)
            {
                effect.Stop(0.5f);
                effect.Wait(TimeSpan.FromSeconds(2));
                Console.WriteLine("Stopped.");
            }
            else
                Console.WriteLine("Done.");
            sdk.Disconnect();
        }
        return 0;
    }

    private static Link ParseLink(string name)
    {
        switch (name)
        {
            case "auto": return Link.Autodetect;
            case "usb": return Link.Usb;
            case "wifi": return Link.Wifi;
            case "bluetooth": return Link.Bluetooth;
            default: throw new FormatException("unknown link " + name);
        }
    }
}
