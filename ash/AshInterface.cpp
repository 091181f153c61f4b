// The exported ash_ functions: thin wrappers over BaseASH that keep the
// process-wide last error and let no exception out.
#include <KorvaneASH.h>

#include <atomic>
#include <exception>

#include "ash/BaseASH.h"

namespace {

// One value for the whole process, written by every call of every thread.
std::atomic<int> g_lastError{ASH_SUCCESS};

void setLastError(ash_error_t error)
{
    // Relaxed order is enough because the value publishes no other data; with several threads, the
    // last writer wins.
    g_lastError.store(error, std::memory_order_relaxed);
}

// Records the error and returns it, so a failure can be recorded and reported in one return
// statement.
int fail(ash_error_t error)
{
    setLastError(error);
    return error;
}

// Runs a query: last error 0, then the handle's answer; `failed` for no
// handle (-22) or an escaped exception (-256).
template <typename Result, typename Query>
Result query(BaseASH* ash, Result failed, Query q)
{
    // Cleared first, so a successful query reports 0 even after an earlier call failed.
    setLastError(ASH_SUCCESS);
    if (ash == nullptr) {
        setLastError(ASH_ERROR_INVALID_PARAMETER);
        return failed;
    }
    try {
        return q(*ash);
    } catch (...) {
        setLastError(ASH_ERROR_OTHER);
        return failed;
    }
}

// Runs a processing call on the handle: 0, or -22 for no handle or buffer, a
// handle of another buffer type or a failure it reports; -256 for an escaped
// exception.
template <typename Call>
int run(BaseASH* ash, bool buffersGiven, Call call)
{
    // buffersGiven is worked out by each caller; a missing handle or buffer fails before the
    // handle is touched.
    if (ash == nullptr || !buffersGiven)
        return fail(ASH_ERROR_INVALID_PARAMETER);
    try {
        // A call that reports false is recorded as an invalid parameter, never as ASH_ERROR_OTHER.
        if (!call(*ash))
            return fail(ASH_ERROR_INVALID_PARAMETER);
    } catch (...) {
        return fail(ASH_ERROR_OTHER);
    }
    // Success is recorded only after the call has returned true without throwing.
    setLastError(ASH_SUCCESS);
    return ASH_SUCCESS;
}

} // namespace

extern "C" {

ASH_API BaseASH* ash_create(ash_sample_rate_t rate, unsigned channels, ash_buffer_t bufferType,
                            ash_compute_t computeType)
{
    // make reports its error through this reference. If it throws, ash stays null and the error
    // becomes ASH_ERROR_OTHER.
    ash_error_t error = ASH_ERROR_OTHER;
    BaseASH* ash = nullptr;
    try {
        ash = BaseASH::make(rate, channels, bufferType, computeType, error);
    } catch (...) {
        error = ASH_ERROR_OTHER;
    }
    // The last error is set on every path, whether or not a handle was made.
    setLastError(error);
    return ash;
}

ASH_API void ash_free(BaseASH* ash)
{
    try {
        BaseASH::free(ash);
    } catch (...) {
        // A destructor that throws leaves nothing to recover.
    }
    // Success is recorded even when freeing threw.
    setLastError(ASH_SUCCESS);
}

ASH_API ash_error_t ash_last_error(const BaseASH*)
{
    // The handle argument is ignored because the error is process-wide. Another thread's call can
    // replace it between a call and this read.
    return static_cast<ash_error_t>(g_lastError.load(std::memory_order_relaxed));
}

ASH_API int ash_reset(BaseASH* ash)
{
    // The lambda always reports success, so reset fails only for a null handle or an exception.
    return run(ash, true, [](BaseASH& h) {
        h.reset();
        return true;
    });
}

ASH_API size_t ash_get_chunk_size(BaseASH* ash)
{
    // A chunk size of 0 marks failure, and the last error tells which kind.
    return query<size_t>(ash, 0, [](BaseASH& h) { return h.getChunkSize(); });
}

ASH_API ash_sample_rate_t ash_get_sample_rate(BaseASH* ash)
{
    // The value -1, converted to the rate type, marks failure.
    return query<ash_sample_rate_t>(ash, static_cast<ash_sample_rate_t>(-1),
                                    [](BaseASH& h) { return h.getSamplingRate(); });
}

ASH_API unsigned ash_get_channel_count(BaseASH* ash)
{
    return query<unsigned>(ash, 0, [](BaseASH& h) { return h.getChannelCount(); });
}

ASH_API ash_buffer_t ash_get_buffer_type(BaseASH* ash)
{
    return query<ash_buffer_t>(ash, ASH_BUFFER_UNDEFINED, [](BaseASH& h) { return h.getIODataType(); });
}

ASH_API ash_compute_t ash_get_compute_type(BaseASH* ash)
{
    return query<ash_compute_t>(ash, ASH_COMPUTE_UNDEFINED, [](BaseASH& h) { return h.getInternalDataType(); });
}

ASH_API ash_preset_t ash_get_preset(BaseASH* ash)
{
    return query<ash_preset_t>(ash, ASH_PRESET_DEFAULT, [](BaseASH& h) { return h.getPreset(); });
}

ASH_API int ash_set_preset(BaseASH* ash, ash_preset_t preset)
{
    // The range is checked first, so an out-of-range preset records -22 even when ash is null, and
    // the handle is never touched.
    if (preset < ASH_PRESET_DEFAULT || preset > ASH_PRESET_SMOOTH)
        return fail(ASH_ERROR_INVALID_PARAMETER);
    return run(ash, true, [preset](BaseASH& h) {
        h.setPreset(preset);
        return true;
    });
}

ASH_API size_t ash_get_haptic_token_size(BaseASH* ash, size_t frames)
{
    // The check that follows relies on query leaving success only when the handle answered. Only
    // then does a size of 0 for a nonzero frame count count as the handle's refusal rather than a
    // null handle or an exception.
    const size_t size = query<size_t>(ash, 0, [frames](BaseASH& h) { return h.getHapticTokenSize(frames); });
    // Tokens that would need 4 GiB or more: a clear failure, never a wrapped size.
    if (ash != nullptr && size == 0 && frames > 0 && ash_last_error(nullptr) == ASH_SUCCESS)
        setLastError(ASH_ERROR_INVALID_PARAMETER);
    return size;
}

// Each expansion defines the process, token and generate entry points for one buffer type. A frame
// count of 0 accepts null buffers, and generate accepts a null token only with a tokenSize of 0.
#define ASH_TYPED_FUNCTIONS(X, Type)                                                                                 \
    ASH_API int ash_process_##X(BaseASH* ash, const Type* in, Type* out, size_t frames)                             \
    {                                                                                                                \
        return run(ash, frames == 0 || (in != nullptr && out != nullptr),                                            \
                   [&](BaseASH& h) { return h.process(in, out, frames); });                                          \
    }                                                                                                                \
    ASH_API int ash_compute_haptic_token_##X(BaseASH* ash, const Type* in, uint8_t* token, size_t frames)          \
    {                                                                                                                \
        return run(ash, frames == 0 || (in != nullptr && token != nullptr),                                          \
                   [&](BaseASH& h) { return h.computeHapticToken(in, token, frames); });                             \
    }                                                                                                                \
    ASH_API int ash_generate_##X(BaseASH* ash, uint8_t* token, size_t tokenSize, Type* out, size_t frames)         \
    {                                                                                                                \
        return run(ash, frames == 0 || (out != nullptr && (token != nullptr || tokenSize == 0)),                     \
                   [&](BaseASH& h) { return h.generate(token, tokenSize, out, frames); });                           \
    }

// Four buffer types with three functions each give twelve exported functions.
ASH_TYPED_FUNCTIONS(int16, int16_t)
ASH_TYPED_FUNCTIONS(int32, int32_t)
ASH_TYPED_FUNCTIONS(float, float)
ASH_TYPED_FUNCTIONS(double, double)
#undef ASH_TYPED_FUNCTIONS

ASH_API const char* ash_buffer_type_to_str(ash_buffer_t type)
{
    // A value outside the enumerators falls through the switch to the final return.
    switch (type) {
    case ASH_BUFFER_UNDEFINED: return "Undefined";
    case ASH_BUFFER_INT16: return "16-bit integer";
    case ASH_BUFFER_INT32: return "32-bit integer";
    case ASH_BUFFER_FLOAT: return "32-bit float";
    case ASH_BUFFER_DOUBLE: return "64-bit float";
    }
    return "Invalid";
}

ASH_API const char* ash_compute_type_to_str(ash_compute_t type)
{
    switch (type) {
    case ASH_COMPUTE_UNDEFINED: return "Undefined";
    case ASH_COMPUTE_FLOAT: return "32-bit float";
    case ASH_COMPUTE_DOUBLE: return "64-bit float";
    }
    return "Invalid";
}

ASH_API const char* ash_preset_to_str(ash_preset_t preset)
{
    switch (preset) {
    case ASH_PRESET_DEFAULT: return "Default";
    case ASH_PRESET_SHARP: return "Sharp";
    case ASH_PRESET_CRUNCHY: return "Crunchy";
    case ASH_PRESET_SMOOTH: return "Smooth";
    }
    return "Invalid";
}

ASH_API const char* ash_error_to_str(ash_error_t error)
{
    switch (error) {
    case ASH_SUCCESS: return "Success";
    case ASH_ERROR_MEMORY: return "Memory allocation failed";
    case ASH_ERROR_INVALID_PARAMETER: return "Invalid parameter";
    case ASH_ERROR_OTHER: return "Other error";
    }
    return "Unknown error";
}

ASH_API int ash_version_major(void)
{
    return ASH_VERSION_MAJOR;
}

ASH_API int ash_version_minor(void)
{
    return ASH_VERSION_MINOR;
}

ASH_API int ash_version_micro(void)
{
    return ASH_VERSION_MICRO;
}

ASH_API const char* ash_version_string(void)
{
    return "1.0.0";
}

ASH_API const char* ash_version_details(void)
{
    return "1.0.0";
}

} // extern "C"
