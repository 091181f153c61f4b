/*
 * Builds JSON pattern documents from Sample values: each sample becomes one object, and pattern()
 * puts them all into a single track at volume 100.
 */
#include "support/PatternDocuments.h"

namespace PatternDocuments {

namespace {

nlohmann::json placement(const Sample& s)
{
    // Without a path, a single keyframe at time 0 carries the weights.
    if (!s.path)
        return nlohmann::json::array({{{"timestamp", 0}, {"weights", s.weights}}});
    nlohmann::json keys = nlohmann::json::array();
    // Two keyframes, at times 0 and 1, each with one sphere at path[k], scale 0.15 on every axis
    // and amplitude 100.
    for (int k = 0; k < 2; ++k) {
        const auto& p = (*s.path)[static_cast<std::size_t>(k)];
        keys.push_back({{"timestamp", k},
                        {"vicinities",
                         {{{"position", {p[0], p[1], p[2]}},
                           {"orientation", {1, 0, 0, 0}},
                           {"scale", {0.15, 0.15, 0.15}},
                           {"amplitude", 100}}}}});
    }
    return keys;
}

} // namespace

nlohmann::json sample(const Sample& s)
{
    // repeatSpat is always false; every other field comes from the Sample.
    return {{"timestamp", s.timestamp},
            {"maxDuration", s.maxDuration},
            {"preDelay", s.preDelay},
            {"postDelay", s.postDelay},
            {"repeatCount", s.repeatCount},
            {"repeatSpat", false},
            {"signalIndex", s.signalIndex},
            {"speed", s.speed},
            {"startCrop", s.startCrop},
            {"stopCrop", s.stopCrop},
            {"spatKeyframes", placement(s)},
            {"volumeKeyframes", s.volumeKeyframes}};
}

std::string pattern(const std::vector<Sample>& samples, double patternBoost)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : samples)
        list.push_back(sample(s));
    // duration is fixed at 1 whatever the samples hold; dump() gives compact text.
    return nlohmann::json{{"patternBoost", patternBoost},
                          {"duration", 1},
                          {"tracks", nlohmann::json::array({{{"volume", 100}, {"samples", list}}})}}
        .dump();
}

} // namespace PatternDocuments
