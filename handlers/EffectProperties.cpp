/*
 * Translates the public effect properties into engine calls on one sequence, found by effect id or
 * given directly. Boost, volume and angles are converted on the way; every other value is passed
 * through unchanged.
 */
#include "handlers/EffectProperties.h"

#include <cmath>
#include <numbers>

#include "quenra-core/src/spatial_transform.h"

void EffectProperties::apply(qnc::QuenraCore& engine, int effectId, const kvn_effect_properties_t& p)
{
    if (qnc::Sequence* sequence = engine.sequence_get(effectId))
        apply(*sequence, p);
}

void EffectProperties::apply(qnc::Sequence& sequence, const kvn_effect_properties_t& p)
{
    // Without the override flag, the sequence's boost is left as it is.
    if (p.overridePatternBoost)
        sequence.property_boost_set(engineBoost(p.effectBoost));
    sequence.property_max_duration_set(p.maxDuration);
    sequence.property_repeat_count_set(static_cast<unsigned>(p.repeatCount));
    sequence.property_repeat_delay_set(p.repeatDelay);
    // The public volume is a percent: 100 gives 1.0.
    sequence.property_volume_set(p.volume / 100.0f);
    sequence.property_speed_set(p.speed);

    qnc::SpatialTransform& transform = sequence.property_spatial_transform();
    // The height moves the effect along the vertical axis, y.
    transform.setTranslation(0.0, p.height, 0.0);
    // Heading and tilting fill the second and third angles; the first is always 0.
    transform.setRotationAngles(0.0, radians(p.heading), radians(p.tilting));
    transform.setXInversion(p.frontBackInversion);
    transform.setYInversion(p.upDownInversion);
    transform.setZInversion(p.rightLeftInversion);
    transform.setXAddition(p.frontBackAddition);
    transform.setYAddition(p.upDownAddition);
    transform.setZAddition(p.rightLeftAddition);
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
