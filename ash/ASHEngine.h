#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <KorvaneASH.h>

#include "ash/BandProcessor.h"
#include "ash/PulseGenerator.h"
#include "ash/RumbleGenerator.h"

namespace ash {

// The audio-to-haptics engine of one channel, in chunks of 20 ms.
//
// Analysis: four bands (band 0 below 1 kHz, band 1 below 150 Hz, band 2 a
// high-mid band, band 3 the treble) each give how strongly they rise above
// their recent level, in [0, 1]: the haptic token. Synthesis: the token
// drives a kick (band 1), a snare (band 2) and hats (band 3) pulse and a
// rumble (band 0); with ducking, the rumble keeps below the headroom the
// pulses leave. Nothing is allocated per chunk: every call works in place on
// the caller's vectors of exactly one chunk.
template <typename T>
class ASHEngine {
public:
    ASHEngine(int sampleRate, ash_preset_t preset);

    unsigned getChunkSize() const { return m_chunkSize; }
    unsigned getHapticTokenSize() const { return sizeof(Token); }

    // Analyses one chunk and copies the token out (getHapticTokenSize() bytes).
    bool computeHapticToken(const std::vector<T>& chunk, uint8_t* token, std::vector<T>& scratch);
    // Takes a token in and synthesises one chunk into `out`.
    bool generate(const uint8_t* token, std::vector<T>& out, std::vector<T>& scratch);
    // Analysis, then synthesis into the chunk itself.
    bool process(std::vector<T>& chunk, std::vector<T>& scratch);

    // Back to the state of a freshly built engine (the preset stays).
    void reset();

    static void mix(std::vector<T>& out, const std::vector<T>& in);
    static void copy(const std::vector<T>& in, std::vector<T>& out);

private:
    using Token = std::array<T, 4>;

    void analyse(const std::vector<T>& chunk, std::vector<T>& scratch);
    void synthesise(std::vector<T>& out, std::vector<T>& scratch);
    bool fits(const std::vector<T>& v) const { return v.size() == m_chunkSize; }

    unsigned m_chunkSize;
    RumbleGenerator<T> m_rumble;
    PulseGenerator<T> m_kick;
    PulseGenerator<T> m_snare;
    PulseGenerator<T> m_hats;
    std::array<BandProcessor<T>, 4> m_bands;
    Token m_token{};
    bool m_rumbleDucking;
};

} // namespace ash
