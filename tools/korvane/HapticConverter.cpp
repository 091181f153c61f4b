/*
 * Converts a stream of mono double audio into a haptic signal through the ash library, and can
 * also collect four band values per chunk. create opens a synthesis handle at the output rate. It
 * opens an analysis handle at the audio rate only when bands are wanted or the two rates differ.
 * push buffers audio in m_pending and passes only whole chunks to convert. finish converts
 * whatever is left. convert first fills m_tokens from the analysis handle and reads the bands out
 * of them. It then either processes the audio directly at one rate, or generates the output from
 * those tokens.
 */
#include "tools/korvane/HapticConverter.h"

#include <cstring>

namespace {

// Joins the function name with the library's text for its last error.
std::string failure(const char* function)
{
    return std::string(function) + ": " + ash_error_to_str(ash_last_error(nullptr));
}

} // namespace

bool HapticConverter::create(long audioRate, long outputRate, ash_preset_t preset, bool wantBands,
                             std::string& error)
{
    m_audioRate = audioRate;
    m_outputRate = outputRate;
    // Each handle has one channel with double buffers and double computation. On failure the
    // lambda sets error and returns false, and create returns false with it.
    const auto open = [&](Handle& handle, long rate) {
        handle.reset(ash_create(static_cast<ash_sample_rate_t>(rate), 1, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE));
        if (!handle) {
            error = failure("ash_create") + " (" + std::to_string(rate) + " Hz)";
            return false;
        }
        if (ash_set_preset(handle.get(), preset) != ASH_SUCCESS) {
            error = failure("ash_set_preset");
            return false;
        }
        return true;
    };
    if (!open(m_synthesis, outputRate))
        return false;
    // With different rates the synthesis handle can only generate from tokens, so the analysis
    // handle is needed even without bands.
    if ((wantBands || audioRate != outputRate) && !open(m_analysis, audioRate))
        return false;
    // The chunk comes from the analysis handle when there is one, because push cuts the audio at
    // the audio's rate.
    m_chunk = ash_get_chunk_size(m_analysis ? m_analysis.get() : m_synthesis.get());
    if (m_chunk == 0) {
        error = failure("ash_get_chunk_size");
        return false;
    }
    return true;
}

std::uint64_t HapticConverter::outputFrames(std::uint64_t audioFrames) const
{
    // Whole chunks map onto whole chunks (20 ms at either rate); the rest is
    // rounded to the nearest frame.
    const auto in = static_cast<std::uint64_t>(m_audioRate);
    const auto out = static_cast<std::uint64_t>(m_outputRate);
    // This is floor(audioFrames * out / in + 0.5) in integers. For example, 3 frames at 44100 Hz
    // to 8000 Hz gives (48000 + 44100) / 88200 = 1.
    return (audioFrames * out * 2 + in) / (2 * in);
}

bool HapticConverter::push(const double* audio, std::size_t frames, std::vector<double>& haptic,
                           std::vector<Bands>& bands, std::string& error)
{
    m_pending.insert(m_pending.end(), audio, audio + frames);
    // Rounds the pending audio down to whole chunks. With a chunk of 960 and 2500 frames pending,
    // 1920 are converted and 580 wait.
    const std::size_t whole = m_pending.size() / m_chunk * m_chunk;
    if (whole == 0)
        return true;
    if (!convert(m_pending.data(), whole, haptic, bands, error))
        return false;
    // Erased only after a successful convert, so a failure leaves the pending audio in place.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(whole));
    return true;
}

bool HapticConverter::finish(std::vector<double>& haptic, std::vector<Bands>& bands, std::string& error)
{
    // Nothing pending succeeds without a call. The buffer is cleared even when the conversion
    // fails.
    const bool done = m_pending.empty() || convert(m_pending.data(), m_pending.size(), haptic, bands, error);
    m_pending.clear();
    return done;
}

bool HapticConverter::convert(const double* audio, std::size_t frames, std::vector<double>& haptic,
                              std::vector<Bands>& bands, std::string& error)
{
    std::size_t tokenSize = 0;
    if (m_analysis) {
        tokenSize = ash_get_haptic_token_size(m_analysis.get(), frames);
        m_tokens.resize(tokenSize);
        if (tokenSize == 0 ||
            ash_compute_haptic_token_double(m_analysis.get(), audio, m_tokens.data(), frames) != ASH_SUCCESS) {
            error = failure("ash_compute_haptic_token_double");
            return false;
        }
        // One channel: a token of four doubles, in machine byte order, per chunk.
        for (std::size_t at = 0; at + sizeof(Bands) <= tokenSize; at += sizeof(Bands)) {
            Bands values;
            std::memcpy(values.data(), m_tokens.data() + at, sizeof(Bands));
            bands.push_back(values);
        }
    }

    const std::size_t start = haptic.size();
    // At one rate the output has exactly as many frames as the input, and the tokens are not used.
    if (m_audioRate == m_outputRate) {
        haptic.resize(start + frames);
        if (ash_process_double(m_synthesis.get(), audio, haptic.data() + start, frames) != ASH_SUCCESS) {
            error = failure("ash_process_double");
            return false;
        }
        return true;
    }
    // Here the analysis handle always exists, since create opened it for differing rates. The
    // output length follows outputFrames, and 0 frames skips the call.
    const auto outFrames = static_cast<std::size_t>(outputFrames(frames));
    haptic.resize(start + outFrames);
    if (outFrames > 0 &&
        ash_generate_double(m_synthesis.get(), m_tokens.data(), tokenSize, haptic.data() + start, outFrames) !=
            ASH_SUCCESS) {
        error = failure("ash_generate_double");
        return false;
    }
    return true;
}
