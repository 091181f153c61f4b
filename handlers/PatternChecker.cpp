/*
 * Checks a pattern JSON document against the structural rules the engine applies when loading, and
 * collects every problem rather than stopping at the first. Each problem has a severity, a path
 * such as tracks[0].samples[2].timestamp, and a message. check parses the text; if parsing fails,
 * the report holds only a syntax error. Otherwise checkDocument walks the tree top-down through
 * checkTrack, checkSample and the key frame checkers, and each appends to one shared problem list,
 * while order state such as the previous sample's end is passed by reference along each array.
 * Warnings cover what the engine would silently ignore, such as unknown keys or a weight count
 * that differs from the actuator count given at construction.
 */
#include "handlers/PatternChecker.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "quenra-core/src/pattern.h"

// The rules below are the engine's (quenra-core/src/pattern.cpp), applied
// to the whole document instead of up to the first failure. Comparisons of
// times are made in single precision, as the engine makes them, so that the
// two never disagree on a document.

namespace {

using Json = nlohmann::json;
using Severity = PatternChecker::Severity;
using Problem = PatternChecker::Problem;

constexpr std::size_t kMaxKeyframes = qnc::Pattern::kMaxKeyframes;
// The engine's start for time comparisons, which a timestamp of 0 passes.
constexpr float kBeforeZero = -std::numeric_limits<float>::min();

enum class Kind {
    Number,      // any number
    NotNegative, // a number >= 0
    Whole,       // an integer >= 0 written without fraction or exponent
    Boolean,
    Array,
};

struct Key {
    const char* name;
    Kind kind;
};

// Required keys of each object and the kind each value must have. names turns a table into the
// known-key list for unknown-key warnings, and checkKeys reports each missing or mismatched entry.
const std::vector<Key> kTrackKeys = {{"volume", Kind::NotNegative}, {"samples", Kind::Array}};
const std::vector<Key> kSampleKeys = {
    {"timestamp", Kind::NotNegative},   {"maxDuration", Kind::NotNegative},   {"preDelay", Kind::NotNegative},
    {"postDelay", Kind::NotNegative},   {"repeatCount", Kind::Whole},         {"signalIndex", Kind::Whole},
    {"speed", Kind::NotNegative},       {"startCrop", Kind::NotNegative},     {"stopCrop", Kind::NotNegative},
    {"repeatSpat", Kind::Boolean},      {"spatKeyframes", Kind::Array},       {"volumeKeyframes", Kind::Array},
};
const std::vector<Key> kVolumeKeyKeys = {{"timestamp", Kind::NotNegative}, {"volume", Kind::NotNegative}};
const std::vector<Key> kVicinityKeys = {
    {"position", Kind::Array},
    {"orientation", Kind::Array},
    {"scale", Kind::Array},
    {"amplitude", Kind::NotNegative},
};

const char* describe(Kind kind)
{
    switch (kind) {
    case Kind::Number: return "a number";
    case Kind::NotNegative: return "a number >= 0";
    case Kind::Whole: return "a whole number >= 0";
    case Kind::Boolean: return "true or false";
    case Kind::Array: return "an array";
    }
    return "";
}

// Whole relies on the parser storing a number written with no sign, fraction or exponent as
// unsigned: 2 matches, while 2.0 and -2 do not.
bool matches(const Json& value, Kind kind)
{
    switch (kind) {
    case Kind::Number: return value.is_number();
    case Kind::NotNegative: return value.is_number() && value.get<double>() >= 0.0;
    case Kind::Whole: return value.is_number_unsigned();
    case Kind::Boolean: return value.is_boolean();
    case Kind::Array: return value.is_array();
    }
    return false;
}

bool has(const Json& object, const char* key, Kind kind)
{
    const auto it = object.find(key);
    return it != object.end() && matches(*it, kind);
}

// What a value is, for "found ...".
std::string found(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return value.empty() ? "an empty array" : "an array";
    case Json::value_t::string: {
        std::string text = value.get<std::string>();
        // Long strings are cut to 37 characters plus "...", 40 in all. The replace handler keeps
        // invalid UTF-8 from making dump throw.
        if (text.size() > 40)
            text = text.substr(0, 37) + "...";
        return "the string " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    default: return value.dump();
    }
}

std::string text(float value)
{
    char buffer[32];
    // std::to_chars with no format gives the shortest text that reads back as the same float, so
    // 0.1f prints as 0.1 rather than a long expansion.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string text(std::size_t value)
{
    return std::to_string(value);
}

// Why value is not of kind.
std::string mismatch(const Json& value, Kind kind)
{
    // Negative numbers get their own message for every kind except Number, so -3 given for a Whole
    // reads "must be >= 0, found -3".
    if (value.is_number() && value.get<double>() < 0.0 && kind != Kind::Number)
        return "must be >= 0, found " + value.dump();
    // A float that holds a whole value, such as 2.0 or 1e3, fails Whole only because of how it was
    // written, and the message says so.
    if (kind == Kind::Whole && value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isfinite(v) && v == std::floor(v))
            return "must be a whole number written without a fraction or exponent (2, not 2.0), found " + value.dump();
    }
    return std::string("must be ") + describe(kind) + ", found " + found(value);
}

bool isIdentifier(const std::string& key)
{
    // A key that cannot follow a dot, such as "2d" or "my key", is shown in bracket form by
    // member.
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0])))
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

std::string member(const std::string& path, const std::string& key)
{
    // member("tracks[0]", "my key") gives tracks[0]["my key"], and member("", "tracks") gives
    // plain tracks, so the document root has no leading dot.
    if (!isIdentifier(key))
        return path + "[" + Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
    return path.empty() ? key : path + "." + key;
}

std::string element(const std::string& path, std::size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}

void add(std::vector<Problem>& out, Severity severity, std::string path, std::string message)
{
    out.push_back({severity, std::move(path), std::move(message)});
}

// Edit distance ignoring case, for "did you mean".
std::size_t distance(const std::string& a, const std::string& b)
{
    // Single-row Levenshtein distance: row holds the previous row's costs, and diagonal holds the
    // cell above-left from before it was overwritten. Letters that differ only in case cost
    // nothing, so "Volum" against "volume" gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// The engine ignores keys it does not know; a misspelt optional key would
// go unnoticed.
void checkUnknownKeys(const Json& object, const std::string& path, const std::vector<std::string>& known,
                      std::vector<Problem>& out)
{
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::find(known.begin(), known.end(), key) != known.end())
            continue;
        std::string message = "unknown key, ignored";
        const std::string* closest = nullptr;
        std::size_t best = std::numeric_limits<std::size_t>::max();
        for (const auto& candidate : known) {
            const std::size_t d = distance(key, candidate);
            // The comparison is strict, so when two candidates tie, the first one in known's order
            // is suggested.
            if (d < best) {
                best = d;
                closest = &candidate;
            }
        }
        // The allowed distance grows with the key's length but stays within 1 to 2. "volum" (5
        // letters) allows 1 and "timestmap" (9 letters, distance 2 from "timestamp") allows 2, so
        // short unrelated keys get no suggestion.
        if (closest != nullptr && best <= std::min<std::size_t>(2, std::max<std::size_t>(1, key.size() / 3)))
            message += " (did you mean '" + *closest + "'?)";
        add(out, Severity::Warning, member(path, key), message);
    }
}

std::vector<std::string> names(const std::vector<Key>& keys, std::vector<std::string> more = {})
{
    // The table's names are appended after the extra names the caller passes.
    for (const auto& key : keys)
        more.emplace_back(key.name);
    return more;
}

void checkKeys(const Json& object, const std::string& path, const std::vector<Key>& keys, Severity severity,
               std::vector<Problem>& out)
{
    // Each key is reported at most once: either as missing, or with the reason its value does not
    // match.
    for (const auto& key : keys) {
        const auto it = object.find(key.name);
        if (it == object.end())
            add(out, severity, member(path, key.name), std::string("missing (required: ") + describe(key.kind) + ")");
        else if (!matches(*it, key.kind))
            add(out, severity, member(path, key.name), mismatch(*it, key.kind));
    }
}

// An object is expected at path; false (and reported) if value is none.
bool isObject(const Json& value, const std::string& path, Severity severity, std::vector<Problem>& out)
{
    if (value.is_object())
        return true;
    add(out, severity, path, "must be an object, found " + found(value));
    return false;
}

// Key frame time stamps increase strictly within their array.
void checkTimestampOrder(const Json& key, const std::string& path, std::optional<float>& previous,
                         std::vector<Problem>& out)
{
    // A key frame with no usable time stamp breaks the chain, so the next key frame is not
    // compared with an older time stamp.
    if (!has(key, "timestamp", Kind::NotNegative)) {
        previous.reset();
        return;
    }
    const float t = static_cast<float>(key["timestamp"].get<double>());
    // With previous starting at kBeforeZero, a first time stamp of 0 passes. A time stamp of 0.5
    // after 0.5 is reported, because equal times fail the strict order.
    if (previous && t <= *previous)
        add(out, Severity::Error, member(path, "timestamp"),
            text(t) + " is not after the previous key frame's time stamp " + text(*previous) +
                "; time stamps must increase strictly");
    previous = t;
}

// count numbers at path (a value already known to be an array), each
// within [low, high].
bool checkNumbers(const Json& array, const std::string& path, std::size_t count, const char* what, double low,
                  double high, Severity severity, std::vector<Problem>& out)
{
    bool ok = true;
    // A wrong length is reported, but every value present is still checked, so a position of [1,
    // "a"] gives two problems.
    if (array.size() != count) {
        add(out, severity, path,
            "must hold " + text(count) + " numbers " + what + ", found " + text(array.size()) +
                (array.size() == 1 ? " value" : " values"));
        ok = false;
    }
    for (std::size_t i = 0; i < array.size(); ++i) {
        const Json& value = array[i];
        if (!value.is_number()) {
            add(out, severity, element(path, i), "must be a number, found " + found(value));
            ok = false;
        } else if (value.get<double>() < low || value.get<double>() > high) {
            char range[64];
            // With the infinite bounds used for position and scale, no JSON number is out of
            // range. Only orientation's -1..1 range produces this message, for example "must be
            // within -1..1, found 1.5".
            std::snprintf(range, sizeof range, "must be within %g..%g, found ", low, high);
            add(out, severity, element(path, i), range + value.dump());
            ok = false;
        }
    }
    return ok;
}

} // namespace

std::size_t PatternChecker::Report::count(Severity severity) const
{
    // Counts the problems of the given severity, so a caller can tell errors from warnings.
    return static_cast<std::size_t>(std::count_if(problems.begin(), problems.end(),
                                                  [severity](const Problem& p) { return p.severity == severity; }));
}

// The actuator count is used only to compare against the length of a weights array.
PatternChecker::PatternChecker(std::size_t actuatorCount) : m_actuatorCount(actuatorCount) {}

PatternChecker::Report PatternChecker::check(std::string_view text) const
{
    // Everything from the first NUL onward is ignored. With no NUL, find returns npos and the
    // whole text is kept.
    text = text.substr(0, text.find('\0'));
    Report report;
    // With exceptions off, a malformed document comes back discarded instead of throwing.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        // A syntax error ends the check, so no problems are listed for a document that does not
        // parse. When JsonSyntaxError::find cannot locate the fault, a generic reason is still
        // set, so a failed parse never reads as a document with no problems.
        report.syntaxError = JsonSyntaxError::find(text);
        if (!report.syntaxError) {
            JsonSyntaxError unknown;
            unknown.reason = "not a JSON document";
            report.syntaxError = unknown;
        }
        return report;
    }
    checkDocument(document, report.problems);
    return report;
}

void PatternChecker::checkDocument(const Json& document, std::vector<Problem>& out) const
{
    if (!document.is_object()) {
        add(out, Severity::Error, "", "the document must be a JSON object, found " + found(document));
        return;
    }
    // "$schema" names the schema an editor checks the document against.
    checkUnknownKeys(document, "", {"duration", "tracks", "patternBoost", "$schema"}, out);
    // patternBoost is optional; it is reported only when present and not a number.
    const auto boost = document.find("patternBoost");
    if (boost != document.end() && !boost->is_number())
        add(out, Severity::Error, "patternBoost", mismatch(*boost, Kind::Number));
    checkKeys(document, "", {{"duration", Kind::NotNegative}, {"tracks", Kind::Array}}, Severity::Error, out);
    // With no usable tracks array there is nothing further to walk; the missing or wrong value was
    // already reported by checkKeys.
    if (!has(document, "tracks", Kind::Array))
        return;
    const Json& tracks = document["tracks"];
    // An empty array is reported once, and the loop below then has nothing to check.
    if (tracks.empty())
        add(out, Severity::Error, "tracks", "empty: a pattern needs at least one track");
    for (std::size_t i = 0; i < tracks.size(); ++i)
        checkTrack(tracks[i], element("tracks", i), out);
}

void PatternChecker::checkTrack(const Json& track, const std::string& path, std::vector<Problem>& out) const
{
    // A track that is not an object is reported and skipped, so its samples are not walked.
    if (!isObject(track, path, Severity::Error, out))
        return;
    checkUnknownKeys(track, path, names(kTrackKeys), out);
    checkKeys(track, path, kTrackKeys, Severity::Error, out);
    if (!has(track, "samples", Kind::Array))
        return;
    const Json& samples = track["samples"];
    const std::string samplesPath = member(path, "samples");
    if (samples.empty())
        add(out, Severity::Error, samplesPath, "empty: a track needs at least one sample");
    // Starts just below 0, so a first sample at time 0 passes the overlap check.
    std::optional<float> previousEnd = kBeforeZero;
    for (std::size_t i = 0; i < samples.size(); ++i)
        checkSample(samples[i], element(samplesPath, i), previousEnd, out);
}

void PatternChecker::checkSample(const Json& sample, const std::string& path, std::optional<float>& previousEnd,
                                 std::vector<Problem>& out) const
{
    // A sample that is not an object breaks the chain, so the next sample is not compared with an
    // earlier window.
    if (!isObject(sample, path, Severity::Error, out)) {
        previousEnd.reset();
        return;
    }
    checkUnknownKeys(sample, path, names(kSampleKeys), out);
    checkKeys(sample, path, kSampleKeys, Severity::Error, out);

    if (has(sample, "timestamp", Kind::NotNegative)) {
        const float t = static_cast<float>(sample["timestamp"].get<double>());
        // Each sample's window is its timestamp plus its maxDuration, and the next sample may
        // start exactly where that window ends. After a sample at 0 with maxDuration 1.5, a sample
        // at 1.5 passes and one at 1.2 is reported.
        if (previousEnd && t < *previousEnd)
            add(out, Severity::Error, member(path, "timestamp"),
                "starts at " + text(t) + ", before the previous sample's window ends at " + text(*previousEnd) +
                    " (its timestamp + maxDuration)");
        if (has(sample, "maxDuration", Kind::NotNegative))
            previousEnd = t + static_cast<float>(sample["maxDuration"].get<double>());
        else
            previousEnd.reset();
    } else {
        previousEnd.reset();
    }

    // Each key frame array is checked on its own. The count across both arrays is checked only
    // when both are arrays.
    const bool spatial = has(sample, "spatKeyframes", Kind::Array);
    const bool volume = has(sample, "volumeKeyframes", Kind::Array);
    if (spatial)
        checkSpatialKeys(sample["spatKeyframes"], member(path, "spatKeyframes"), out);
    if (volume)
        checkVolumeKeys(sample["volumeKeyframes"], member(path, "volumeKeyframes"), out);
    if (spatial && volume)
        checkTimestampCount(sample["spatKeyframes"], sample["volumeKeyframes"], path, out);
}

void PatternChecker::checkSpatialKeys(const Json& keys, const std::string& path, std::vector<Problem>& out) const
{
    // An empty array and one longer than kMaxKeyframes are separate errors, both reported before
    // the key frames are walked.
    if (keys.empty())
        add(out, Severity::Error, path, "empty: a sample needs at least one spatial key frame");
    if (keys.size() > kMaxKeyframes)
        add(out, Severity::Error, path,
            text(keys.size()) + " key frames, at most " + text(kMaxKeyframes) + " are allowed");

    // The engine takes a key frame's kind from its weights when they are an
    // array, from its vicinities otherwise; a sample uses one kind.
    std::optional<std::size_t> firstWeights;
    std::optional<std::size_t> firstVicinities;
    std::optional<float> previous = kBeforeZero;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        const std::string keyPath = element(path, i);
        if (!isObject(key, keyPath, Severity::Error, out)) {
            previous.reset();
            continue;
        }
        checkUnknownKeys(key, keyPath, {"timestamp", "weights", "vicinities"}, out);
        checkKeys(key, keyPath, {{"timestamp", Kind::NotNegative}}, Severity::Error, out);
        checkTimestampOrder(key, keyPath, previous, out);

        const auto weights = key.find("weights");
        const auto vicinities = key.find("vicinities");
        const bool hasWeights = weights != key.end();
        const bool hasVicinities = vicinities != key.end();
        // A weights array decides the kind even when vicinities are also present, and checkWeights
        // deals with that case. Weights that are not an array fall through to the vicinities.
        if (hasWeights && weights->is_array()) {
            if (!firstWeights)
                firstWeights = i;
            checkWeights(key, keyPath, out);
        } else if (hasVicinities && vicinities->is_array()) {
            if (!firstVicinities)
                firstVicinities = i;
            if (hasWeights)
                add(out, Severity::Warning, keyPath,
                    "has both 'weights' and 'vicinities': the weights, not an array, are ignored");
            checkVicinities(*vicinities, member(keyPath, "vicinities"), Severity::Error, out);
        } else {
            if (hasWeights)
                add(out, Severity::Error, member(keyPath, "weights"),
                    "must be an array of numbers >= 0, found " + found(*weights));
            if (hasVicinities)
                add(out, Severity::Error, member(keyPath, "vicinities"), "must be an array, found " +
                                                                              found(*vicinities));
            if (!hasWeights && !hasVicinities)
                add(out, Severity::Error, keyPath, "needs 'weights' or 'vicinities'");
        }
    }
    // Only the first key frame of each kind is kept, so a mix is reported once per sample. Weights
    // at [0] and vicinities at [2] give "key frame [0] has 'weights' but [2] has 'vicinities'".
    if (firstWeights && firstVicinities) {
        const bool weightsFirst = *firstWeights < *firstVicinities;
        const std::string first = weightsFirst ? "weights" : "vicinities";
        const std::string second = weightsFirst ? "vicinities" : "weights";
        add(out, Severity::Error, path,
            "key frame [" + text(std::min(*firstWeights, *firstVicinities)) + "] has '" + first + "' but [" +
                text(std::max(*firstWeights, *firstVicinities)) + "] has '" + second +
                "': all key frames of a sample must use the same kind");
    }
}

void PatternChecker::checkWeights(const Json& key, const std::string& path, std::vector<Problem>& out) const
{
    const Json& weights = key["weights"];
    const std::string weightsPath = member(path, "weights");
    // Each weight must be a number >= 0, so -0.2 reads "must be >= 0, found -0.2".
    for (std::size_t i = 0; i < weights.size(); ++i)
        if (!matches(weights[i], Kind::NotNegative))
            add(out, Severity::Error, element(weightsPath, i), mismatch(weights[i], Kind::NotNegative));

    // Vicinities beside weights are what plays: the engine checks them too.
    const auto vicinities = key.find("vicinities");
    if (vicinities != key.end()) {
        // Vicinity problems go to a local list first. The warning about ignored weights is added
        // only when the vicinities pass, and it lands before their own warnings.
        std::vector<Problem> problems;
        const bool valid = vicinities->is_array()
                               ? checkVicinities(*vicinities, member(path, "vicinities"), Severity::Error, problems)
                               : false;
        if (!vicinities->is_array())
            add(problems, Severity::Error, member(path, "vicinities"), "must be an array, found " + found(*vicinities));
        if (valid)
            add(out, Severity::Warning, path,
                "has both 'weights' and 'vicinities': the vicinities place it, the weights are ignored");
        out.insert(out.end(), problems.begin(), problems.end());
        // With vicinities present, the actuator count is not compared, since the weights do not
        // play.
        return;
    }
    // With 4 actuators, 3 weights read "actuators 3 and above stay still", and 6 weights read "the
    // last 2 are ignored".
    if (weights.size() != m_actuatorCount) {
        const std::string counts = text(weights.size()) + " values for " + text(m_actuatorCount) + " actuators: ";
        add(out, Severity::Warning, weightsPath,
            weights.size() < m_actuatorCount
                ? counts + "actuators " + text(weights.size()) + " and above stay still"
                : counts + "the last " + text(weights.size() - m_actuatorCount) + " are ignored");
    }
}

bool PatternChecker::checkVicinities(const Json& vicinities, const std::string& path, Severity severity,
                                     std::vector<Problem>& out) const
{
    bool ok = true;
    // ok turns false only when an error is reported here. Warnings such as a zero scale or a
    // non-unit orientation leave it true.
    if (vicinities.empty()) {
        add(out, severity, path, "empty: a key frame needs at least one vicinity");
        ok = false;
    }
    for (std::size_t i = 0; i < vicinities.size(); ++i) {
        const Json& vicinity = vicinities[i];
        const std::string vicinityPath = element(path, i);
        if (!isObject(vicinity, vicinityPath, severity, out)) {
            ok = false;
            continue;
        }
        checkUnknownKeys(vicinity, vicinityPath, names(kVicinityKeys), out);
        // Taken after the unknown-key warnings, so only checkKeys' own reports can turn ok false.
        const std::size_t before = out.size();
        checkKeys(vicinity, vicinityPath, kVicinityKeys, severity, out);
        ok = ok && out.size() == before;
        constexpr double kAny = std::numeric_limits<double>::infinity();
        if (has(vicinity, "position", Kind::Array))
            ok = checkNumbers(vicinity["position"], member(vicinityPath, "position"), 3, "[x, y, z]", -kAny, kAny,
                              severity, out) && ok;
        if (has(vicinity, "scale", Kind::Array)) {
            const Json& scale = vicinity["scale"];
            const std::string scalePath = member(vicinityPath, "scale");
            if (checkNumbers(scale, scalePath, 3, "[x, y, z]", -kAny, kAny, severity, out)) {
                // Each zero axis gets its own warning, so a scale of [1, 0, 0] gives two.
                for (std::size_t axis = 0; axis < 3; ++axis)
                    if (scale[axis].get<double>() == 0.0)
                        add(out, Severity::Warning, element(scalePath, axis),
                            "is 0: the ellipsoid has no volume");
            } else {
                ok = false;
            }
        }
        if (has(vicinity, "orientation", Kind::Array)) {
            const Json& orientation = vicinity["orientation"];
            const std::string orientationPath = member(vicinityPath, "orientation");
            // The orientation must hold four numbers, each within -1..1, before its length is
            // worked out.
            if (checkNumbers(orientation, orientationPath, 4, "[w, x, y, z]", -1.0, 1.0, severity, out)) {
                double squares = 0.0;
                for (const auto& value : orientation)
                    squares += value.get<double>() * value.get<double>();
                const double length = std::sqrt(squares);
                // A length within 0.01 of 1 passes. [0.5, 0.5, 0.5, 0.4] has a length of about
                // 0.954 and is reported.
                if (std::abs(length - 1.0) > 0.01) {
                    char message[128];
                    std::snprintf(message, sizeof message,
                                  "is not a unit quaternion (length %.3g), which distorts the region; "
                                  "[1, 0, 0, 0] is no rotation",
                                  length);
                    add(out, Severity::Warning, orientationPath, message);
                }
            } else {
                ok = false;
            }
        }
    }
    return ok;
}

void PatternChecker::checkVolumeKeys(const Json& keys, const std::string& path, std::vector<Problem>& out) const
{
    // Unlike the spatial key frames, an empty volume array is allowed.
    if (keys.size() > kMaxKeyframes)
        add(out, Severity::Error, path,
            text(keys.size()) + " key frames, at most " + text(kMaxKeyframes) + " are allowed");
    std::optional<float> previous = kBeforeZero;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        const std::string keyPath = element(path, i);
        if (!isObject(key, keyPath, Severity::Error, out)) {
            previous.reset();
            continue;
        }
        checkUnknownKeys(key, keyPath, names(kVolumeKeyKeys), out);
        checkKeys(key, keyPath, kVolumeKeyKeys, Severity::Error, out);
        checkTimestampOrder(key, keyPath, previous, out);
    }
}

void PatternChecker::checkTimestampCount(const Json& spatial, const Json& volume, const std::string& path,
                                         std::vector<Problem>& out) const
{
    // The engine's own count, so that the two never disagree.
    const auto count = static_cast<std::size_t>(qnc::Pattern::distinct_timestamps(spatial, volume));
    if (count > kMaxKeyframes)
        add(out, Severity::Error, path,
            "key frames at " + text(count) + " different time stamps (spatial and volume together), at most " +
                text(kMaxKeyframes) + " are allowed");
}
