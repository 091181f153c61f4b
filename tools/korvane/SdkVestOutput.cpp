/*
 * Forwards each IVestOutput call to the matching SDK C function for the stored instance id,
 * returning the SDK's result unchanged where the interface has one.
 */
#include "tools/korvane/SdkVestOutput.h"

#include <KorvaneSDKExperimental.h>

int SdkVestOutput::load(const std::string& json)
{
    return kvn_loadPatternFromJSON(m_instance, json.c_str());
}

int SdkVestOutput::play(int patternId, const kvn_effect_properties_t& properties)
{
    return kvn_playEffect(m_instance, patternId, properties);
}

void SdkVestOutput::setVolume(int effectId, float percent)
{
    kvn_exp_setEffectVolume(m_instance, effectId, percent);
}

void SdkVestOutput::stop(int effectId, float fadeSeconds)
{
    kvn_stopEffect(m_instance, effectId, fadeSeconds);
}

void SdkVestOutput::stopAll()
{
    kvn_stopAll(m_instance);
}
