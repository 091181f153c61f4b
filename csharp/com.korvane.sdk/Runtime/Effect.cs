using System;
using System.Diagnostics;
using System.Threading;
using System.Threading.Tasks;

namespace Korvane
{
    /// <summary>One play of a pattern: an effect id of its Sdk (kvn_playEffect).</summary>
    public sealed class Effect
    {
        // How often Wait looks at the effect's state.
        private const int PollMilliseconds = 20;

        internal Effect(Sdk sdk, int id, int patternId)
        {
            Sdk = sdk;
            Id = id;
            PatternId = patternId;
        }

        public Sdk Sdk { get; private set; }

        /// <summary>The effect id kvn_playEffect returned.</summary>
        public int Id { get; private set; }

        /// <summary>The id of the pattern it plays.</summary>
        public int PatternId { get; private set; }

        /// <summary>Playing (also while waiting for the stream, paused or fading out) or NotPlaying (kvn_effectState).</summary>
        public EffectState State
        {
            get
            {
                int effect = Id;
                int value = Sdk.Call("kvn_effectState", id => Native.kvn_effectState(id, effect));
                return value == (int)EffectState.Playing ? EffectState.Playing : EffectState.NotPlaying;
            }
        }

        public bool IsPlaying { get { return State == EffectState.Playing; } }

        /// <summary>Stops the effect with a fade-out of fadeSeconds (kvn_stopEffect); 0 stops it at once.</summary>
        public void Stop(float fadeSeconds = 0)
        {
            int effect = Id;
            Sdk.Check("kvn_stopEffect", id => Native.kvn_stopEffect(id, effect, fadeSeconds));
        }

        /// <summary>Waits until the effect no longer plays; false if it still plays after timeout (null: no limit).</summary>
        public bool Wait(TimeSpan? timeout = null)
        {
            Stopwatch clock = Stopwatch.StartNew();
            while (IsPlaying)
            {
                if (timeout.HasValue && clock.Elapsed >= timeout.Value)
                    return false;
                Thread.Sleep(PollMilliseconds);
            }
            return true;
        }

        /// <summary>Wait without blocking the caller's thread.</summary>
        public async Task<bool> WaitAsync(TimeSpan? timeout = null)
        {
            Stopwatch clock = Stopwatch.StartNew();
            while (IsPlaying)
            {
                if (timeout.HasValue && clock.Elapsed >= timeout.Value)
                    return false;
                await Task.Delay(PollMilliseconds).ConfigureAwait(false);
            }
            return true;
        }

        /// <summary>
        /// Changes the volume of the playing effect (kvn_exp_setEffectVolume),
        /// checked as Play checks it (0 to 250: KorvaneException InvalidParam).
        /// Without effect with the legacy back-end.
        /// </summary>
        public void SetVolume(float volume)
        {
            Change("kvn_exp_setEffectVolume", "volume", volume, EffectProperties.MinimumVolume,
                   EffectProperties.MaximumVolume, Native.kvn_exp_setEffectVolume);
        }

        /// <summary>
        /// Changes the speed of the playing effect (kvn_exp_setEffectSpeed),
        /// checked as Play checks it (0.01 to 100: KorvaneException
        /// InvalidParam). Without effect with the legacy back-end.
        /// </summary>
        public void SetSpeed(float speed)
        {
            Change("kvn_exp_setEffectSpeed", "speed", speed, EffectProperties.MinimumSpeed,
                   EffectProperties.MaximumSpeed, Native.kvn_exp_setEffectSpeed);
        }

        // A property of the playing effect, checked before the library sees it.
        private void Change(string function, string name, float value, float low, float high,
                            Action<int, int, float> call)
        {
            EffectProperties.Finite(value, name, function);
            EffectProperties.InRange(value, name, low, high, function);
            int effect = Id;
            Sdk.Call(function, id =>
            {
                call(id, effect, value);
                return 0;
            });
        }

        public override string ToString()
        {
            return "Effect(" + Id + " of pattern " + PatternId + ")";
        }
    }
}
