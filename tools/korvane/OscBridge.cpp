/*
 * Turns incoming OSC datagrams into vest output. handleDatagram unpacks bundles recursively and
 * decodes messages with liblo. handle then matches the address against each binding, and act works
 * by the binding's kind: a level channel, a trigger on a rising threshold crossing, a moving point
 * channel, a named pattern file, or stopping everything. m_states runs in parallel with the
 * mapping's bindings and holds each one's channel, cached pattern and last value. Bad or unknown
 * input is counted, and each kind is noted once in m_notices for takeNotices. tick must be called
 * regularly so silent levels fade out.
 */
#include "tools/korvane/OscBridge.h"

#include <cmath>
#include <cstring>

#include "tools/korvane/PatternLookup.h"
#include "tools/korvane/TextFile.h"

namespace {

// A point moved less than this keeps its effect; farther, a new one starts there.
constexpr double kPointMove = 0.005; // metres
// The fade given to the old effect when a point moves away.
constexpr float kPointFade = 0.05f;  // seconds
// Kinds of unknown or bad messages named once each; a sender spraying random
// addresses is still counted, but no longer remembered.
constexpr std::size_t kMaxNamed = 1000;

// memcpy reads the value even where the bytes are not aligned for T.
template <typename T>
T copied(const void* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// OSC sizes are big-endian: the bytes 00 00 00 14 read as 20.
std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace

OscBridge::OscBridge(const OscMapping& mapping, IVestOutput& output)
    : m_mapping(mapping), m_output(output), m_states(mapping.bindings().size())
{
}

OscBridge::~OscBridge() = default;

void OscBridge::handleDatagram(const void* data, std::size_t size, Clock::time_point now)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A bundle is "#bundle", a time tag, then elements each preceded by its
    // size; the elements are messages (decoded by liblo) or bundles. The
    // time tag is not honoured: everything acts on arrival.
    static constexpr char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    // 16 bytes is the smallest bundle: the 8-byte "#bundle" and the 8-byte time tag.
    if (size >= 16 && std::memcmp(bytes, kBundle, sizeof kBundle) == 0) {
        std::size_t at = 16;
        while (at + 4 <= size) {
            const std::size_t length = bigEndian32(bytes + at);
            at += 4;
            // A zero, overlong or unpadded length abandons the rest of the bundle. Elements before
            // it have already acted. Up to 3 trailing bytes fail the loop test and are ignored.
            if (length == 0 || length > size - at || length % 4 != 0) {
                bad("#bundle", "an element runs past the datagram");
                return;
            }
            // Nested bundles come through this same call.
            handleDatagram(bytes + at, length, now);
            at += length;
        }
        return;
    }
    int result = 0;
    // liblo decodes in place-independent copies; it only reads the buffer.
    lo_message message = lo_message_deserialise(const_cast<unsigned char*>(bytes), size, &result);
    if (!message) {
        // Counted here because handle, which counts the others, is not reached.
        ++m_counters.messages;
        bad("(undecodable)", "not an OSC message (liblo error " + std::to_string(result) + ")");
        return;
    }
    // The address is the datagram's first string, which liblo has checked.
    const char* address = reinterpret_cast<const char*>(bytes);
    handle(address, lo_message_get_types(message), lo_message_get_argv(message), lo_message_get_argc(message), now);
    // Freed after handle, since the arguments point into the message.
    lo_message_free(message);
}

void OscBridge::handle(const char* address, const char* types, lo_arg** arguments, int count, Clock::time_point now)
{
    ++m_counters.messages;
    bool matched = false;
    const auto& bindings = m_mapping.bindings();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        // Every matching binding acts, so one message can drive several bindings.
        if (!lo_pattern_match(address, bindings[i].address.c_str()))
            continue;
        matched = true;
        act(i, address, types, arguments, count, now);
    }
    if (!matched) {
        ++m_counters.unknown;
        // m_named ensures each notice appears once. Once kMaxNamed keys exist, new kinds are only
        // counted.
        if (m_named.size() < kMaxNamed && m_named.insert(std::string("unknown ") + address).second)
            m_notices.push_back(std::string("unknown address ") + address);
    }
}

void OscBridge::act(std::size_t index, const char* address, const char* types, lo_arg** arguments, int count,
                    Clock::time_point now)
{
    const OscMapping::Binding& binding = m_mapping.bindings()[index];
    BindingState& state = m_states[index];
    switch (binding.kind) {
    case OscMapping::Kind::Level: {
        double level = 0.0;
        if (!levelValue(address, types, arguments, count, binding.argument, level))
            return;
        // The channel is made on the first valid level and then kept for the binding.
        if (!state.channel)
            state.channel = std::make_unique<LevelChannel>(m_output, binding.level);
        state.channel->set(level, now);
        return;
    }
    case OscMapping::Kind::Trigger: {
        double level = 1.0;
        bool rising = count == 0; // a message without arguments always plays
        if (!rising) {
            if (!value(address, types, arguments, count, binding.argument, level))
                return;
            // Only a crossing from below the threshold to at or above it plays. With threshold
            // 0.5, the values 0.2, 0.7, 0.9, 0.3, 0.6 play at 0.7 and 0.6.
            rising = state.lastValue < binding.trigger.threshold && level >= binding.trigger.threshold;
            state.lastValue = level;
        }
        if (!rising)
            return;
        // The pattern is loaded on the first rising edge. It is reset to -1 on failure so the next
        // edge tries again.
        if (state.pattern < 0 && (state.pattern = m_output.load(binding.trigger.document)) < 0) {
            bad(address, "cannot load " + binding.trigger.pattern);
            state.pattern = -1;
            return;
        }
        play(state.pattern, binding.trigger.properties, address);
        return;
    }
    case OscMapping::Kind::PointLevel:
        placePoint(address, types, arguments, count, now);
        return;
    case OscMapping::Kind::PlayNamed:
        playNamed(address, types, arguments, count);
        return;
    case OscMapping::Kind::StopAll:
        stopAll();
        return;
    }
}

void OscBridge::placePoint(const char* address, const char* types, lo_arg** arguments, int count, Clock::time_point now)
{
    std::array<double, 3> at{};
    double level = 0.0;
    // The first three arguments are x, y and z; the fourth is the level.
    for (int i = 0; i < 3; ++i) {
        if (!value(address, types, arguments, count, i, at[i]))
            return;
    }
    if (!levelValue(address, types, arguments, count, 3, level))
        return;
    // The distance from the current point. A 3 mm move keeps the effect, while a 1 cm move starts
    // a new one.
    const double moved = std::hypot(at[0] - m_pointAt[0], at[1] - m_pointAt[1], at[2] - m_pointAt[2]);
    if (!m_point || moved > kPointMove) {
        // The old channel fades out here. Its destructor then finds no effect and sends no second
        // stop.
        if (m_point)
            m_point->stop(kPointFade);
        OscMapping::Level settings; // the default sphere and signal, placed here
        settings.point = at;
        m_point = std::make_unique<LevelChannel>(m_output, settings);
        m_pointAt = at;
    }
    m_point->set(level, now);
}

void OscBridge::playNamed(const char* address, const char* types, lo_arg** arguments, int count)
{
    if (count < 1 || types[0] != 's') {
        bad(address, "needs a pattern name (a string) as its first argument");
        return;
    }
    const char* name = reinterpret_cast<const char*>(arguments[0]); // a string argument is its bytes
    // The resolved file is the cache key, so names that resolve to the same file share one pattern
    // id. Failed loads are not cached and are retried each time.
    const std::string file = PatternLookup::resolve(name);
    auto found = m_namedPatterns.find(file);
    if (found == m_namedPatterns.end()) {
        // A name from the network: only a regular file of sensible size is read.
        std::string json, error;
        const int id = TextFile::readRegular(file, OscMapping::kLargestPattern, json, error) ? m_output.load(json) : -1;
        if (id < 0) {
            bad(address, "no playable pattern '" + std::string(name) + "'");
            return;
        }
        found = m_namedPatterns.emplace(file, id).first;
    }
    kvn_effect_properties_t properties;
    kvn_defaultEffectProperties(&properties);
    if (count >= 2) {
        double volume = 0.0;
        if (!value(address, types, arguments, count, 1, volume))
            return;
        // The volume argument is in percent here, as in korvane play.
        if (!(volume >= 0.0 && volume <= 250.0)) {
            bad(address, "volume out of 0 to 250");
            return;
        }
        properties.volume = static_cast<float>(volume);
    }
    play(found->second, properties, address);
}

void OscBridge::play(int patternId, const kvn_effect_properties_t& properties, const std::string& what)
{
    // A refused play counts as bad; triggers counts only accepted plays.
    if (m_output.play(patternId, properties) < 0) {
        bad(what, "the play was refused");
        return;
    }
    ++m_counters.triggers;
}

bool OscBridge::value(const char* address, const char* types, lo_arg** arguments, int count, int index, double& out)
{
    if (index >= count) {
        bad(address, "argument " + std::to_string(index) + " is missing");
        return false;
    }
    // liblo's arguments sit in the message at 4-byte steps: an 8-byte one
    // may be misaligned for lo_arg, so each is copied out by its bytes.
    const void* argument = arguments[index];
    // Integers and booleans become doubles; any other type tag is reported and rejected.
    switch (types[index]) {
    case LO_FLOAT: out = copied<float>(argument); break;
    case LO_DOUBLE: out = copied<double>(argument); break;
    case LO_INT32: out = copied<std::int32_t>(argument); break;
    case LO_INT64: out = static_cast<double>(copied<std::int64_t>(argument)); break;
    case LO_TRUE: out = 1.0; break;
    case LO_FALSE: out = 0.0; break;
    default:
        bad(address, std::string("argument ") + std::to_string(index) + " has type '" + types[index] +
                         "' (expected a number or a boolean)");
        return false;
    }
    // Rejects infinities and NaN, which a float or double argument can carry.
    if (!std::isfinite(out)) {
        bad(address, "argument " + std::to_string(index) + " is not a finite number");
        return false;
    }
    return true;
}

bool OscBridge::levelValue(const char* address, const char* types, lo_arg** arguments, int count, int index,
                           double& out)
{
    if (!value(address, types, arguments, count, index, out))
        return false;
    // Played clamped (LevelChannel), but the sender is told.
    if (out < 0.0 || out > 1.0)
        bad(address, "a level outside 0 to 1 (clamped)");
    return true;
}

void OscBridge::bad(const std::string& address, const std::string& why)
{
    ++m_counters.bad;
    // The key holds the reason, so one address with a new reason gives a new notice.
    if (m_named.size() < kMaxNamed && m_named.insert("bad " + address + why).second)
        m_notices.push_back(address + ": " + why);
}

void OscBridge::tick(Clock::time_point now, double timeoutSeconds)
{
    // Every level channel and the point are checked for a silent sender.
    for (BindingState& state : m_states)
        if (state.channel)
            state.channel->tick(now, timeoutSeconds);
    if (m_point)
        m_point->tick(now, timeoutSeconds);
}

void OscBridge::stopAll()
{
    // Channels stop at once but are kept, so a later level starts them again. stopAll on the
    // output also ends the triggered and named effects.
    for (BindingState& state : m_states)
        if (state.channel)
            state.channel->stop(0.0f);
    if (m_point)
        m_point->stop(0.0f);
    m_output.stopAll();
}

int OscBridge::activeLevels() const
{
    int active = 0;
    for (const BindingState& state : m_states)
        active += state.channel && state.channel->active() ? 1 : 0;
    return active + (m_point && m_point->active() ? 1 : 0);
}

std::vector<std::string> OscBridge::takeNotices()
{
    std::vector<std::string> notices;
    // The swap empties m_notices, but m_named is kept, so a taken notice never comes back.
    notices.swap(m_notices);
    return notices;
}
