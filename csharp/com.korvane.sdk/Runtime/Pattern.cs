namespace Korvane
{
    /// <summary>A loaded pattern: an id of its Sdk (kvn_loadPatternFromJSON).</summary>
    public sealed class Pattern
    {
        internal Pattern(Sdk sdk, int id)
        {
            Sdk = sdk;
            Id = id;
        }

        /// <summary>The instance that loaded it.</summary>
        public Sdk Sdk { get; private set; }

        /// <summary>The pattern id kvn_loadPatternFromJSON returned.</summary>
        public int Id { get; private set; }

        /// <summary>Plays an effect of this pattern: Sdk.Play.</summary>
        public Effect Play(EffectProperties properties = null)
        {
            return Sdk.Play(this, properties);
        }

        /// <summary>Unloads the pattern (kvn_unloadPattern); its playing effects go on to their end.</summary>
        public void Unload()
        {
            int pattern = Id;
            Sdk.Check("kvn_unloadPattern", id => Native.kvn_unloadPattern(id, pattern));
        }

        /// <summary>The pattern's own boost (kvn_getPatternIntensityBoost).</summary>
        public int IntensityBoost
        {
            get
            {
                int pattern = Id;
                return Sdk.Call("kvn_getPatternIntensityBoost", id => Native.kvn_getPatternIntensityBoost(id, pattern));
            }
        }

        public override string ToString()
        {
            return "Pattern(" + Id + ")";
        }
    }
}
