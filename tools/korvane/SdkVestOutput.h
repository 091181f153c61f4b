#pragma once

#include "tools/korvane/IVestOutput.h"

// IVestOutput on an SDK instance, through the public C interface.
class SdkVestOutput : public IVestOutput {
public:
    explicit SdkVestOutput(int instance) : m_instance(instance) {}
    int load(const std::string& json) override;
    int play(int patternId, const kvn_effect_properties_t& properties) override;
    void setVolume(int effectId, float percent) override;
    void stop(int effectId, float fadeSeconds) override;
    void stopAll() override;

private:
    int m_instance;
};
