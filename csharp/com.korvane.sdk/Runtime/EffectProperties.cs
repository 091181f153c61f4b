using System;

namespace Korvane
{
    /// <summary>
    /// How one effect is played (kvn_effect_properties_t). A new object holds
    /// the library's defaults (kvn_defaultEffectProperties): priority 5,
    /// volume 100, speed 1, repeat count 1, everything else 0 or false. Set
    /// what you need with an object initializer:
    /// <c>new EffectProperties { Volume = 80, Heading = 90 }</c>.
    ///
    /// Sdk.Play checks the values as kvn_playEffect does and throws
    /// KorvaneException (InvalidParam) for a priority outside 1 to 10, a
    /// volume outside 0 to 250, a speed outside 0.01 to 100, an EffectBoost
    /// outside -100 to 100 with OverridePatternBoost, and NaN or an infinity
    /// in any number. docs/effect-properties.md tells what each one does.
    /// </summary>
    public sealed class EffectProperties
    {
        // kvn_playEffect's bounds, as the C floats it compares with.
        internal const float MinimumVolume = 0.0f;
        internal const float MaximumVolume = 250.0f;
        internal const float MinimumSpeed = 0.01f;
        internal const float MaximumSpeed = 100.0f;

        public EffectProperties()
        {
            NativeEffectProperties defaults = Defaults();
            Priority = defaults.priority;
            Volume = defaults.volume;
            Speed = defaults.speed;
            RepeatCount = defaults.repeatCount;
            RepeatDelay = defaults.repeatDelay;
            PlayAtTime = defaults.playAtTime;
            MaxDuration = defaults.maxDuration;
            EffectBoost = defaults.effectBoost;
            OverridePatternBoost = defaults.overridePatternBoost != 0;
            Height = defaults.height;
            Heading = defaults.heading;
            Tilting = defaults.tilting;
            FrontBackInversion = defaults.frontBackInversion != 0;
            UpDownInversion = defaults.upDownInversion != 0;
            RightLeftInversion = defaults.rightLeftInversion != 0;
            FrontBackAddition = defaults.frontBackAddition != 0;
            UpDownAddition = defaults.upDownAddition != 0;
            RightLeftAddition = defaults.rightLeftAddition != 0;
        }

        /// <summary>1 (highest) to 10 (lowest); only the legacy back-end uses it.</summary>
        public int Priority { get; set; }

        /// <summary>Percent of the pattern's level, 0 to 250.</summary>
        public float Volume { get; set; }

        /// <summary>Playback speed factor of the pattern's timeline, 0.01 to 100.</summary>
        public float Speed { get; set; }

        /// <summary>Plays of the whole pattern; 0 or less repeats until stopped.</summary>
        public int RepeatCount { get; set; }

        /// <summary>Pause between two plays, seconds.</summary>
        public float RepeatDelay { get; set; }

        /// <summary>Start offset into the pattern, seconds; negative is refused (CoreInvalidArgument).</summary>
        public float PlayAtTime { get; set; }

        /// <summary>Playing time after which the effect ends, seconds; 0 for no limit.</summary>
        public float MaxDuration { get; set; }

        /// <summary>This effect's boost, -100 to 100; used only with OverridePatternBoost.</summary>
        public int EffectBoost { get; set; }

        /// <summary>Use EffectBoost instead of the pattern's own "patternBoost".</summary>
        public bool OverridePatternBoost { get; set; }

        /// <summary>Vertical shift of the effect over the body, metres, up positive.</summary>
        public float Height { get; set; }

        /// <summary>Rotation of the effect about the vertical axis, degrees.</summary>
        public float Heading { get; set; }

        /// <summary>Tilt of the effect about the right/left axis, degrees.</summary>
        public float Tilting { get; set; }

        /// <summary>Legacy back-end only: play the mirror image across the front/back plane instead.</summary>
        public bool FrontBackInversion { get; set; }

        /// <summary>Legacy back-end only: play the mirror image across the horizontal mid-plane instead.</summary>
        public bool UpDownInversion { get; set; }

        /// <summary>Legacy back-end only: play the mirror image across the right/left plane instead.</summary>
        public bool RightLeftInversion { get; set; }

        /// <summary>Also play the mirror image across the front/back plane.</summary>
        public bool FrontBackAddition { get; set; }

        /// <summary>Also play the mirror image across the horizontal mid-plane.</summary>
        public bool UpDownAddition { get; set; }

        /// <summary>Also play the mirror image across the right/left plane.</summary>
        public bool RightLeftAddition { get; set; }

        /// <summary>A copy, to change without touching this one.</summary>
        public EffectProperties Clone()
        {
            return (EffectProperties)MemberwiseClone();
        }

        /// <summary>The record kvn_playEffect takes, checked as it checks it.</summary>
        internal NativeEffectProperties ToNative(string function)
        {
            Finite(Volume, "Volume", function);
            Finite(Speed, "Speed", function);
            Finite(RepeatDelay, "RepeatDelay", function);
            Finite(PlayAtTime, "PlayAtTime", function);
            Finite(MaxDuration, "MaxDuration", function);
            Finite(Height, "Height", function);
            Finite(Heading, "Heading", function);
            Finite(Tilting, "Tilting", function);
            if (Priority < 1 || Priority > 10)
                throw OutOfRange(function, "Priority = " + Priority + " is out of 1..10");
            InRange(Volume, "Volume", MinimumVolume, MaximumVolume, function);
            InRange(Speed, "Speed", MinimumSpeed, MaximumSpeed, function);
            if (OverridePatternBoost && (EffectBoost < -100 || EffectBoost > 100))
                throw OutOfRange(function, "EffectBoost = " + EffectBoost + " is out of -100..100 (with OverridePatternBoost)");
            return new NativeEffectProperties
            {
                priority = Priority,
                volume = Volume,
                speed = Speed,
                repeatCount = RepeatCount,
                repeatDelay = RepeatDelay,
                playAtTime = PlayAtTime,
                maxDuration = MaxDuration,
                effectBoost = EffectBoost,
                overridePatternBoost = Flag(OverridePatternBoost),
                height = Height,
                heading = Heading,
                tilting = Tilting,
                frontBackInversion = Flag(FrontBackInversion),
                upDownInversion = Flag(UpDownInversion),
                rightLeftInversion = Flag(RightLeftInversion),
                frontBackAddition = Flag(FrontBackAddition),
                upDownAddition = Flag(UpDownAddition),
                rightLeftAddition = Flag(RightLeftAddition),
            };
        }

        internal static void Finite(float value, string name, string function)
        {
            if (float.IsNaN(value) || float.IsInfinity(value))
                throw OutOfRange(function, name + " must be a finite number, not " + value);
        }

        internal static void InRange(float value, string name, float low, float high, string function)
        {
            if (value < low || value > high)
                throw OutOfRange(function, name + " = " + value + " is out of " + low + ".." + high);
        }

        private static KorvaneException OutOfRange(string function, string detail)
        {
            return new KorvaneException(ErrorCode.InvalidParam, function, detail);
        }

        private static byte Flag(bool value)
        {
            return value ? (byte)1 : (byte)0;
        }

        private static readonly object s_lock = new object();
        private static bool s_haveDefaults;
        private static NativeEffectProperties s_defaults;

        private static NativeEffectProperties Defaults()
        {
            lock (s_lock)
            {
                if (!s_haveDefaults)
                {
                    NativeLibrary.Require();
                    Native.kvn_defaultEffectProperties(out s_defaults);
                    s_haveDefaults = true;
                }
                return s_defaults;
            }
        }
    }
}
