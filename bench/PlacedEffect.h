#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One sample of a signal on one actuator, fixed there by weights: the whole
// signal once over `seconds`, or without end (endless). The play benchmark
// times its arrival at the vest; the session soak uses it as its marker.
inline std::string placedEffect(std::size_t actuator, int signal, double seconds, bool endless, double volume)
{
    using nlohmann::json;
    std::vector<int> weights(20, 0);
    weights[actuator] = 100;
    const json sample = {{"timestamp", 0},          {"maxDuration", 0},    {"preDelay", 0},
                         {"postDelay", 0},          {"repeatCount", endless ? 0 : 1},
                         {"repeatSpat", false},     {"signalIndex", signal}, {"speed", 1},
                         {"startCrop", 0},          {"stopCrop", endless ? 0.0 : seconds},
                         {"spatKeyframes", {{{"timestamp", 0}, {"weights", weights}}}},
                         {"volumeKeyframes", json::array()}};
    return json{{"duration", seconds}, {"tracks", {{{"volume", volume}, {"samples", {sample}}}}}}.dump();
}
