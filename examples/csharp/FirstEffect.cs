// FirstEffect.cs: play a pattern file on the first vest found over WiFi.
//
//   mcs -r:Korvane.dll FirstEffect.cs
//   mono FirstEffect.exe PATTERN.json
using System;
using System.Collections.Generic;
using Korvane;

public static class FirstEffect
{
    public static int Main(string[] arguments)
    {
        if (arguments.Length != 1)
        {
            Console.Error.WriteLine("usage: mono FirstEffect.exe PATTERN.json");
            return 2;
        }
        using (var sdk = new Sdk())
        {
            IReadOnlyList<Device> vests = sdk.Scan(Link.Wifi, TimeSpan.FromSeconds(10));
            if (vests.Count == 0)
            {
                Console.Error.WriteLine("No vest found.");
                return 1;
            }
            Console.WriteLine("Found: " + vests[0]);
            sdk.ConnectionChanged += (sender, e) => Console.WriteLine("Connection: " + e);
            sdk.Connect(vests[0]);
            uint serial = sdk.WaitConnected(TimeSpan.FromSeconds(10));

            Pattern pattern = sdk.LoadPattern(arguments[0]);
            Effect effect = pattern.Play(new EffectProperties { Volume = 80 });
            effect.Wait(TimeSpan.FromSeconds(30));
            Console.WriteLine("Played on vest " + serial);
            sdk.Disconnect();
        }
        return 0;
    }
}
