#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Pattern documents for tests: one track of samples, each felt with given
// per-actuator weights (percent).
namespace PatternDocuments {

struct Sample {
    double timestamp = 0.0;
    double maxDuration = 0.0;
    double preDelay = 0.0;
    double postDelay = 0.0;
    unsigned repeatCount = 1;
    unsigned signalIndex = 123; // the sine, 107-112 Hz, 3057 samples at 8000 Hz
    double speed = 1.0;
    double startCrop = 0.0;
    double stopCrop = 0.0;
    std::vector<double> weights = std::vector<double>(20, 100.0);
    // When set, the sample is placed by a vicinity sphere moving from the
    // first position (at 0 s) to the second (at 1 s) instead of by weights.
    std::optional<std::array<std::array<double, 3>, 2>> path;
    nlohmann::json volumeKeyframes = nlohmann::json::array();
};

nlohmann::json sample(const Sample& s);
// A pattern of one track holding these samples.
std::string pattern(const std::vector<Sample>& samples, double patternBoost = 0.0);

} // namespace PatternDocuments
