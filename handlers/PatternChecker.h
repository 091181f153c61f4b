#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/JsonSyntaxError.h"

// The tool's own reading of a pattern document, beside the SDK's. The SDK
// stops at the first problem and says nothing for some; this lists every
// problem with its place in the document, e.g. tracks[1].samples[0].speed.
// Errors are what kvn_loadPatternFromJSON() refuses, warnings what it
// accepts but is probably a mistake (a weights array that does not fit the
// vest, a key frame with both weights and vicinities, an unknown key).
class PatternChecker {
public:
    enum class Severity { Error, Warning };

    struct Problem {
        Severity severity;
        std::string path; // empty for the document itself
        std::string message;
    };

    struct Report {
        // Set when the text is not JSON; there are no problems then.
        std::optional<JsonSyntaxError> syntaxError;
        // In document order.
        std::vector<Problem> problems;

        std::size_t count(Severity severity) const;
    };

    // actuatorCount: the layout's; weights arrays of another length are warned about.
    explicit PatternChecker(std::size_t actuatorCount);

    // The text is read up to its first NUL, as the SDK reads it.
    Report check(std::string_view text) const;

private:
    using Json = nlohmann::json;

    void checkDocument(const Json& document, std::vector<Problem>& out) const;
    void checkTrack(const Json& track, const std::string& path, std::vector<Problem>& out) const;
    // previousEnd: the end of the previous sample's window, none when unknown.
    void checkSample(const Json& sample, const std::string& path, std::optional<float>& previousEnd,
                     std::vector<Problem>& out) const;
    void checkSpatialKeys(const Json& keys, const std::string& path, std::vector<Problem>& out) const;
    void checkWeights(const Json& key, const std::string& path, std::vector<Problem>& out) const;
    // Problems are reported with the given severity; false if there was one.
    bool checkVicinities(const Json& vicinities, const std::string& path, Severity severity,
                         std::vector<Problem>& out) const;
    void checkVolumeKeys(const Json& keys, const std::string& path, std::vector<Problem>& out) const;
    void checkTimestampCount(const Json& spatial, const Json& volume, const std::string& path,
                             std::vector<Problem>& out) const;

    std::size_t m_actuatorCount;
};
