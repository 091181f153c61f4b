/*
 * Validates a pattern document and, once it is valid, derives its boost, its peak number of
 * overlapping samples and its track model. The constructor parses without exceptions. check then
 * walks the top level, the tracks, the samples and their key frames, each step clearing m_valid at
 * its first failure; the boost, the overlap count and the TrackList are built only while m_valid
 * still holds. The KeyType tables list each required field with the type it must have.
 */
#include "quenra-core/src/pattern.h"

#include <cstring>
#include <exception>
#include <limits>

#include "quenra-core/src/log.h"
#include "quenra-core/src/track_list.h"

namespace qnc {

using Json = nlohmann::json;
using value_t = Json::value_t;

namespace {

// The smallest normal float, negated: a start that any timestamp of 0 passes.
constexpr float kBeforeZero = -std::numeric_limits<float>::min();

// A required field that takes any JSON number, integer or float, and must not be negative.
KeyType number(const char* key)
{
    return {key, value_t::number_float, true};
}

// A field whose JSON type must match exactly: an unsigned-integer field refuses 2.0 and -1 alike.
KeyType of(const char* key, value_t type)
{
    return {key, type, false};
}

// Only the fields listed are checked; any other key in an object is ignored, and "weights" and
// "vicinities" are probed separately.
const std::vector<KeyType> kTopKeys = {number("duration"), of("tracks", value_t::array)};
const std::vector<KeyType> kTrackKeys = {number("volume"), of("samples", value_t::array)};
const std::vector<KeyType> kSampleKeys = {
    number("maxDuration"),
    number("postDelay"),
    number("preDelay"),
    of("repeatCount", value_t::number_unsigned),
    of("repeatSpat", value_t::boolean),
    of("signalIndex", value_t::number_unsigned),
    of("spatKeyframes", value_t::array),
    number("speed"),
    number("startCrop"),
    number("stopCrop"),
    number("timestamp"),
    of("volumeKeyframes", value_t::array),
};
const std::vector<KeyType> kTimestampKey = {number("timestamp")};
const std::vector<KeyType> kVolumeKeyKeys = {number("timestamp"), number("volume")};
const std::vector<KeyType> kVicinityKeys = {
    of("position", value_t::array),
    of("orientation", value_t::array),
    of("scale", value_t::array),
    number("amplitude"),
};

// An array of exactly count numbers, each within [low, high].
bool numbers(const Json& array, std::size_t count, double low = -std::numeric_limits<double>::infinity(),
             double high = std::numeric_limits<double>::infinity())
{
    // Counts are compared first, so an array of the wrong length fails before any element is read.
    if (array.size() != count)
        return false;
    for (const auto& value : array) {
        if (!value.is_number())
            return false;
        const double v = value.get<double>();
        if (v < low || v > high)
            return false;
    }
    return true;
}

// Narrowed to float, so in the ordering checks two timestamps that differ only beyond float
// precision compare equal.
float single(const Json& value)
{
    return static_cast<float>(value.get<double>());
}

// The timestamps of the key frames that have a numeric one, in array order.
std::vector<const Json*> timestamps(const Json& keys)
{
    // A non-array gives an empty list, and non-object items are skipped, so nothing here can
    // throw.
    std::vector<const Json*> found;
    if (!keys.is_array())
        return found;
    for (const auto& key : keys) {
        if (!key.is_object())
            continue;
        auto it = key.find("timestamp");
        if (it != key.end() && it->is_number())
            found.push_back(&*it);
    }
    return found;
}

// Ascending k-way merge of per-track lists, the first track winning a tie.
std::vector<double> merge(const std::vector<std::vector<double>>& lists)
{
    // Each pass takes the smallest head among the lists; strict < keeps the lowest-index track on
    // ties. Each list must already be ascending. E.g. {1, 4} and {1, 2} give 1, 1, 2, 4, with
    // track 0's 1 first.
    std::vector<double> merged;
    std::vector<std::size_t> next(lists.size(), 0);
    for (;;) {
        int best = -1;
        for (std::size_t t = 0; t < lists.size(); ++t)
            if (next[t] < lists[t].size() && (best < 0 || lists[t][next[t]] < lists[best][next[best]]))
                best = static_cast<int>(t);
        if (best < 0)
            return merged;
        merged.push_back(lists[best][next[best]++]);
    }
}

} // namespace

std::string KeyType::type_name() const
{
    switch (type) {
    case value_t::null: return "null";
    case value_t::object: return "object";
    case value_t::array: return "array";
    case value_t::string: return "string";
    case value_t::boolean: return "boolean";
    case value_t::number_integer: return "integer";
    case value_t::number_unsigned: return "unsigned integer";
    // Names the field in error messages: "positive float" for number() fields, else "float".
    case value_t::number_float: return not_negative ? "positive float" : "float";
    case value_t::binary: return "binary";
    case value_t::discarded: return "discarded";
    }
    return "unknown type";
}

Pattern::Pattern(const char* text)
{
    // A null text is parsed as the empty string, which is not valid JSON, so it takes the error
    // branch below.
    m_json = Json::parse(text ? text : "", nullptr, /*allow_exceptions=*/false);
    if (m_json.is_discarded()) {
        QNC_LOG(log::kError, "Invalid json format: %s", text ? text : "");
        // Reset to null, so a refused document keeps none of its content.
        m_json = json();
        return;
    }
    // Set before check, so that every check only ever clears it.
    m_valid = true;
    check();
    if (m_valid) {
        // Always numeric here, since check writes 0 when the field is absent; it is kept as a
        // fraction, so 50 becomes 0.5.
        m_boost = m_json["patternBoost"].get<double>() / 100.0;
        m_max_simultaneous_effects = compute_max_simultaneous_effects(m_json["tracks"]);
        build_model();
    }
}

void Pattern::build_model()
{
    // The validation leaves the builders nothing to throw on; should one
    // still throw, the pattern is refused rather than the exception escaping.
    try {
        m_model = std::make_shared<const TrackList>(m_json["tracks"]);
    } catch (const std::exception& error) {
        QNC_LOG(log::kError, "Invalid pattern: %s", error.what());
        // m_model is left as it was, because the throw comes before the assignment.
        m_valid = false;
    }
}

bool Pattern::check_fields_types(const Json& object, const std::vector<KeyType>& keys, bool quiet)
{
    // Stops at the first missing or mistyped key in table order, so at most one message is logged;
    // quiet silences it for the optional probes.
    for (const auto& key : keys) {
        // A non-object is treated as missing every key, so the first key of the table is the one
        // reported.
        const auto it = object.is_object() ? object.find(key.key) : object.end();
        if (!object.is_object() || it == object.end()) {
            if (!quiet)
                QNC_LOG(log::kError, "Missing field: '%s' is required.", key.key.c_str());
            return false;
        }
        // Numeric keys take integers and floats alike, and not_negative then needs >= 0: 0 passes
        // and -0.5 fails. Every other key needs the exact JSON type.
        const bool matches = key.type == value_t::number_float
                                 ? it->is_number() && (!key.not_negative || it->get<double>() >= 0.0)
                                 : it->type() == key.type;
        if (!matches) {
            if (!quiet)
                QNC_LOG(log::kError, "Invalid field type: '%s' is expected to be of type '%s'.", key.key.c_str(),
                        key.type_name().c_str());
            return false;
        }
    }
    return true;
}

void Pattern::check()
{
    // patternBoost is optional: when absent, 0 is written into the document; when present, it must
    // be a number of any sign. A non-object skips this step and fails on the top keys.
    if (m_json.is_object()) {
        auto boost = m_json.find("patternBoost");
        if (boost == m_json.end()) {
            m_json["patternBoost"] = 0;
        } else if (!boost->is_number()) {
            QNC_LOG(log::kError, "Invalid field type: '%s' is expected to be of type '%s'.", "patternBoost", "float");
            m_valid = false;
            return;
        }
    }
    if (!check_fields_types(m_json, kTopKeys, false)) {
        m_valid = false;
        return;
    }
    check_tracks(m_json["tracks"]);
}

void Pattern::check_tracks(const Json& tracks)
{
    // An empty tracks array is refused without a message.
    if (tracks.empty()) {
        m_valid = false;
        return;
    }
    // The loop goes on after check_samples clears m_valid, so later tracks may still log, but
    // m_valid is never set again.
    for (const auto& track : tracks) {
        if (!check_fields_types(track, kTrackKeys, false)) {
            m_valid = false;
            return;
        }
        check_samples(track["samples"]);
    }
}

void Pattern::check_samples(const Json& samples)
{
    if (samples.empty()) {
        m_valid = false;
        return;
    }
    // Starting just below 0 lets a first sample start at 0 while any negative start fails.
    float previous_end = kBeforeZero;
    for (const auto& sample : samples) {
        if (!check_fields_types(sample, kSampleKeys, false)) {
            m_valid = false;
            return;
        }
        const float t = single(sample["timestamp"]);
        // Samples may touch: after a sample at 0 with maxDuration 2, a start of 2 passes and a
        // start of 1.9 fails.
        if (t < previous_end) {
            QNC_LOG(log::kError,
                    "Invalid sample timestamp: the start '%f' of the sample is expected to be higher than the end "
                    "'%f' of the previous sample.",
                    t, previous_end);
            m_valid = false;
            return;
        }
        previous_end = t + single(sample["maxDuration"]);
        // As with tracks, a failed key-frame check does not stop the loop; only m_valid records
        // it.
        check_spat_keys(sample["spatKeyframes"]);
        check_vol_keys(sample["volumeKeyframes"]);
        check_max_number_timestamps(sample["spatKeyframes"], sample["volumeKeyframes"]);
    }
}

void Pattern::check_spat_keys(const Json& keys)
{
    // spatKeyframes must hold at least one frame, while volumeKeyframes may be empty.
    if (keys.empty()) {
        QNC_LOG(log::kError, "Invalid field array: '%s' is empty.", "spatKeyframes");
        m_valid = false;
        return;
    }
    if (keys.size() > kMaxKeyframes) {
        QNC_LOG(log::kError, "Invalid field array: '%s' has '%d' items, maximum is '%d'.", "spatKeyframes",
                static_cast<int>(keys.size()), kMaxKeyframes);
        m_valid = false;
        return;
    }
    // With <= below, the first frame may sit at 0 and each later one must be strictly later: 0,
    // 0.5, 0.5 fails at the third.
    float previous = kBeforeZero;
    bool has_weights = false;
    bool has_vicinities = false;
    for (const auto& key : keys) {
        if (!check_fields_types(key, kTimestampKey, false)) {
            m_valid = false;
            return;
        }
        const float t = single(key["timestamp"]);
        if (t <= previous) {
            QNC_LOG(log::kError,
                    "Invalid spatialization key's timestamp in '%s': the timestamp '%f' should be strictly higher "
                    "than the previous one '%f'",
                    "spatKeyframes", t, previous);
            m_valid = false;
            return;
        }
        // Probed quietly: a frame may carry either field, so missing weights is not yet an error.
        if (check_fields_types(key, {of("weights", value_t::array)}, true)) {
            for (const auto& weight : key["weights"]) {
                // A negative or non-numeric weight clears m_valid without a message.
                if (!weight.is_number() || weight.get<double>() < 0.0) {
                    m_valid = false;
                    return;
                }
            }
            has_weights = true;
            // A key frame that carries vicinities too is placed by them when
            // it plays: they must be valid as well, or the play would fail on them.
            if (key.contains("vicinities")) {
                if (!check_fields_types(key, {of("vicinities", value_t::array)}, false)) {
                    m_valid = false;
                    return;
                }
                check_vicinities(key["vicinities"]);
                if (!m_valid)
                    return;
            }
        } else if (check_fields_types(key, {of("vicinities", value_t::array)}, true)) {
            // A failure here clears m_valid but does not end the loop, so later frames are still
            // checked.
            check_vicinities(key["vicinities"]);
            has_vicinities = true;
        } else {
            QNC_LOG(log::kError, "Invalid field array: '%s' has an invalid item without any '%s' or '%s' field.",
                    "spatKeyframes", "weights", "vicinities");
            m_valid = false;
            return;
        }
        previous = t;
    }
    // Judged over the whole array; a frame with both fields counts as a weights frame, so it
    // cannot sit beside vicinity-only frames either.
    if (has_weights && has_vicinities) {
        QNC_LOG(log::kError, "Invalid field array: '%s' should not mix items with '%s' and '%s' fields.",
                "spatKeyframes", "weights", "vicinities");
        m_valid = false;
    }
}

void Pattern::check_vicinities(const Json& vicinities)
{
    // An empty vicinities array is refused, even inside a weights frame.
    if (vicinities.empty()) {
        QNC_LOG(log::kError, "Invalid field array: '%s' is empty.", "vicinities");
        m_valid = false;
        return;
    }
    for (const auto& vicinity : vicinities) {
        // The type checks run first, so each array is known to be there. Position and scale take
        // any three numbers, orientation four within [-1, 1].
        if (!check_fields_types(vicinity, kVicinityKeys, false) || !numbers(vicinity["position"], 3) ||
            !numbers(vicinity["orientation"], 4, -1.0, 1.0) || !numbers(vicinity["scale"], 3)) {
            m_valid = false;
            return;
        }
    }
}

void Pattern::check_vol_keys(const Json& keys)
{
    // Only the size is limited here; an empty list passes.
    if (keys.size() > kMaxKeyframes) {
        QNC_LOG(log::kError, "Invalid field array: '%s' has '%d' items, maximum is '%d'.", "volumeKeyframes",
                static_cast<int>(keys.size()), kMaxKeyframes);
        m_valid = false;
        return;
    }
    float previous = kBeforeZero;
    for (const auto& key : keys) {
        if (!check_fields_types(key, kVolumeKeyKeys, false)) {
            m_valid = false;
            return;
        }
        const float t = single(key["timestamp"]);
        if (t <= previous) {
            QNC_LOG(log::kError,
                    "Invalid volume key's timestamp in '%s': the timestamp '%f' should be strictly higher than the "
                    "previous one '%f'",
                    "volumeKeyframes", t, previous);
            m_valid = false;
            return;
        }
        previous = t;
    }
}

int Pattern::distinct_timestamps(const Json& spatial, const Json& volume)
{
    // Key frames without a numeric timestamp are refused by their own checks;
    // they are left out of the count.
    const auto a = timestamps(spatial);
    const auto b = timestamps(volume);
    // A two-pointer count of the union of two ascending lists, where a value found in both counts
    // once: spatial 0, 1, 2 and volume 1, 3 give 0, 1, 2, 3, so 4.
    std::size_t i = 0, j = 0;
    int count = 0;
    while (i < a.size() || j < b.size()) {
        ++count;
        if (j == b.size() || (i < a.size() && *a[i] < *b[j]))
            ++i;
        else if (i == a.size() || *b[j] < *a[i])
            ++j;
        else {
            ++i;
            ++j;
        }
    }
    return count;
}

void Pattern::check_max_number_timestamps(const Json& spatial, const Json& volume)
{
    // Both lists share the one limit, so two lists each within it may still exceed it together.
    const int count = distinct_timestamps(spatial, volume);
    if (count > kMaxKeyframes) {
        QNC_LOG(log::kError, "Invalid sample: the total number of timestamps '%d' exceed the limit '%d' per sample.",
                count, kMaxKeyframes);
        m_valid = false;
    }
}

// A sweep over all tracks' starts and ends: each start raises the open count and records the peak,
// and each end not after the next start lowers the count first. E.g. track A with [0, 2] and [2,
// 3] and track B with [1, 5] give starts 0, 1, 2 and ends 2, 3, 5, so the peak is 2.
int Pattern::compute_max_simultaneous_effects(const Json& tracks)
{
    std::vector<std::vector<double>> starts, ends;
    for (const auto& track : tracks) {
        std::vector<double> trackStarts, trackEnds;
        bool ending = true;
        for (const auto& sample : track["samples"]) {
            const double timestamp = sample["timestamp"].get<double>();
            const double maxDuration = sample["maxDuration"].get<double>();
            trackStarts.push_back(timestamp);
            // The first sample without a finite window ends the track's contribution.
            if (ending && maxDuration > 0.0 && timestamp + maxDuration > 0.0)
                trackEnds.push_back(timestamp + maxDuration);
            else
                ending = false;
        }
        starts.push_back(std::move(trackStarts));
        ends.push_back(std::move(trackEnds));
    }
    const auto startList = merge(starts);
    const auto endList = merge(ends);

    int count = 0, max = 0;
    std::size_t s = 0, e = 0;
    while (s < startList.size()) {
        // The strict > takes an end equal to the next start first, so touching samples do not
        // overlap; ends left over after the last start are never read.
        if (e == endList.size() || endList[e] > startList[s]) {
            ++s;
            max = std::max(max, ++count);
        } else {
            ++e;
            --count;
        }
    }
    return max;
}

} // namespace qnc
