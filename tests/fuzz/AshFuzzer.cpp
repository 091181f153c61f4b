// libFuzzer target: the ash_ interface driven by arbitrary input. Each input
// makes one handle (any rate, channel count, buffer type and precision, valid
// or not) and then runs a series of calls on it: processing, tokens, synthesis
// from tokens of any bytes and size, preset changes, resets.
// Buffers have exactly the size the interface asks for, so that the address
// sanitizer sees any access beyond them. Samples come from the input's raw
// bytes, NaN and infinities included.
//
// Checked on every call (a failure traps): the result is 0 or the documented
// -22 where the header says so, and the last error agrees with it; every
// float or double output sample is finite and no larger than the sum of the
// voices' gains allows; every token value is a level in [0, 1]; a call of
// another buffer type leaves its output as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <KorvaneASH.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

#define ASH_CHECK(condition)                                                                                         \
    do {                                                                                                             \
        if (!(condition))                                                                                            \
            __builtin_trap();                                                                                        \
    } while (0)

// Beyond the largest sum of the voices' gains of any preset.
constexpr double kLargestHaptic = 4.0;

constexpr int kRates[] = {500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000};

bool isListedRate(int rate)
{
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Checks a call's result: `expected`, and the same value as the last error.
void expectResult(int result, int expected)
{
    ASH_CHECK(result == expected);
    ASH_CHECK(ash_last_error(nullptr) == expected);
}

template <typename IO>
ash_buffer_t bufferTypeOf()
{
    if constexpr (std::is_same_v<IO, int16_t>)
        return ASH_BUFFER_INT16;
    else if constexpr (std::is_same_v<IO, int32_t>)
        return ASH_BUFFER_INT32;
    else if constexpr (std::is_same_v<IO, float>)
        return ASH_BUFFER_FLOAT;
    else
        return ASH_BUFFER_DOUBLE;
}

int processAs(BaseASH* h, const int16_t* in, int16_t* out, size_t n) { return ash_process_int16(h, in, out, n); }
int processAs(BaseASH* h, const int32_t* in, int32_t* out, size_t n) { return ash_process_int32(h, in, out, n); }
int processAs(BaseASH* h, const float* in, float* out, size_t n) { return ash_process_float(h, in, out, n); }
int processAs(BaseASH* h, const double* in, double* out, size_t n) { return ash_process_double(h, in, out, n); }

int tokensAs(BaseASH* h, const int16_t* in, uint8_t* t, size_t n) { return ash_compute_haptic_token_int16(h, in, t, n); }
int tokensAs(BaseASH* h, const int32_t* in, uint8_t* t, size_t n) { return ash_compute_haptic_token_int32(h, in, t, n); }
int tokensAs(BaseASH* h, const float* in, uint8_t* t, size_t n) { return ash_compute_haptic_token_float(h, in, t, n); }
int tokensAs(BaseASH* h, const double* in, uint8_t* t, size_t n) { return ash_compute_haptic_token_double(h, in, t, n); }

int generateAs(BaseASH* h, uint8_t* t, size_t ts, int16_t* out, size_t n) { return ash_generate_int16(h, t, ts, out, n); }
int generateAs(BaseASH* h, uint8_t* t, size_t ts, int32_t* out, size_t n) { return ash_generate_int32(h, t, ts, out, n); }
int generateAs(BaseASH* h, uint8_t* t, size_t ts, float* out, size_t n) { return ash_generate_float(h, t, ts, out, n); }
int generateAs(BaseASH* h, uint8_t* t, size_t ts, double* out, size_t n) { return ash_generate_double(h, t, ts, out, n); }

template <typename IO>
void checkHaptic(const std::vector<IO>& out)
{
    if constexpr (std::is_floating_point_v<IO>)
        for (const IO y : out)
            ASH_CHECK(std::isfinite(y) && std::fabs(static_cast<double>(y)) <= kLargestHaptic);
}

// Bytes that a wrong-type call must leave alone.
template <typename T>
void fillWithMarks(std::vector<T>& v)
{
    if (!v.empty())
        std::memset(v.data(), 0x5A, v.size() * sizeof(T));
}

template <typename T>
bool hasOnlyMarks(const std::vector<T>& v)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.data());
    return std::all_of(bytes, bytes + v.size() * sizeof(T), [](uint8_t b) { return b == 0x5A; });
}

// Fills a buffer by repeating a pattern of the input's bytes, then places
// a few special values (NaN, infinities, extremes) where the input says.
template <typename T>
void fillFrom(FuzzedDataProvider& fuzz, std::vector<T>& v)
{
    const std::vector<uint8_t> pattern = fuzz.ConsumeBytes<uint8_t>(fuzz.ConsumeIntegralInRange<std::size_t>(0, 256));
    auto* bytes = reinterpret_cast<uint8_t*>(v.data());
    const std::size_t size = v.size() * sizeof(T);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = pattern.empty() ? 0 : pattern[i % pattern.size()];
    if (v.empty())
        return;
    const int specials = fuzz.ConsumeIntegralInRange(0, 4);
    for (int k = 0; k < specials; ++k) {
        const std::size_t at = fuzz.ConsumeIntegralInRange<std::size_t>(0, v.size() - 1);
        if constexpr (std::is_floating_point_v<T>) {
            constexpr T kSpecial[] = {std::numeric_limits<T>::quiet_NaN(),  std::numeric_limits<T>::infinity(),
                                      -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::max(),
                                      std::numeric_limits<T>::lowest(),    std::numeric_limits<T>::denorm_min(),
                                      static_cast<T>(1e12),                static_cast<T>(-1)};
            v[at] = kSpecial[fuzz.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
        } else {
            v[at] = fuzz.ConsumeBool() ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        }
    }
}

class Session {
public:
    Session(FuzzedDataProvider& fuzz, BaseASH* ash) : m_fuzz(fuzz), m_ash(ash)
    {
        m_channels = ash_get_channel_count(ash);
        m_chunk = ash_get_chunk_size(ash);
        m_type = ash_get_buffer_type(ash);
        m_tokenBytes = ash_get_compute_type(ash) == ASH_COMPUTE_FLOAT ? 16 : 32;
    }

    void run()
    {
        const int calls = m_fuzz.ConsumeIntegralInRange(1, 12);
        for (int i = 0; i < calls && m_fuzz.remaining_bytes() > 0; ++i)
            step();
    }

private:
    void step()
    {
        // The type of the call: mostly the handle's own.
        const int type = m_fuzz.ConsumeBool() ? m_type : m_fuzz.ConsumeIntegralInRange(0, 3);
        switch (m_fuzz.ConsumeIntegralInRange(0, 5)) {
        case 0: withType(type, [this](auto io) { process<decltype(io)>(); }); break;
        case 1: withType(type, [this](auto io) { tokens<decltype(io)>(); }); break;
        case 2: withType(type, [this](auto io) { generate<decltype(io)>(); }); break;
        case 3: setPreset(); break;
        case 4: expectResult(ash_reset(m_ash), ASH_SUCCESS); break;
        default: tokenSize(); break;
        }
    }

    template <typename F>
    static void withType(int type, F f)
    {
        switch (type) {
        case ASH_BUFFER_INT16: f(int16_t{}); break;
        case ASH_BUFFER_INT32: f(int32_t{}); break;
        case ASH_BUFFER_FLOAT: f(float{}); break;
        default: f(double{}); break;
        }
    }

    // Up to three chunks and a bit: 0, whole chunks and partial ones. The
    // samples of a whole input are bounded (frames beyond kSampleBudget are
    // cut), so that an execution stays short at any rate and channel count;
    // the budget still holds a whole chunk at the lower rates (mono up to
    // 48000 Hz, stereo up to 16000 Hz, 4 channels up to 8000 Hz).
    std::size_t frames()
    {
        const std::size_t wanted = m_fuzz.ConsumeIntegralInRange<std::size_t>(0, 3 * m_chunk + 3);
        const std::size_t granted = std::min(wanted, m_samplesLeft / m_channels);
        m_samplesLeft -= granted * m_channels;
        return granted;
    }

    template <typename IO>
    void process()
    {
        const std::size_t n = frames();
        std::vector<IO> in(n * m_channels);
        fillFrom(m_fuzz, in);
        const bool inPlace = m_fuzz.ConsumeBool();
        std::vector<IO> out(inPlace ? 0 : in.size());
        fillWithMarks(out);
        std::vector<IO>& result = inPlace ? in : out;
        const bool own = bufferTypeOf<IO>() == m_type;
        const std::vector<IO> before = in;
        expectResult(processAs(m_ash, in.data(), result.data(), n), own ? ASH_SUCCESS : ASH_ERROR_INVALID_PARAMETER);
        if (own)
            checkHaptic(result);
        else if (inPlace)
            ASH_CHECK(in == before || std::memcmp(in.data(), before.data(), in.size() * sizeof(IO)) == 0);
        else
            ASH_CHECK(hasOnlyMarks(out));
    }

    template <typename IO>
    void tokens()
    {
        const std::size_t n = frames();
        std::vector<IO> in(n * m_channels);
        fillFrom(m_fuzz, in);
        std::vector<uint8_t> token(ash_get_haptic_token_size(m_ash, n));
        fillWithMarks(token);
        const bool own = bufferTypeOf<IO>() == m_type;
        expectResult(tokensAs(m_ash, in.data(), token.data(), n), own ? ASH_SUCCESS : ASH_ERROR_INVALID_PARAMETER);
        if (!own) {
            ASH_CHECK(hasOnlyMarks(token));
            return;
        }
        // Every token value is a band level in [0, 1].
        checkLevels(token);
        m_lastToken = token;
    }

    void checkLevels(const std::vector<uint8_t>& token) const
    {
        for (std::size_t at = 0; at < token.size(); at += m_tokenBytes / 4) {
            double level = 0;
            if (m_tokenBytes == 16) {
                float f;
                std::memcpy(&f, &token[at], sizeof f);
                level = f;
            } else {
                std::memcpy(&level, &token[at], sizeof level);
            }
            ASH_CHECK(level >= 0 && level <= 1);
        }
    }

    template <typename IO>
    void generate()
    {
        const std::size_t n = frames();
        // The tokens of the last analysis, or bytes of the input; either cut
        // short or given whole.
        std::vector<uint8_t> token;
        if (m_fuzz.ConsumeBool() && !m_lastToken.empty()) {
            token = m_lastToken;
        } else {
            token.resize(ash_get_haptic_token_size(m_ash, n) + 8);
            fillFrom(m_fuzz, token);
        }
        token.resize(m_fuzz.ConsumeIntegralInRange<std::size_t>(0, token.size()));
        const std::vector<uint8_t> before = token;
        std::vector<IO> out(n * m_channels);
        fillWithMarks(out);
        const bool own = bufferTypeOf<IO>() == m_type;
        expectResult(generateAs(m_ash, token.data(), token.size(), out.data(), n),
                     own ? ASH_SUCCESS : ASH_ERROR_INVALID_PARAMETER);
        ASH_CHECK(token == before); // the tokens are only read
        if (own)
            checkHaptic(out);
        else
            ASH_CHECK(hasOnlyMarks(out));
    }

    // Presets take 0 to 3 only: no invalid value is in their range. A
    // change starts every stream over.
    void setPreset()
    {
        const auto preset = static_cast<ash_preset_t>(m_fuzz.ConsumeIntegralInRange(0, 3));
        expectResult(ash_set_preset(m_ash, preset), ASH_SUCCESS);
        ASH_CHECK(ash_get_preset(m_ash) == preset);
    }

    // A started chunk counts whole: channels tokens per chunk; 4 GiB or
    // more is refused.
    void tokenSize()
    {
        const std::size_t n = m_fuzz.ConsumeBool() ? m_fuzz.ConsumeIntegral<uint32_t>() : m_fuzz.ConsumeIntegral<uint64_t>();
        const unsigned __int128 chunks = n / m_chunk + (n % m_chunk != 0 ? 1 : 0);
        const unsigned __int128 bytes = chunks * m_channels * m_tokenBytes;
        const bool fits = bytes <= std::numeric_limits<uint32_t>::max();
        ASH_CHECK(ash_get_haptic_token_size(m_ash, n) == (fits ? static_cast<std::size_t>(bytes) : 0));
        ASH_CHECK(ash_last_error(nullptr) == (fits ? ASH_SUCCESS : ASH_ERROR_INVALID_PARAMETER));
    }

    static constexpr std::size_t kSampleBudget = 1024;

    FuzzedDataProvider& m_fuzz;
    BaseASH* m_ash;
    std::size_t m_samplesLeft = kSampleBudget;
    unsigned m_channels = 0;
    std::size_t m_chunk = 0;
    int m_type = 0;
    std::size_t m_tokenBytes = 0;
    std::vector<uint8_t> m_lastToken;
};

// Without a handle every call fails cleanly.
void checkNullHandle()
{
    float sample = 0;
    uint8_t token[32] = {};
    expectResult(ash_process_float(nullptr, &sample, &sample, 1), ASH_ERROR_INVALID_PARAMETER);
    expectResult(ash_compute_haptic_token_float(nullptr, &sample, token, 1), ASH_ERROR_INVALID_PARAMETER);
    expectResult(ash_generate_float(nullptr, token, sizeof token, &sample, 1), ASH_ERROR_INVALID_PARAMETER);
    expectResult(ash_reset(nullptr), ASH_ERROR_INVALID_PARAMETER);
    ASH_CHECK(ash_get_chunk_size(nullptr) == 0);
    ASH_CHECK(ash_get_haptic_token_size(nullptr, 882) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider fuzz(data, size);
    // A listed rate most of the time, else any value. An enumeration holds
    // only the values of its range in C++ (the bits its enumerators need), so
    // invalid values stay inside it: rates up to 2^17 - 1, buffer types from
    // -4 and precisions from -2.
    const int rate = fuzz.ConsumeBool() ? kRates[fuzz.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)]
                                        : fuzz.ConsumeIntegralInRange(0, (1 << 17) - 1);
    const unsigned channels = fuzz.ConsumeIntegralInRange(0u, 8u);
    const int buffer = fuzz.ConsumeIntegralInRange(-4, 3);
    const int compute = fuzz.ConsumeIntegralInRange(-2, 1);
    const bool valid = isListedRate(rate) && channels >= 1 && buffer >= ASH_BUFFER_INT16 &&
                       buffer <= ASH_BUFFER_DOUBLE && compute >= ASH_COMPUTE_FLOAT && compute <= ASH_COMPUTE_DOUBLE;

    BaseASH* ash = ash_create(static_cast<ash_sample_rate_t>(rate), channels, static_cast<ash_buffer_t>(buffer),
                              static_cast<ash_compute_t>(compute));
    if (!valid) {
        ASH_CHECK(ash == nullptr && ash_last_error(nullptr) == ASH_ERROR_INVALID_PARAMETER);
        checkNullHandle();
        return 0;
    }
    ASH_CHECK(ash != nullptr && ash_last_error(nullptr) == ASH_SUCCESS);
    ASH_CHECK(ash_get_chunk_size(ash) == static_cast<std::size_t>(rate) / 50);
    ASH_CHECK(ash_get_buffer_type(ash) == buffer && ash_get_compute_type(ash) == compute);
    Session(fuzz, ash).run();
    ash_free(ash);
    return 0;
}
