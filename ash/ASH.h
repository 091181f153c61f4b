/*
 * Adapts interleaved multi-channel buffers of one sample type to per-channel engines that run at
 * one internal precision. Every operation goes through walk, which steps over the buffer one chunk
 * at a time. For each channel, it gathers that channel's samples into the shared chunk buffer,
 * converting them to the internal type, runs the channel's engine, and scatters the results back
 * with rounding and clamping. Tokens are laid out chunk by chunk and, within a chunk, channel by
 * channel, each engine adding its fixed token size. The chunk and scratch buffers are members
 * shared by all engines with no lock, so one handle serves one call at a time.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "ash/ASHEngine.h"
#include "ash/BaseASH.h"

// The handle for one buffer type IO and one processing precision Internal:
// an engine per channel, and the walk that cuts interleaved buffers into
// chunks, channel by channel.
template <typename IO, typename Internal>
class ASH final : public BaseASH {
public:
    ASH(ash_sample_rate_t rate, unsigned channels)
        : m_channels(channels), m_rate(static_cast<int>(rate))
    {
        buildEngines(ASH_PRESET_DEFAULT);
        // The chunk size is taken from the first engine; every engine is built with the same rate
        // and preset.
        m_chunk.assign(m_engines.front().getChunkSize(), 0);
        m_scratch.assign(m_chunk.size(), 0);
        // The interleaved samples one chunk spans across all channels: a 256-frame chunk of 2
        // channels spans 512.
        m_block = m_chunk.size() * m_channels;
        // Token bytes for one chunk of every channel, summed over the engines.
        m_tokenBytesPerChunk = 0;
        for (const auto& engine : m_engines)
            m_tokenBytesPerChunk += engine.getHapticTokenSize();
    }

    void reset() override
    {
        for (auto& engine : m_engines)
            engine.reset();
    }
    std::size_t getChunkSize() const override { return m_chunk.size(); }
    ash_sample_rate_t getSamplingRate() const override { return static_cast<ash_sample_rate_t>(m_rate); }
    unsigned getChannelCount() const override { return m_channels; }
    ash_buffer_t getIODataType() const override { return kBufferType; }
    ash_compute_t getInternalDataType() const override
    {
        return std::is_same_v<Internal, float> ? ASH_COMPUTE_FLOAT : ASH_COMPUTE_DOUBLE;
    }

    std::size_t getHapticTokenSize(std::size_t frames) const override
    {
        // Rounds up to whole chunks: with 256-frame chunks, 600 frames need 3.
        const std::size_t chunks = frames / m_chunk.size() + (frames % m_chunk.size() != 0 ? 1 : 0);
        std::size_t bytes = 0;
        // 0 reports a size that would overflow size_t or exceed 32 bits.
        if (__builtin_mul_overflow(chunks, m_tokenBytesPerChunk, &bytes) ||
            bytes > std::numeric_limits<uint32_t>::max())
            return 0;
        return bytes;
    }

    ash_preset_t getPreset() const override { return m_preset; }

    // Every engine is built again for the preset: all state is lost.
    void setPreset(ash_preset_t preset) override
    {
        m_preset = preset;
        buildEngines(preset);
    }

    bool process(const IO* in, IO* out, std::size_t frames) override
    {
        return walk(frames, [&](std::size_t start, unsigned c, std::size_t count) {
            gather(in, start, c, count);
            // scatter writes out whatever m_chunk holds after the engine has run. Gather, process
            // and scatter therefore run back to back for each channel.
            const bool ok = m_engines[c].process(m_chunk, m_scratch);
            scatter(out, start, c, count);
            return ok;
        });
    }

    bool computeHapticToken(const IO* in, uint8_t* token, std::size_t frames) override
    {
        std::size_t offset = 0;
        return walk(frames, [&](std::size_t start, unsigned c, std::size_t count) {
            gather(in, start, c, count);
            // token must hold getHapticTokenSize(frames) bytes; no size is passed, so nothing here
            // checks it.
            const bool ok = m_engines[c].computeHapticToken(m_chunk, token + offset, m_scratch);
            // Advancing by each engine's size in walk order gives the chunk-major, channel-minor
            // layout that generate reads back.
            offset += m_engines[c].getHapticTokenSize();
            return ok;
        });
    }

    bool generate(const uint8_t* token, std::size_t tokenSize, IO* out, std::size_t frames) override
    {
        std::size_t offset = 0;
        return walk(frames, [&](std::size_t start, unsigned c, std::size_t count) {
            const std::size_t size = m_engines[c].getHapticTokenSize();
            bool ok = true;
            // A chunk whose token is not whole in the buffer is silent.
            if (offset + size > tokenSize)
                std::fill(m_chunk.begin(), m_chunk.end(), static_cast<Internal>(0));
            else
                ok = m_engines[c].generate(token + offset, m_chunk, m_scratch);
            // The cursor advances even past a missing token, so later chunks stay aligned with the
            // layout, and those are silent too.
            offset += size;
            scatter(out, start, c, count);
            return ok;
        });
    }

    // Integers are scaled to [-1, 1]. A float sample that is not finite is
    // silence, and one beyond ±1e12 (no sound is that loud) is limited, so
    // that no band's power can overflow and spoil the rest of the stream.
    static Internal toInternal(IO x)
    {
        if constexpr (std::is_same_v<IO, int16_t>) {
            // Dividing by 32767 maps -32768 to about -1.00003, slightly below -1.
            return static_cast<Internal>(x) / static_cast<Internal>(32767);
        } else if constexpr (std::is_same_v<IO, int32_t>) {
            return static_cast<Internal>(x) / static_cast<Internal>(2147483647.0);
        } else {
            if (!std::isfinite(x))
                return 0;
            constexpr IO kLimit = static_cast<IO>(1e12);
            return static_cast<Internal>(std::clamp(x, -kLimit, kLimit));
        }
    }

    static IO toIO(Internal y)
    {
        // NaN becomes 0 for every output type, while infinities are clamped to the type's range.
        if (std::isnan(y))
            return 0;
        if constexpr (std::is_integral_v<IO>) {
            constexpr double kScale = std::is_same_v<IO, int16_t> ? 32767.0 : 2147483647.0;
            // For example, 0.5 as int16 rounds 16383.5 to 16384, and 1.5 is clamped to 32767.
            const double v = std::round(kScale * static_cast<double>(y));
            return static_cast<IO>(std::clamp(v, static_cast<double>(std::numeric_limits<IO>::min()),
                                              static_cast<double>(std::numeric_limits<IO>::max())));
        } else {
            // Clamping in double keeps a double result beyond float's range from becoming
            // infinity.
            return static_cast<IO>(std::clamp(static_cast<double>(y),
                                              static_cast<double>(std::numeric_limits<IO>::lowest()),
                                              static_cast<double>(std::numeric_limits<IO>::max())));
        }
    }

private:
    // Any IO other than int16, int32 or float is reported as double.
    static constexpr ash_buffer_t kBufferType = std::is_same_v<IO, int16_t>   ? ASH_BUFFER_INT16
                                                : std::is_same_v<IO, int32_t> ? ASH_BUFFER_INT32
                                                : std::is_same_v<IO, float>   ? ASH_BUFFER_FLOAT
                                                                              : ASH_BUFFER_DOUBLE;

    void buildEngines(ash_preset_t preset)
    {
        std::vector<ash::ASHEngine<Internal>> engines;
        engines.reserve(m_channels);
        for (unsigned c = 0; c < m_channels; ++c)
            engines.emplace_back(m_rate, preset);
        // Built aside and moved in, so an engine constructor that throws leaves the previous
        // engines in place.
        m_engines = std::move(engines);
    }

    // Calls step(start, channel, frames in this chunk) for every chunk and
    // channel in order; true if every step was.
    template <typename Step>
    bool walk(std::size_t frames, Step step)
    {
        std::size_t samples = 0;
        // No buffer can hold more: refuse rather than wrap.
        if (__builtin_mul_overflow(frames, static_cast<std::size_t>(m_channels), &samples) ||
            samples > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(IO))
            return false;
        bool ok = true;
        const std::size_t chunk = m_chunk.size();
        // start indexes interleaved samples and first counts frames; both advance one chunk per
        // pass.
        for (std::size_t start = 0, first = 0; start < samples; start += m_block, first += chunk) {
            // The last chunk may be partial: 600 frames in 256-frame chunks end with 88.
            const std::size_t count = std::min(chunk, frames - first);
            for (unsigned c = 0; c < m_channels; ++c)
                ok = step(start, c, count) && ok;
        }
        return ok;
    }

    // One channel's samples of a chunk into the chunk buffer, completed with silence.
    void gather(const IO* in, std::size_t start, unsigned c, std::size_t count)
    {
        // Channel c's samples lie m_channels apart, beginning c samples after the chunk's first
        // interleaved sample.
        const IO* from = in + start + c;
        for (std::size_t k = 0; k < count; ++k)
            m_chunk[k] = toInternal(from[k * m_channels]);
        // Zeroing the tail of a partial chunk means the engine always receives a full chunk.
        std::fill(m_chunk.begin() + static_cast<std::ptrdiff_t>(count), m_chunk.end(), static_cast<Internal>(0));
    }

    void scatter(IO* out, std::size_t start, unsigned c, std::size_t count) const
    {
        IO* to = out + start + c;
        // Only count frames are written, so a partial chunk's padding never reaches the output.
        for (std::size_t k = 0; k < count; ++k)
            to[k * m_channels] = toIO(m_chunk[k]);
    }

    std::vector<ash::ASHEngine<Internal>> m_engines;
    std::vector<Internal> m_chunk;
    // Working space lent to whichever engine runs, the same size as a chunk.
    std::vector<Internal> m_scratch;
    unsigned m_channels;
    int m_rate;
    std::size_t m_block = 0;
    std::size_t m_tokenBytesPerChunk = 0;
    ash_preset_t m_preset = ASH_PRESET_DEFAULT;
};
