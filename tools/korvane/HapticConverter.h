#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KorvaneASH.h"

// Turns a mono audio stream into its haptic signal with the ash library, in
// double precision, and can hand out the four band values of every 20 ms
// chunk as well.
//
// At one rate the audio goes through ash_process_double(). When the haptic
// signal has another rate, analysis and synthesis run apart: a handle at the
// audio's rate writes a token per chunk, and a handle at the output rate
// turns each token into a chunk of its own rate. The band values are read
// out of the tokens (a second analysis at the audio's rate when the signal
// itself needs none).
class HapticConverter {
public:
    // A chunk's band values in the token's order: low-mids (rumble), bass
    // (kick), high-mids (snare), treble (hats); each in [0, 1].
    using Bands = std::array<double, 4>;

    // False with error set when the library refuses a handle.
    bool create(long audioRate, long outputRate, ash_preset_t preset, bool wantBands, std::string& error);

    // Takes the stream's next audio; appends to haptic the signal of every
    // chunk it completes, and to bands (when wanted) their values.
    bool push(const double* audio, std::size_t frames, std::vector<double>& haptic, std::vector<Bands>& bands,
              std::string& error);
    // After the last push: converts the last, incomplete chunk (completed
    // with silence), cut to the audio's length at the output rate.
    bool finish(std::vector<double>& haptic, std::vector<Bands>& bands, std::string& error);

    // The length at the output rate of audioFrames frames of audio.
    std::uint64_t outputFrames(std::uint64_t audioFrames) const;

private:
    struct Freer {
        void operator()(BaseASH* ash) const { ash_free(ash); }
    };
    using Handle = std::unique_ptr<BaseASH, Freer>;

    bool convert(const double* audio, std::size_t frames, std::vector<double>& haptic, std::vector<Bands>& bands,
                 std::string& error);

    long m_audioRate = 0;
    long m_outputRate = 0;
    Handle m_analysis;  // tokens: for another output rate, or for the bands
    Handle m_synthesis; // the haptic signal: process at one rate, generate at another
    std::size_t m_chunk = 0; // audio frames per chunk
    std::vector<double> m_pending; // audio short of a whole chunk
    std::vector<uint8_t> m_tokens;
};
