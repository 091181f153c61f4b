#pragma once

#include <string>

// The sample rates the audio-to-haptics library takes, and how the ash
// command picks one for a file at any other rate.
class AshRates {
public:
    static bool isAccepted(long rate);
    // The lowest accepted rate at or above rate, or the highest of all for a
    // rate beyond it.
    static long atOrAbove(long rate);
    // "500, 1000, ..., 96000" for messages and help.
    static std::string list();
};
