#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KorvaneSDK.h"

// What `korvane osc` does with each OSC address: the bindings of a mapping
// document (JSON, docs/osc-mapping.schema.json), or the built-in default
// mapping. Reading a document checks it whole and names every problem with
// its place ("bindings[2].level.signal: ..."), as `korvane validate` does
// for patterns.
class OscMapping {
public:
    // A continuous vibration whose level follows a value: a sine (or any
    // signal of the library) on actuators, or on a sphere around a point.
    struct Level {
        std::vector<int> actuators;                 // or, when empty, point and radius
        std::array<double, 3> point{0.0, 0.0, 0.0}; // metres, vest coordinates
        double radius = 0.15;                       // metres: reaches the actuators around any point
        int signal = 123;                           // the ~110 Hz sine
        double gain = 1.0;                          // volume = level x gain x 100 percent
        double release = 0.1;                       // seconds to fade out after the sender fell silent
    };

    // A pattern played once per rising edge of a value.
    struct Trigger {
        std::string pattern;  // the file to play, resolved
        std::string document; // its text, read with the mapping
        double threshold = 0.5;
        kvn_effect_properties_t properties{};
    };

    // What an address drives. The built-in mapping also has addresses whose
    // arguments say what to do: a level at a point given in the message, a
    // pattern named in the message, stop everything.
    enum class Kind { Level, Trigger, PointLevel, PlayNamed, StopAll };

    struct Binding {
        std::string address; // exact, or an OSC address pattern
        Kind kind = Kind::Level;
        int argument = 0; // the argument that carries the value
        Level level;
        Trigger trigger;
    };

    // The mapping used without --map: /korvane/actuator/N, /korvane/point,
    // /korvane/play, /korvane/stop and one avatar parameter per actuator.
    static OscMapping defaults();

    // Reads a mapping document. Pattern names are resolved against folder
    // (the document's own) or the installed example patterns. Every problem
    // found goes to problems as "PATH: what is wrong"; the mapping is only
    // usable when there is none.
    static OscMapping parse(const std::string& json, const std::string& folder, std::vector<std::string>& problems);

    // The largest pattern document read from a file, bytes.
    static constexpr std::uintmax_t kLargestPattern = 16u << 20;

    const std::vector<Binding>& bindings() const { return m_bindings; }

    // Avatar parameter of actuator N, as the default mapping names it.
    static std::string avatarParameter(int actuator);

private:
    std::vector<Binding> m_bindings;
};
