#pragma once

#include <string>

#include "KorvaneSDK.h"

// What `korvane osc` asks of the SDK: load a pattern, play it, change a
// playing effect's volume, stop. The command drives a real instance
// (SdkVestOutput); tests and the fuzz target drive a recorder.
class IVestOutput {
public:
    virtual ~IVestOutput() = default;
    // A pattern id, or the SDK's negative code.
    virtual int load(const std::string& json) = 0;
    // An effect id, or the SDK's negative code.
    virtual int play(int patternId, const kvn_effect_properties_t& properties) = 0;
    virtual void setVolume(int effectId, float percent) = 0;
    virtual void stop(int effectId, float fadeSeconds) = 0;
    virtual void stopAll() = 0;
};
