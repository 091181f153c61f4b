#pragma once

// How each built-in signal is made. The library's signals are synthesized at
// build time: every row of the catalog names a signal, its length, the band of
// frequencies it may hold, and the recipe of its family with a few parameters.
//
// Conventions shared by the recipes:
// - A "position" places a frequency inside the row's band: 0 is its lowest
//   frequency, 1 its highest.
// - Rates are in Hz (events or cycles per second), times in seconds.
// - `level` is the signal's peak relative to the loudest signals of the
//   library (1 peaks at 0.999).
// - A Shape is the overall envelope: a rise over the first `attack` share of
//   the signal and a fall over its last `release` share.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace qnc::signals {

struct Shape {
    double attack = 0.1;
    double release = 0.1;
};

// A steady sine at the centre of the band.
struct Tone {
    double level = 1.0;
};

// Band noise whose loudness drifts at random: wind, rumble, rain beds.
struct Noise {
    double rate = 1.0;  // how often the loudness changes, Hz
    double depth = 0.5; // 0: steady, 1: drops to silence
    Shape shape = {};
    double level = 0.7;
};

// A tone, a noise or a mix of both, amplitude-modulated by a sine LFO whose
// rate glides from `rate_from` to `rate_to`: "-lfo" signals, loops, breath.
struct Lfo {
    double rate_from = 4.0;
    double rate_to = 4.0;
    double depth = 0.8;  // 0: no modulation, 1: down to silence each cycle
    double noise = 0.0;  // share of band noise in the carrier
    double pitch = 0.5;  // position of the tone
    Shape shape = {};
    double level = 0.75;
};

// A carrier gliding from one position to another (exponentially in
// frequency): "up", "down", risers, drops, whooshes. `roughness` turns the
// tone into narrow-band noise around the gliding frequency; `lfo` adds an
// amplitude modulation at that rate.
struct Sweep {
    double from = 0.1;
    double to = 0.9;
    double roughness = 0.0;
    double lfo = 0.0;
    Shape shape = {};
    double level = 0.8;
};

// A train of short decaying bursts: heartbeats, guns, engines, ticks, rolls.
// The rate glides from `rate_from` to `rate_to`; the bursts' pitch glides
// from `pitch_from` to `pitch_to`, or alternates between the two when
// `alternate` is set. `group` bursts `spacing` seconds apart make one beat.
struct Pulses {
    double rate_from = 4.0;
    double rate_to = 4.0;
    double decay = 0.04; // time constant of each burst
    double noise = 0.2;  // share of noise in each burst
    double pitch_from = 0.4;
    double pitch_to = 0.4;
    bool alternate = false;
    int group = 1;
    double spacing = 0.0;
    double drop = 0.0; // each burst starts this share higher in pitch and falls
    Shape shape = {0.02, 0.1};
    double level = 0.9;
};

// A decaying resonant hit: a few modes spread over the band from `pitch` up,
// with an attack of noise and an optional falling pitch (drums).
struct Hit {
    double decay = 0.15; // time constant of the lowest mode, as a share of the signal's length
    int modes = 3;
    double noise = 0.2;
    double pitch = 0.25; // position of the lowest mode
    double drop = 0.0;
    double level = 0.9;
};

// One short transient: a windowed cycle or two of the band's centre, with
// some noise for rough clicks. `width` is the share of the signal it spans.
struct Click {
    double width = 0.6;
    double noise = 0.0;
    double level = 0.85;
};

// Random grains (short decaying tones) at a density gliding from
// `density_from` to `density_to` per second, over an optional noise bed;
// the grains' pitch glides from `pitch_from` to `pitch_to` (with some spread).
struct Particles {
    double density_from = 20.0;
    double density_to = 20.0;
    double grain = 0.01; // time constant of a grain
    double bed = 0.0;    // level of the noise bed relative to a grain
    double pitch_from = 0.5;
    double pitch_to = 0.5;
    Shape shape = {};
    double level = 0.75;
};

// An explosion or a shot: a crack of noise, a low thump falling in pitch and
// a rumbling tail decaying with `decay` (a share of the signal's length);
// `bursts` later, smaller explosions; `sustain` keeps a rumble going until
// the release.
struct Blast {
    double decay = 0.2;
    double crack = 0.5;
    int bursts = 0;
    double sustain = 0.0;
    double level = 1.0;
};

// A tone switched on and off by a square wave whose rate and duty cycle glide.
struct Pwm {
    double rate_from = 4.0;
    double rate_to = 4.0;
    double duty_from = 0.5;
    double duty_to = 0.5;
    Shape shape = {};
    double level = 0.8;
};

// A short tune: `notes` evenly spaced notes whose pitch steps from position
// `from` to `to`; `legato` is the share of its slot each note rings.
struct Melody {
    int notes = 3;
    double from = 0.3;
    double to = 0.7;
    double legato = 0.7;
    double level = 0.75;
};

using Recipe = std::variant<Tone, Noise, Lfo, Sweep, Pulses, Hit, Click, Particles, Blast, Pwm, Melody>;

struct Row {
    std::string_view name;
    uint32_t size;   // samples at 8000 per second
    float min_hz;    // lowest frequency the signal holds
    float max_hz;    // highest frequency the signal holds
    Recipe recipe;
};

constexpr std::size_t kRowCount = 204;
constexpr double kSampleRate = 8000.0;

const std::array<Row, kRowCount>& catalog();

} // namespace qnc::signals
