/*
 * Converts an effect's properties into vicinity placement, and lists the mirror combinations each
 * vicinity is evaluated with.
 */
#include "legacy/TransformationParameters.h"

#include <numbers>

namespace {

float radians(float degrees)
{
    constexpr long double kPerDegree = std::numbers::pi_v<long double> / 180.0L;
    // Multiplied in long double and rounded to float once; 90 degrees gives about 1.5707964.
    return static_cast<float>(static_cast<long double>(degrees) * kPerDegree);
}

} // namespace

TransformationParameters TransformationParameters::fromProperties(const kvn_effect_properties_t& properties)
{
    TransformationParameters t;
    t.height = properties.height * 0.24f;
    t.heading = radians(properties.heading);
    t.tilt = radians(properties.tilting);
    t.frontBackInversion = properties.frontBackInversion;
    t.rightLeftInversion = properties.rightLeftInversion;
    t.upDownInversion = properties.upDownInversion;
    t.frontBackAddition = properties.frontBackAddition;
    t.rightLeftAddition = properties.rightLeftAddition;
    t.upDownAddition = properties.upDownAddition;
    return t;
}

int TransformationParameters::mirrorCombinations(std::array<Mirror, 8>& out) const
{
    int count = 0;
    // An axis without its addition runs once. An axis with it runs twice. Front-back inversion
    // alone with up-down addition gives {true,false,false} and {true,true,false}, a count of 2.
    for (int x = 0; x <= (frontBackAddition ? 1 : 0); ++x)
        for (int y = 0; y <= (upDownAddition ? 1 : 0); ++y)
            for (int z = 0; z <= (rightLeftAddition ? 1 : 0); ++z)
                out[static_cast<std::size_t>(count++)] = {frontBackInversion != (x != 0), upDownInversion != (y != 0),
                                                          rightLeftInversion != (z != 0)};
    return count;
}
