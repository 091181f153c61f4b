#pragma once

#include <string>
#include <vector>

#include "KorvaneSDK.h"

// The effect-property options shared by `korvane play` and `korvane render`:
// reads them into a kvn_effect_properties_t, checking the same bounds the
// SDK checks, so a bad value is refused with a clear message before
// anything is played or rendered.
class EffectOptions {
public:
    EffectOptions();

    // Whether option (and, for options that take one, value) is an effect
    // option. Sets consumedValue when the value was used. On a bad value,
    // returns true and sets error.
    bool parse(const std::string& option, const char* value, bool& consumedValue, std::string& error);

    const kvn_effect_properties_t& properties() const { return m_properties; }
    // The options read so far as typed, such as "--volume 50 --mirror fb";
    // empty for none.
    const std::string& given() const { return m_given; }

    // What the options given cannot do on this pattern, one sentence each:
    // moving or mirroring an effect the pattern places with weights only
    // (weights stay where they are on the body), and inverting axes, which
    // only the vest firmware's command back-end acts on.
    std::vector<std::string> idleOptions(const std::string& patternJson) const;

    // The options' help text, one option per line, indented by two spaces.
    static const char* help();

private:
    bool parseOne(const std::string& option, const char* value, bool& consumedValue, std::string& error);

    kvn_effect_properties_t m_properties;
    std::string m_given;
};
