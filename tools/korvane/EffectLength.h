#pragma once

#include <optional>
#include <string>

#include "KorvaneSDK.h"

// How long an effect plays: rendered once, quickly and without a vest, by
// the engine the SDK plays it with, so that `korvane play` can show
// "elapsed / total".
class EffectLength {
public:
    // Seconds, or nothing for an effect without end (or longer than ten
    // minutes) or a pattern the engine refuses.
    static std::optional<double> of(const std::string& document, const kvn_effect_properties_t& properties);
};
