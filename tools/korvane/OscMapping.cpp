/*
 * Builds the bindings that OscBridge acts on, either the built-in set or one parsed from a JSON
 * mapping document. Parsing first looks for a JSON syntax error and reports only that; otherwise a
 * Reader checks the top level and then each binding's address, argument and exactly one of "level"
 * or "trigger", collecting every problem with its path instead of stopping at the first. Triggers
 * read their pattern file while parsing, so playing one later touches no disk. A mapping is
 * returned even when problems were found, partly filled, and callers judge it by whether problems
 * is empty.
 */
#include "tools/korvane/OscMapping.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "core/JsonSyntaxError.h"
#include "tools/korvane/PatternLookup.h"
#include "tools/korvane/TextFile.h"

namespace {

using Json = nlohmann::json;

constexpr int kActuators = 20;
constexpr int kSignals = 204;
constexpr double kMaxRadius = 0.5;   // metres: the whole vest fits in it
constexpr double kMaxGain = 2.5;     // 250 percent, the SDK's highest volume
constexpr double kMaxRelease = 10.0; // seconds

// The checks of one document: each problem is written with its path.
class Reader {
public:
    // problems is held by reference and must outlive the Reader; every check appends to it.
    Reader(std::string folder, std::vector<std::string>& problems) : m_folder(std::move(folder)), m_problems(problems) {}

    void problem(const std::string& path, const std::string& text) { m_problems.push_back(path + ": " + text); }

    // Keys outside allowed are problems: a typo must not pass unnoticed.
    void onlyKeys(const Json& object, const std::string& path, const std::set<std::string>& allowed)
    {
        for (const auto& [key, value] : object.items()) {
            (void)value;
            if (!allowed.count(key))
                problem(path.empty() ? key : path + "." + key, "unknown key");
        }
    }

    // An absent key gives nullopt with no problem, so the field keeps its default; the negated
    // range test also rejects NaN. With lowOpen the low end is excluded: a radius of 0 is reported
    // as "0 is out of more than 0 to 0.5".
    std::optional<double> number(const Json& object, const std::string& key, const std::string& path, double low,
                                 double high, bool lowOpen = false)
    {
        if (!object.contains(key))
            return std::nullopt;
        const Json& value = object[key];
        const std::string where = path + "." + key;
        if (!value.is_number()) {
            problem(where, "must be a number");
            return std::nullopt;
        }
        const double v = value.get<double>();
        if (!(lowOpen ? v > low : v >= low) || !(v <= high)) {
            char text[96];
            std::snprintf(text, sizeof text, "%g is out of %s%g to %g", v, lowOpen ? "more than " : "", low, high);
            problem(where, text);
            return std::nullopt;
        }
        return v;
    }

    // A value such as 2.0 is not an integer here and is reported; the number is read as long long
    // so that a huge value is range-checked rather than overflowing int.
    std::optional<int> whole(const Json& object, const std::string& key, const std::string& path, int low, int high)
    {
        if (!object.contains(key))
            return std::nullopt;
        const Json& value = object[key];
        if (!value.is_number_integer()) {
            problem(path + "." + key, "must be a whole number");
            return std::nullopt;
        }
        const auto v = value.get<long long>();
        if (v < low || v > high) {
            problem(path + "." + key, std::to_string(v) + " is out of " + std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        return static_cast<int>(v);
    }

    void level(const Json& object, const std::string& path, OscMapping::Level& out)
    {
        if (!object.is_object()) {
            problem(path, "must be an object");
            return;
        }
        // Both "actuators" and "point", or neither, is a problem, but whichever are present are
        // still checked so all their problems are reported together.
        onlyKeys(object, path, {"actuators", "point", "radius", "signal", "gain", "release"});
        const bool hasActuators = object.contains("actuators");
        const bool hasPoint = object.contains("point");
        if (hasActuators == hasPoint)
            problem(path, "needs exactly one of \"actuators\" or \"point\"");
        if (hasActuators)
            actuators(object["actuators"], path + ".actuators", out.actuators);
        if (hasPoint)
            point(object["point"], path + ".point", out.point);
        // A radius without a point is reported yet still range-checked and stored.
        if (object.contains("radius") && !hasPoint)
            problem(path + ".radius", "only with \"point\"");
        if (auto v = number(object, "radius", path, 0.0, kMaxRadius, true))
            out.radius = *v;
        if (auto v = whole(object, "signal", path, 0, kSignals - 1))
            out.signal = *v;
        if (auto v = number(object, "gain", path, 0.0, kMaxGain))
            out.gain = *v;
        if (auto v = number(object, "release", path, 0.0, kMaxRelease))
            out.release = *v;
    }

    void actuators(const Json& value, const std::string& path, std::vector<int>& out)
    {
        // An array that is empty or longer than the 20 actuators is rejected whole, with no
        // entries read.
        if (!value.is_array() || value.empty() || value.size() > kActuators) {
            problem(path, "must be an array of 1 to 20 actuator numbers");
            return;
        }
        std::set<int> seen;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string where = path + "[" + std::to_string(i) + "]";
            // A bad entry is reported and skipped; a duplicate is reported but still appended,
            // since the list is only used when no problems were found.
            if (!value[i].is_number_integer() || value[i].get<long long>() < 0 || value[i].get<long long>() >= kActuators) {
                problem(where, "must be an actuator number, 0 to 19");
                continue;
            }
            const int actuator = value[i].get<int>();
            if (!seen.insert(actuator).second)
                problem(where, "actuator " + std::to_string(actuator) + " is listed twice");
            out.push_back(actuator);
        }
    }

    void point(const Json& value, const std::string& path, std::array<double, 3>& out)
    {
        if (!value.is_array() || value.size() != 3) {
            problem(path, "must be 3 numbers: x, y, z in metres");
            return;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            // Each coordinate is checked on its own: a bad one leaves that coordinate at its
            // default while the others are stored.
            if (!value[i].is_number() || std::abs(value[i].get<double>()) > 1.0)
                problem(path + "[" + std::to_string(i) + "]", "must be a number from -1 to 1 (metres)");
            else
                out[i] = value[i].get<double>();
        }
    }

    void trigger(const Json& object, const std::string& path, OscMapping::Trigger& out)
    {
        if (!object.is_object()) {
            problem(path, "must be an object");
            return;
        }
        onlyKeys(object, path,
                 {"pattern", "threshold", "volume", "speed", "repeat", "heading", "height", "tilt", "boost"});
        // Properties start from the SDK's defaults, so only the keys present override them.
        kvn_defaultEffectProperties(&out.properties);
        if (!object.contains("pattern") || !object["pattern"].is_string() || object["pattern"].get<std::string>().empty()) {
            problem(path + ".pattern", "missing (required: a pattern file or the name of an installed example)");
        } else {
            // Read now, once: a trigger plays without touching the disk.
            out.pattern = resolve(object["pattern"].get<std::string>());
            std::string error;
            // The pattern's text is kept in out.document, with kLargestPattern as the size limit,
            // and a failure is reported with the name as typed.
            if (!TextFile::readRegular(out.pattern, OscMapping::kLargestPattern, out.document, error))
                problem(path + ".pattern", "no pattern file or installed example called '" +
                                               object["pattern"].get<std::string>() + "' (" + error + ")");
        }
        if (auto v = number(object, "threshold", path, -1e9, 1e9))
            out.threshold = *v;
        if (auto v = number(object, "volume", path, 0.0, 250.0))
            out.properties.volume = static_cast<float>(*v);
        if (auto v = number(object, "speed", path, 0.01, 100.0))
            out.properties.speed = static_cast<float>(*v);
        if (auto v = whole(object, "repeat", path, 0, 1000000))
            out.properties.repeatCount = *v;
        if (auto v = number(object, "heading", path, -3600.0, 3600.0))
            out.properties.heading = static_cast<float>(*v);
        if (auto v = number(object, "height", path, -1.0, 1.0))
            out.properties.height = static_cast<float>(*v);
        if (auto v = number(object, "tilt", path, -3600.0, 3600.0))
            out.properties.tilting = static_cast<float>(*v);
        // The override flag is set only when "boost" is given, so otherwise the pattern's own
        // boost stays in effect.
        if (auto v = whole(object, "boost", path, -100, 100)) {
            out.properties.effectBoost = *v;
            out.properties.overridePatternBoost = true;
        }
    }

    // A name relative to the document's folder first, then as `korvane play` finds it.
    std::string resolve(const std::string& typed) const
    {
        // Only relative names are tried beside the document: "pads/tap.json" in folder "maps"
        // becomes "maps/pads/tap.json" if that exists, else the name goes to PatternLookup; an
        // empty folder skips straight to PatternLookup.
        if (!typed.empty() && typed[0] != '/' && !m_folder.empty()) {
            const std::string beside = m_folder + "/" + typed;
            std::error_code ignored;
            if (std::filesystem::exists(beside, ignored))
                return beside;
        }
        return PatternLookup::resolve(typed);
    }

private:
    std::string m_folder;
    std::vector<std::string>& m_problems;
};

// A level binding on the given actuators, every other setting left at its default.
OscMapping::Binding levelOn(const std::string& address, std::vector<int> actuators)
{
    OscMapping::Binding binding;
    binding.address = address;
    binding.kind = OscMapping::Kind::Level;
    binding.level.actuators = std::move(actuators);
    return binding;
}

// A binding with no level or trigger settings, for the kinds the bridge handles itself.
OscMapping::Binding special(const std::string& address, OscMapping::Kind kind)
{
    OscMapping::Binding binding;
    binding.address = address;
    binding.kind = kind;
    return binding;
}

} // namespace

// The number is zero-padded to two digits: actuator 7 gives "/avatar/parameters/KorvaneA07".
std::string OscMapping::avatarParameter(int actuator)
{
    char name[64];
    std::snprintf(name, sizeof name, "/avatar/parameters/KorvaneA%02d", actuator);
    return name;
}

// The built-in set holds 43 bindings: 20 /korvane/actuator/N levels, the point, play and stop
// addresses, then 20 avatar parameters, each level on the single actuator of its number.
OscMapping OscMapping::defaults()
{
    OscMapping mapping;
    for (int a = 0; a < kActuators; ++a)
        mapping.m_bindings.push_back(levelOn("/korvane/actuator/" + std::to_string(a), {a}));
    mapping.m_bindings.push_back(special("/korvane/point", Kind::PointLevel));
    mapping.m_bindings.push_back(special("/korvane/play", Kind::PlayNamed));
    mapping.m_bindings.push_back(special("/korvane/stop", Kind::StopAll));
    for (int a = 0; a < kActuators; ++a)
        mapping.m_bindings.push_back(levelOn(avatarParameter(a), {a}));
    // The point's value is its fourth argument (x, y, z, level).
    for (Binding& binding : mapping.m_bindings)
        if (binding.kind == Kind::PointLevel)
            binding.argument = 3;
    return mapping;
}

OscMapping OscMapping::parse(const std::string& json, const std::string& folder, std::vector<std::string>& problems)
{
    OscMapping mapping;
    // A syntax error is reported alone, with its line, column and an excerpt, and stops the parse
    // before any other check.
    if (const auto syntax = JsonSyntaxError::find(json)) {
        problems.push_back("line " + std::to_string(syntax->line) + ", column " + std::to_string(syntax->column) +
                           ": " + syntax->reason + "\n    " + syntax->excerpt + "\n    " + syntax->caret);
        return mapping;
    }
    // This parse is reached only after the syntax check found nothing.
    const Json document = Json::parse(json);
    Reader reader(folder, problems);
    if (!document.is_object()) {
        reader.problem("(document)", "must be an object with \"bindings\"");
        return mapping;
    }
    // An empty path makes unknown top-level keys appear under their own name, as "descriptin:
    // unknown key".
    reader.onlyKeys(document, "", {"bindings", "description"});
    if (document.contains("description") && !document["description"].is_string())
        reader.problem("description", "must be a text");
    // An empty "bindings" array counts as missing, and nothing further is checked.
    if (!document.contains("bindings") || !document["bindings"].is_array() || document["bindings"].empty()) {
        reader.problem("bindings", "missing (required: an array of at least one binding)");
        return mapping;
    }
    const Json& bindings = document["bindings"];
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::string path = "bindings[" + std::to_string(i) + "]";
        const Json& entry = bindings[i];
        if (!entry.is_object()) {
            reader.problem(path, "must be an object");
            continue;
        }
        reader.onlyKeys(entry, path, {"address", "argument", "level", "trigger"});
        Binding binding;
        // rfind from position 0 only matches at the start, so this tests that the address begins
        // with '/'.
        if (!entry.contains("address") || !entry["address"].is_string() ||
            entry["address"].get<std::string>().rfind('/', 0) != 0)
            reader.problem(path + ".address", "missing (required: an OSC address starting with '/')");
        else
            binding.address = entry["address"].get<std::string>();
        if (auto v = reader.whole(entry, "argument", path, 0, 255))
            binding.argument = *v;
        const bool hasLevel = entry.contains("level");
        const bool hasTrigger = entry.contains("trigger");
        // With both or neither of "level" and "trigger", the binding keeps its default kind and is
        // still appended.
        if (hasLevel == hasTrigger) {
            reader.problem(path, "needs exactly one of \"level\" or \"trigger\"");
        } else if (hasLevel) {
            binding.kind = Kind::Level;
            reader.level(entry["level"], path + ".level", binding.level);
        } else {
            binding.kind = Kind::Trigger;
            reader.trigger(entry["trigger"], path + ".trigger", binding.trigger);
        }
        // Every object entry is appended, problems or not; non-object entries were skipped above.
        mapping.m_bindings.push_back(std::move(binding));
    }
    return mapping;
}
