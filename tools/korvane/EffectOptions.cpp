/*
 * Parses effect-property options from the command line into the SDK's kvn_effect_properties_t. It
 * starts from the SDK's defaults and records the accepted options as typed. parse() calls
 * parseOne(), which matches the option against a table of float options and then the integer and
 * axis-list options. The values go straight into m_properties through member pointers or
 * references. idleOptions() later checks the finished properties against the pattern's JSON to
 * report options that will change nothing, and help() gives the matching usage text.
 */
#include "tools/korvane/EffectOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

// Accepts only a whole, finite number within [low, high]: "1.5" gives 1.5. "1.5x", "inf", an empty
// or absent text, or a value out of range return false and leave out unchanged.
bool readFloat(const char* text, float low, float high, float& out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // errno catches a range error from strtof; *end != '\0' refuses trailing text.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Base 10 only; the bounds passed in keep the value within int32_t before the cast.
bool readInt(const char* text, long low, long high, int32_t& out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// "fb,ud,rl" (any subset, any order) into three flags.
bool readAxes(const char* text, bool& frontBack, bool& upDown, bool& rightLeft)
{
    if (!text || !*text)
        return false;
    // getline splits on commas: "fb,rl" sets frontBack and rightLeft. An unknown name or an empty
    // piece, as in "fb,,rl", returns false, while flags set before it stay set.
    std::stringstream list(text);
    std::string axis;
    while (std::getline(list, axis, ',')) {
        if (axis == "fb")
            frontBack = true;
        else if (axis == "ud")
            upDown = true;
        else if (axis == "rl")
            rightLeft = true;
        else
            return false;
    }
    return true;
}

} // namespace

EffectOptions::EffectOptions()
{
    // Options not given keep the SDK's defaults.
    kvn_defaultEffectProperties(&m_properties);
}

bool EffectOptions::parse(const std::string& option, const char* value, bool& consumedValue, std::string& error)
{
    // false means this is not an effect option at all, and the caller is left to handle it.
    if (!parseOne(option, value, consumedValue, error))
        return false;
    // Only options with a good value go into m_given, followed by their value when one was
    // consumed: "--volume" with "50" adds "--volume 50".
    if (error.empty()) {
        m_given += (m_given.empty() ? "" : " ") + option;
        if (consumedValue)
            m_given += std::string(" ") + value;
    }
    return true;
}

bool EffectOptions::parseOne(const std::string& option, const char* value, bool& consumedValue, std::string& error)
{
    struct FloatOption {
        const char* name;
        // A pointer to member, so a single loop can write whichever field the matched entry names.
        float kvn_effect_properties_t::*field;
        float low, high;
        const char* expected;
    };
    static const FloatOption floats[] = {
        {"--volume", &kvn_effect_properties_t::volume, 0.0f, 250.0f, "a percentage from 0 to 250"},
        {"--speed", &kvn_effect_properties_t::speed, 0.01f, 100.0f, "a factor from 0.01 to 100"},
        {"--delay", &kvn_effect_properties_t::repeatDelay, 0.0f, 3600.0f, "seconds from 0 to 3600"},
        {"--at", &kvn_effect_properties_t::playAtTime, 0.0f, 3600.0f, "seconds from 0 to 3600"},
        {"--max", &kvn_effect_properties_t::maxDuration, 0.0f, 3600.0f, "seconds from 0 to 3600 (0: no limit)"},
        {"--height", &kvn_effect_properties_t::height, -2.0f, 2.0f, "metres from -2 to 2"},
        {"--heading", &kvn_effect_properties_t::heading, -360.0f, 360.0f, "degrees from -360 to 360"},
        {"--tilt", &kvn_effect_properties_t::tilting, -360.0f, 360.0f, "degrees from -360 to 360"},
    };

    // Reset first, so an option that matches nothing reports that no value was used.
    consumedValue = false;
    for (const FloatOption& f : floats) {
        if (option != f.name)
            continue;
        // The value counts as consumed even when it is bad, so the caller does not read it as the
        // next option.
        consumedValue = true;
        if (!readFloat(value, f.low, f.high, m_properties.*(f.field)))
            error = option + ": expected " + f.expected + ", got '" + (value ? value : "") + "'";
        return true;
    }
    if (option == "--repeat") {
        consumedValue = true;
        if (!readInt(value, 0, 1000000, m_properties.repeatCount))
            error = option + ": expected a count from 0 (endless) to 1000000, got '" + (value ? value : "") + "'";
        return true;
    }
    if (option == "--boost") {
        consumedValue = true;
        if (!readInt(value, -100, 100, m_properties.effectBoost))
            error = option + ": expected an intensity boost from -100 to 100, got '" + (value ? value : "") + "'";
        // The override flag is set even when the value was refused; effectBoost then keeps its
        // previous value.
        m_properties.overridePatternBoost = true;
        return true;
    }
    if (option == "--mirror" || option == "--invert") {
        consumedValue = true;
        // Both options share readAxes and differ only in which three flags it sets.
        kvn_effect_properties_t& p = m_properties;
        const bool ok = option == "--mirror"
                            ? readAxes(value, p.frontBackAddition, p.upDownAddition, p.rightLeftAddition)
                            : readAxes(value, p.frontBackInversion, p.upDownInversion, p.rightLeftInversion);
        if (!ok)
            error = option + ": expected a comma-separated list of fb, ud, rl, got '" + (value ? value : "") + "'";
        return true;
    }
    return false;
}

namespace {

// Whether any spatial key frame of the document places by vicinities.
bool usesVicinities(const nlohmann::json& document)
{
    // Walks tracks[].samples[].spatKeyframes[] and stops at the first keyframe object with a
    // "vicinities" key; missing or mistyped levels are skipped rather than treated as errors.
    const auto tracks = document.find("tracks");
    if (tracks == document.end() || !tracks->is_array())
        return false;
    for (const auto& track : *tracks) {
        const auto samples = track.find("samples");
        if (!track.is_object() || samples == track.end() || !samples->is_array())
            continue;
        for (const auto& sample : *samples) {
            const auto frames = sample.find("spatKeyframes");
            if (!sample.is_object() || frames == sample.end() || !frames->is_array())
                continue;
            for (const auto& frame : *frames)
                if (frame.is_object() && frame.contains("vicinities"))
                    return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> EffectOptions::idleOptions(const std::string& patternJson) const
{
    std::vector<std::string> idle;
    const kvn_effect_properties_t& p = m_properties;
    std::vector<std::string> moving;
    // Non-zero height, heading or tilt, or any mirror flag, moves or mirrors the effect, which
    // only placements by vicinities follow.
    if (p.height != 0.0f)
        moving.push_back("--height");
    if (p.heading != 0.0f)
        moving.push_back("--heading");
    if (p.tilting != 0.0f)
        moving.push_back("--tilt");
    if (p.frontBackAddition || p.upDownAddition || p.rightLeftAddition)
        moving.push_back("--mirror");
    // Parsed without exceptions: invalid JSON gives a discarded value, which is not an object, so
    // no weights sentence is added for it.
    const auto document = nlohmann::json::parse(patternJson, nullptr, false);
    if (!moving.empty() && document.is_object() && !usesVicinities(document)) {
        std::string names;
        // Joins the names: height and tilt give "--height, --tilt".
        for (const auto& name : moving)
            names += (names.empty() ? "" : ", ") + name;
        idle.push_back(names + " changes nothing here: the pattern places its effect with weights, which stay "
                               "where they are on the body (only vicinities move)");
    }
    // Inversion is reported whatever the pattern holds.
    if (p.frontBackInversion || p.upDownInversion || p.rightLeftInversion)
        idle.push_back("--invert changes nothing here: only the vest firmware's command back-end acts on it, "
                       "not the host renderer");
    return idle;
}

const char* EffectOptions::help()
{
    // The ranges shown agree with the bounds that parseOne() checks.
    return "  --volume PERCENT    level, 0 to 250 (default 100)\n"
           "  --speed FACTOR      playback speed, 0.01 to 100 (default 1)\n"
           "  --repeat N          number of plays, 0 for endless (default 1)\n"
           "  --delay SECONDS     pause between repetitions (default 0)\n"
           "  --at SECONDS        start this far into the pattern (default 0)\n"
           "  --max SECONDS       stop after this long, 0 for no limit (default 0)\n"
           "  --boost N           intensity boost -100 to 100, replacing the pattern's own\n"
           "  --height METRES     move the effect up (positive) or down (default 0)\n"
           "  --heading DEGREES   turn the effect about the vertical axis (default 0)\n"
           "  --tilt DEGREES      tilt the effect about the right/left axis (default 0)\n"
           "  --mirror AXES       add the effect's mirror image across these axes: fb\n"
           "                      (front/back), ud (up/down), rl (right/left), comma-\n"
           "                      separated, e.g. fb,rl (moves effects placed by\n"
           "                      vicinities; weights stay where they are)\n"
           "  --invert AXES       set the inversion flags of these axes (same names); only\n"
           "                      the vest firmware's command back-end acts on them, the\n"
           "                      host renderer used here leaves the effect unchanged\n";
}
