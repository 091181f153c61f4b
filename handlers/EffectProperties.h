#pragma once

#include "KorvaneSDK.h"
#include "quenra-core/src/quenra_core.h"

// The public play properties as the engine takes them: boost, volume,
// speed, repetitions, durations and the spatial transform of one effect.
// Shared by the streaming back-end and the offline renderer, so an effect
// sounds the same in both.
class EffectProperties {
public:
    // Writes every property of p to the effect (a sequence of engine); an
    // unknown id is left alone.
    static void apply(qnc::QuenraCore& engine, int effectId, const kvn_effect_properties_t& p);
    // The same on a sequence not yet in an engine.
    static void apply(qnc::Sequence& sequence, const kvn_effect_properties_t& p);

    // Public boost (-100..100) to the engine's linear boost, in single
    // precision: 100 gives 1.0, 50 gives 0.1, -100 gives -1.0.
    static double engineBoost(int boost);

    // The public interface gives heading and tilting in degrees; the
    // engine's layout operations take radians.
    static double radians(float degrees);
};
