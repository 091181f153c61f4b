#include "handlers/EffectProperties.h"

#include <cmath>
#include <numbers>

#include "quenra-core/src/spatial_transform.h"

void EffectProperties::apply(qnc::QuenraCore& engine, int effectId, const kvn_effect_properties_t& p)
{
    if (p.overridePatternBoost)
        engine.property_boost_set(effectId, engineBoost(p.effectBoost));
    engine.property_max_duration_set(effectId, p.maxDuration);
    engine.property_repeat_count_set(effectId, static_cast<unsigned>(p.repeatCount));
    engine.property_repeat_delay_set(effectId, p.repeatDelay);
    engine.property_volume_set(effectId, p.volume / 100.0f);
    engine.property_speed_set(effectId, p.speed);

    qnc::SpatialTransform transform;
    engine.property_spatial_transform_get(effectId, transform);
    // The height moves the effect along the vertical axis, y.
    transform.setTranslation(0.0, p.height, 0.0);
    transform.setRotationAngles(0.0, radians(p.heading), radians(p.tilting));
    transform.setXInversion(p.frontBackInversion);
    transform.setYInversion(p.upDownInversion);
    transform.setZInversion(p.rightLeftInversion);
    transform.setXAddition(p.frontBackAddition);
    transform.setYAddition(p.upDownAddition);
    transform.setZAddition(p.rightLeftAddition);
    engine.property_spatial_transform_set(effectId, transform);
}

double EffectProperties::engineBoost(int boost)
{
    if (boost > 0)
        return std::pow(10.0f, static_cast<float>(boost) * 0.02f) / 100.0f;
    if (boost < 0)
        return -std::pow(10.0f, static_cast<float>(boost) * -0.02f) / 100.0f;
    return 0.0;
}

double EffectProperties::radians(float degrees)
{
    return static_cast<double>(degrees) * std::numbers::pi / 180.0;
}
