#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The effect the benchmarks play: an endless sample placed by a vicinity
// moving over three key frames, with a volume envelope; i varies the signal,
// the speed and the path.
inline std::string benchEffectPattern(int i)
{
    using nlohmann::json;
    json keys = json::array();
    for (int k = 0; k < 3; ++k)
        keys.push_back({{"timestamp", k * 0.5},
                        {"vicinities",
                         {{{"position", {0.12 - 0.1 * k, -0.2 + 0.2 * k, 0.05 * (i % 3)}},
                           {"orientation", {1, 0, 0, 0}},
                           {"scale", {0.15, 0.15, 0.15}},
                           {"amplitude", 100}}}}});
    json sample = {{"timestamp", 0},       {"maxDuration", 0},         {"preDelay", 0},
                   {"postDelay", 0.05},    {"repeatCount", 0},         {"repeatSpat", true},
                   {"signalIndex", (i * 37) % 204},                    {"speed", 0.8 + 0.01 * i},
                   {"startCrop", 0},       {"stopCrop", 0},            {"spatKeyframes", keys},
                   {"volumeKeyframes",
                    {{{"timestamp", 0}, {"volume", 30}}, {{"timestamp", 0.3}, {"volume", 100}},
                     {{"timestamp", 1.0}, {"volume", 60}}}}};
    return json{{"duration", 1}, {"tracks", {{{"volume", 100}, {"samples", {sample}}}}}}.dump();
}
