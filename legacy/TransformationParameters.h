#pragma once

#include <array>

#include <KorvaneSDK.h>

// How one played effect moves its vicinities over the vest, in the units the
// vicinities use: metres and radians. Axes: x front-back, y up-down,
// z right-left.
struct TransformationParameters {
    float height = 0.0f;  // metres
    float heading = 0.0f; // radians, around the vertical axis
    float tilt = 0.0f;    // radians, in the front-back/up-down plane
    bool frontBackInversion = false;
    bool rightLeftInversion = false;
    bool upDownInversion = false;
    bool frontBackAddition = false;
    bool rightLeftAddition = false;
    bool upDownAddition = false;

    // One mirror combination a vicinity is evaluated with.
    struct Mirror {
        bool x = false;
        bool y = false;
        bool z = false;
    };

    // The effect's height is scaled by 0.24 onto the vest (metres); its
    // heading and tilt are given in degrees.
    static TransformationParameters fromProperties(const kvn_effect_properties_t& properties);

    // Every axis takes its inversion; an axis with its addition set takes the
    // opposite as well, so the vicinity is evaluated 2^k times (k additions
    // set). Fills the first entries of out and returns how many (1 to 8).
    int mirrorCombinations(std::array<Mirror, 8>& out) const;
};
