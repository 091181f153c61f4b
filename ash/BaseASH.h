#pragma once

#include <cstddef>
#include <cstdint>

#include <KorvaneASH.h>

// The handle behind the ash_ interface: a sample rate, a channel count, the
// caller's buffer type and the processing precision. Each ASH<IO, Internal>
// implements the three operations of its own buffer type; the others report
// failure.
class BaseASH {
public:
    // Most channels a handle takes: far beyond any sound card, and the
    // handle's memory stays a few tens of megabytes.
    static constexpr unsigned kMaxChannels = 65536;

    virtual ~BaseASH() = default;

    virtual void reset() = 0;
    virtual std::size_t getChunkSize() const = 0;
    virtual ash_sample_rate_t getSamplingRate() const = 0;
    virtual unsigned getChannelCount() const = 0;
    virtual ash_buffer_t getIODataType() const = 0;
    virtual ash_compute_t getInternalDataType() const = 0;
    // The token bytes that frames need; 0 when that does not fit in 32 bits.
    virtual std::size_t getHapticTokenSize(std::size_t frames) const = 0;
    virtual ash_preset_t getPreset() const = 0;
    virtual void setPreset(ash_preset_t preset) = 0;

    virtual bool process(const int16_t*, int16_t*, std::size_t) { return false; }
    virtual bool process(const int32_t*, int32_t*, std::size_t) { return false; }
    virtual bool process(const float*, float*, std::size_t) { return false; }
    virtual bool process(const double*, double*, std::size_t) { return false; }
    virtual bool computeHapticToken(const int16_t*, uint8_t*, std::size_t) { return false; }
    virtual bool computeHapticToken(const int32_t*, uint8_t*, std::size_t) { return false; }
    virtual bool computeHapticToken(const float*, uint8_t*, std::size_t) { return false; }
    virtual bool computeHapticToken(const double*, uint8_t*, std::size_t) { return false; }
    virtual bool generate(const uint8_t*, std::size_t, int16_t*, std::size_t) { return false; }
    virtual bool generate(const uint8_t*, std::size_t, int32_t*, std::size_t) { return false; }
    virtual bool generate(const uint8_t*, std::size_t, float*, std::size_t) { return false; }
    virtual bool generate(const uint8_t*, std::size_t, double*, std::size_t) { return false; }

    // A new handle, or null with the reason in `error` (-22 for a rate, channel
    // count or type out of range, -12 when memory runs out). Never throws.
    static BaseASH* make(ash_sample_rate_t rate, unsigned channels, ash_buffer_t bufferType,
                         ash_compute_t computeType, ash_error_t& error);
    static void free(BaseASH* ash);
};
