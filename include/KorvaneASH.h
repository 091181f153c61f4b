/**
 * \file
 * The audio-to-haptics C interface of libKorvaneSDK.so, version "1.0.0".
 *
 * The library turns sound into vibration. It works on each audio channel on
 * its own, in chunks of 20 ms: an analysis measures how strongly four
 * frequency bands (bass, low-mids, high-mids, treble) rise above their recent
 * level, and a synthesis turns those four values into a haptic signal of the
 * same length: a kick pulse driven by the bass, a snare pulse driven by the
 * high-mids, a hats tick driven by the treble and a continuous low rumble
 * driven by the low-mids. A preset chooses the pulses' waveforms and the
 * synthesis constants.
 *
 * Create a handle for a sample rate, a channel count, the type of your sample
 * buffers and the precision of the processing, then give it interleaved audio
 * in time order: ash_process_float() (and its int16, int32 and double twins)
 * replaces each channel by its haptic signal. The two halves can also run
 * apart: ash_compute_haptic_token_float() writes the analysis of each chunk
 * and channel into a small token buffer, and ash_generate_float() turns
 * tokens into the haptic signal later, elsewhere, or on a handle of another
 * sample rate.
 *
 * Example: turn a stereo 48 kHz float clip into its haptic signal.
 *
 *     #include <stdio.h>
 *     #include <KorvaneASH.h>
 *
 *     // in and out hold frames * 2 interleaved samples.
 *     static int hapticsOf(const float *in, float *out, size_t frames)
 *     {
 *         BaseASH *ash = ash_create(ASH_SR_48000, 2, ASH_BUFFER_FLOAT, ASH_COMPUTE_DOUBLE);
 *         int result;
 *
 *         if (ash == NULL) {
 *             fprintf(stderr, "ash_create: %s\n", ash_error_to_str(ash_last_error(NULL)));
 *             return -1;
 *         }
 *         ash_set_preset(ash, ASH_PRESET_SHARP);
 *         result = ash_process_float(ash, in, out, frames);
 *         if (result != ASH_SUCCESS)
 *             fprintf(stderr, "ash_process_float: %s\n", ash_error_to_str(result));
 *         ash_free(ash);
 *         return result;
 *     }
 *
 * Streams. A handle keeps each channel's state from call to call, so
 * successive calls form one continuous stream per channel and may be of any
 * length: the handle cuts them into chunks of ash_get_chunk_size() frames.
 * A call whose frame count is not a multiple of the chunk size completes its
 * last chunk with silence, which the handle then counts as heard; give whole
 * chunks when a stream goes on. ash_reset() starts every stream over.
 *
 * Values. Integer samples are scaled to [-1, 1] (x / 32767, x / 2147483647)
 * and the haptic signal is scaled back and clamped to the type's range;
 * float and double samples are used as they are. A haptic signal lies about
 * in [-1, 1] and may reach a little beyond it. An input sample that is NaN or
 * infinite is taken as silence, so it cannot spoil the rest of the stream.
 *
 * Errors. Every function that can fail returns a negative ash_error_t (or
 * NULL, 0 or -1 where its result is a handle, a size or a type) and also
 * stores the code as the library's last error, which ash_last_error()
 * returns. The last error is one value for the whole process: any call of
 * any thread replaces it. Buffers are not checked: give frames * channels
 * samples of input and output, and ash_get_haptic_token_size() bytes of
 * token.
 *
 * Threads. A handle has no lock: use each handle from one thread at a time.
 * Different handles are independent. Only the queries of what a handle fixes
 * at creation (ash_get_chunk_size(), ash_get_sample_rate(),
 * ash_get_channel_count(), ash_get_buffer_type(), ash_get_compute_type(),
 * ash_get_haptic_token_size()) may run alongside another call on the same
 * handle, ash_free() excepted. ash_create(), ash_last_error(), the
 * ash_X_to_str() texts and the version functions may be called from any
 * thread at any time.
 */
#ifndef KORVANE_ASH_H
#define KORVANE_ASH_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ASH_API __attribute__((visibility("default")))
#else
#define ASH_API
#endif

/** Major version: the first number of ash_version_string(). */
#define ASH_VERSION_MAJOR 1
/** Minor version: the second number of ash_version_string(). */
#define ASH_VERSION_MINOR 0
/** Micro version: the third number of ash_version_string(). */
#define ASH_VERSION_MICRO 0

/* In C++ every enumeration below holds any int, as in C: a value outside
 * the listed ones is a caller's mistake the library refuses, not undefined
 * behaviour. */
#ifdef __cplusplus
#define ASH_ENUM_INT : int
#else
#define ASH_ENUM_INT
#endif

#ifdef __cplusplus
class BaseASH;
extern "C" {
#else
/** An audio-to-haptics handle: opaque, made by ash_create(), freed by ash_free(). */
typedef struct BaseASH BaseASH;
#endif

/**
 * The sample rates a handle accepts: the value is the rate in hertz.
 *
 * The chunk (20 ms) is 10, 20, 40, 80, 160, 320, 640, 882, 960, 1764 and
 * 1920 frames long at these rates. Below 2 kHz only the bass band can be
 * heard (the other bands lie above half the rate); below 32 kHz the treble
 * band is silent, below 16 kHz the high-mid band too.
 */
typedef enum ash_sample_rate_t ASH_ENUM_INT {
    ASH_SR_500 = 500,
    ASH_SR_1000 = 1000,
    ASH_SR_2000 = 2000,
    ASH_SR_4000 = 4000,
    ASH_SR_8000 = 8000,
    ASH_SR_16000 = 16000,
    ASH_SR_32000 = 32000,
    ASH_SR_44100 = 44100,
    ASH_SR_48000 = 48000,
    ASH_SR_88200 = 88200,
    ASH_SR_96000 = 96000
} ash_sample_rate_t;

/** The type of the caller's sample buffers. */
typedef enum ash_buffer_t ASH_ENUM_INT {
    ASH_BUFFER_UNDEFINED = -1, /**< "Undefined": what a query on no handle returns. */
    ASH_BUFFER_INT16 = 0,      /**< "16-bit integer": int16_t samples. */
    ASH_BUFFER_INT32 = 1,      /**< "32-bit integer": int32_t samples. */
    ASH_BUFFER_FLOAT = 2,      /**< "32-bit float": float samples. */
    ASH_BUFFER_DOUBLE = 3      /**< "64-bit float": double samples. */
} ash_buffer_t;

/** The precision of the processing inside a handle. */
typedef enum ash_compute_t ASH_ENUM_INT {
    ASH_COMPUTE_UNDEFINED = -1, /**< "Undefined": what a query on no handle returns. */
    ASH_COMPUTE_FLOAT = 0,      /**< "32-bit float": faster, tokens of 16 bytes. */
    ASH_COMPUTE_DOUBLE = 1      /**< "64-bit float": tokens of 32 bytes. */
} ash_compute_t;

/**
 * The synthesis presets: how the haptic signal feels.
 *
 * "Default" plays smooth pulses and a rumble that deepens as the low-mids
 * grow. "Sharp" plays punchy, bouncing pulses and a strong fixed 80 Hz rumble
 * that steps back while the pulses play. "Crunchy" plays longer, grainy
 * pulses. "Smooth" plays short, clean pulses and no rumble at all.
 */
typedef enum ash_preset_t ASH_ENUM_INT {
    ASH_PRESET_DEFAULT = 0, /**< "Default" */
    ASH_PRESET_SHARP = 1,   /**< "Sharp" */
    ASH_PRESET_CRUNCHY = 2, /**< "Crunchy" */
    ASH_PRESET_SMOOTH = 3   /**< "Smooth" */
} ash_preset_t;

/** Result codes: 0 for success, a negative value for a failure. */
typedef enum ash_error_t ASH_ENUM_INT {
    ASH_SUCCESS = 0,                  /**< "Success" */
    ASH_ERROR_MEMORY = -12,           /**< "Memory allocation failed" (-ENOMEM) */
    ASH_ERROR_INVALID_PARAMETER = -22, /**< "Invalid parameter" (-EINVAL) */
    ASH_ERROR_OTHER = -256            /**< "Other error": something unexpected failed inside. */
} ash_error_t;

/**
 * Create a handle.
 *
 * \param rate one of the ash_sample_rate_t values: the rate of the audio
 *             given and of the haptic signal returned.
 * \param channels the number of interleaved channels, 1 to 65536. Each is
 *                 processed on its own.
 * \param bufferType the type of the sample buffers the handle takes: only the
 *                   ash_process_X, ash_compute_haptic_token_X and
 *                   ash_generate_X of that type work on it.
 * \param computeType the precision of the processing.
 * \returns the handle, with the preset ASH_PRESET_DEFAULT and the last error
 *          0; or NULL with the last error ASH_ERROR_INVALID_PARAMETER (a rate
 *          not listed, a channel count out of range, a type out of range),
 *          ASH_ERROR_MEMORY, or ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety Any thread, while other threads use other handles.
 *
 * \sa ash_free, ash_set_preset, ash_last_error
 */
ASH_API BaseASH *ash_create(ash_sample_rate_t rate, unsigned channels, ash_buffer_t bufferType,
                            ash_compute_t computeType);

/**
 * Free a handle. NULL is allowed and does nothing. The last error becomes 0.
 *
 * \param ash a handle from ash_create(), or NULL. It must not be used again.
 *
 * \threadsafety Any thread, once no other thread uses the handle.
 *
 * \sa ash_create
 */
ASH_API void ash_free(BaseASH *ash);

/**
 * Get the library's last error: the code the latest call of any thread
 * stored.
 *
 * Every function of this interface stores its result as the last error, 0
 * on success, except ash_last_error() itself, the ash_X_to_str() texts and
 * the version functions, which leave it as it is.
 *
 * \param ash not consulted; NULL is fine (and usual after ash_create()
 *            returned NULL).
 * \returns an ash_error_t value: ASH_SUCCESS, ASH_ERROR_MEMORY,
 *          ASH_ERROR_INVALID_PARAMETER or ASH_ERROR_OTHER.
 *
 * \threadsafety Any thread, at any time; the value is the process's, not the
 *               thread's: read it right after the call it is meant for, and
 *               know that another thread's call in between replaces it.
 *
 * \sa ash_error_to_str, ash_create
 */
ASH_API ash_error_t ash_last_error(const BaseASH *ash);

/**
 * Start every channel's stream over: filters, band levels and pulses are
 * cleared, as in a new handle. The preset stays.
 *
 * \param ash the handle.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER for a NULL handle; ASH_ERROR_OTHER
 *          if something unexpected failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_set_preset
 */
ASH_API int ash_reset(BaseASH *ash);

/**
 * Get the chunk size: the frames of 20 ms at the handle's rate.
 *
 * \param ash the handle.
 * \returns the chunk size (882 at 44100 Hz), last error 0; or 0 for a NULL
 *          handle, last error ASH_ERROR_INVALID_PARAMETER.
 *
 * \threadsafety Any thread, also while another thread uses the same handle
 *               (the size is fixed at creation), but not during or after
 *               ash_free().
 *
 * \sa ash_get_haptic_token_size, ash_get_sample_rate
 */
ASH_API size_t ash_get_chunk_size(BaseASH *ash);

/**
 * Get the handle's sample rate.
 *
 * \param ash the handle.
 * \returns the rate given to ash_create(), last error 0; or -1 for a NULL
 *          handle, last error ASH_ERROR_INVALID_PARAMETER.
 *
 * \threadsafety Any thread, also while another thread uses the same handle
 *               (the rate is fixed at creation), but not during or after
 *               ash_free().
 *
 * \sa ash_create, ash_get_chunk_size
 */
ASH_API ash_sample_rate_t ash_get_sample_rate(BaseASH *ash);

/**
 * Get the handle's channel count.
 *
 * \param ash the handle.
 * \returns the channel count given to ash_create(), last error 0; or 0 for a
 *          NULL handle, last error ASH_ERROR_INVALID_PARAMETER.
 *
 * \threadsafety Any thread, also while another thread uses the same handle
 *               (the count is fixed at creation), but not during or after
 *               ash_free().
 *
 * \sa ash_create
 */
ASH_API unsigned ash_get_channel_count(BaseASH *ash);

/**
 * Get the handle's buffer type.
 *
 * \param ash the handle.
 * \returns the buffer type given to ash_create(), last error 0; or
 *          ASH_BUFFER_UNDEFINED for a NULL handle, last error
 *          ASH_ERROR_INVALID_PARAMETER.
 *
 * \threadsafety Any thread, also while another thread uses the same handle
 *               (the type is fixed at creation), but not during or after
 *               ash_free().
 *
 * \sa ash_create, ash_buffer_type_to_str
 */
ASH_API ash_buffer_t ash_get_buffer_type(BaseASH *ash);

/**
 * Get the handle's processing precision.
 *
 * \param ash the handle.
 * \returns the precision given to ash_create(), last error 0; or
 *          ASH_COMPUTE_UNDEFINED for a NULL handle, last error
 *          ASH_ERROR_INVALID_PARAMETER.
 *
 * \threadsafety Any thread, also while another thread uses the same handle
 *               (the precision is fixed at creation), but not during or
 *               after ash_free().
 *
 * \sa ash_create, ash_compute_type_to_str
 */
ASH_API ash_compute_t ash_get_compute_type(BaseASH *ash);

/**
 * Get the handle's preset.
 *
 * \param ash the handle.
 * \returns the preset, last error 0; or ASH_PRESET_DEFAULT for a NULL handle,
 *          last error ASH_ERROR_INVALID_PARAMETER.
 *
 * \threadsafety Any thread, while no other thread calls ash_set_preset() or
 *               ash_free() on the same handle.
 *
 * \sa ash_set_preset, ash_preset_to_str
 */
ASH_API ash_preset_t ash_get_preset(BaseASH *ash);

/**
 * Change the preset.
 *
 * The synthesis is rebuilt for the new preset, and with it the analysis:
 * every channel's stream starts over, as after ash_reset().
 *
 * \param ash the handle.
 * \param preset one of the ash_preset_t values.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER for a NULL handle or a preset out
 *          of range (the handle is then unchanged); ASH_ERROR_OTHER if the
 *          rebuild failed (memory ran out) or something else unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_get_preset, ash_reset, ash_preset_t
 */
ASH_API int ash_set_preset(BaseASH *ash, ash_preset_t preset);

/**
 * Get the size of the token buffer that frames of audio need.
 *
 * A token holds the four band values of one chunk of one channel (16 bytes
 * with float processing, 32 with double); the buffer holds the tokens chunk
 * after chunk, and within a chunk channel after channel. A started chunk
 * counts whole: at 44100 Hz, two channels and double processing, 882 frames
 * need 64 bytes and 883 need 128.
 *
 * \param ash the handle.
 * \param frames the frames (samples per channel) to be analysed.
 * \returns the size in bytes, last error 0; 0 for 0 frames, last error 0; 0
 *          with the last error ASH_ERROR_INVALID_PARAMETER for a NULL handle
 *          or a frame count whose tokens would need 4 GiB or more.
 *
 * \threadsafety Any thread, also while another thread uses the same handle
 *               (the size depends only on what is fixed at creation), but not
 *               during or after ash_free().
 *
 * \sa ash_compute_haptic_token_int16, ash_generate_int16, ash_get_chunk_size
 */
ASH_API size_t ash_get_haptic_token_size(BaseASH *ash, size_t frames);

/**
 * Turn interleaved audio into its haptic signal (analysis and synthesis).
 *
 * \param ash a handle of buffer type ASH_BUFFER_INT16.
 * \param in frames * channels interleaved int16_t samples.
 * \param out room for as many: each channel's haptic signal at the same
 *            places. It may be the same buffer as in, but must not overlap
 *            it otherwise.
 * \param frames the frames (samples per channel); 0 does nothing, and the
 *               buffers may then be NULL.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_compute_haptic_token_int16, ash_generate_int16, ash_reset
 */
ASH_API int ash_process_int16(BaseASH *ash, const int16_t *in, int16_t *out, size_t frames);

/**
 * ash_process_int16() for 32-bit integer buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_INT32.
 * \param in frames * channels interleaved int32_t samples.
 * \param out room for as many; it may be in, but must not overlap it
 *            otherwise.
 * \param frames the frames (samples per channel); 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_process_int16, ash_compute_haptic_token_int32, ash_generate_int32
 */
ASH_API int ash_process_int32(BaseASH *ash, const int32_t *in, int32_t *out, size_t frames);

/**
 * ash_process_int16() for float buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_FLOAT.
 * \param in frames * channels interleaved float samples.
 * \param out room for as many; it may be in, but must not overlap it
 *            otherwise.
 * \param frames the frames (samples per channel); 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_process_int16, ash_compute_haptic_token_float, ash_generate_float
 */
ASH_API int ash_process_float(BaseASH *ash, const float *in, float *out, size_t frames);

/**
 * ash_process_int16() for double buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_DOUBLE.
 * \param in frames * channels interleaved double samples.
 * \param out room for as many; it may be in, but must not overlap it
 *            otherwise.
 * \param frames the frames (samples per channel); 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_process_int16, ash_compute_haptic_token_double, ash_generate_double
 */
ASH_API int ash_process_double(BaseASH *ash, const double *in, double *out, size_t frames);

/**
 * Analyse interleaved audio into haptic tokens.
 *
 * The analysis goes on each channel's stream, as ash_process_int16() does;
 * the synthesis does not run.
 *
 * \param ash a handle of buffer type ASH_BUFFER_INT16.
 * \param in frames * channels interleaved int16_t samples.
 * \param token room for ash_get_haptic_token_size(ash, frames) bytes.
 * \param frames the frames (samples per channel); 0 does nothing, and the
 *               buffers may then be NULL.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (token untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_get_haptic_token_size, ash_generate_int16, ash_process_int16
 */
ASH_API int ash_compute_haptic_token_int16(BaseASH *ash, const int16_t *in, uint8_t *token, size_t frames);

/**
 * ash_compute_haptic_token_int16() for 32-bit integer buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_INT32.
 * \param in frames * channels interleaved int32_t samples.
 * \param token room for ash_get_haptic_token_size(ash, frames) bytes.
 * \param frames the frames (samples per channel); 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (token untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_compute_haptic_token_int16, ash_get_haptic_token_size, ash_generate_int32
 */
ASH_API int ash_compute_haptic_token_int32(BaseASH *ash, const int32_t *in, uint8_t *token, size_t frames);

/**
 * ash_compute_haptic_token_int16() for float buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_FLOAT.
 * \param in frames * channels interleaved float samples.
 * \param token room for ash_get_haptic_token_size(ash, frames) bytes.
 * \param frames the frames (samples per channel); 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (token untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_compute_haptic_token_int16, ash_get_haptic_token_size, ash_generate_float
 */
ASH_API int ash_compute_haptic_token_float(BaseASH *ash, const float *in, uint8_t *token, size_t frames);

/**
 * ash_compute_haptic_token_int16() for double buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_DOUBLE.
 * \param in frames * channels interleaved double samples.
 * \param token room for ash_get_haptic_token_size(ash, frames) bytes.
 * \param frames the frames (samples per channel); 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (token untouched) for a NULL handle
 *          or buffer, a handle of another buffer type, or a sample count
 *          beyond the address space; ASH_ERROR_OTHER if something unexpected
 *          failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_compute_haptic_token_int16, ash_get_haptic_token_size, ash_generate_double
 */
ASH_API int ash_compute_haptic_token_double(BaseASH *ash, const double *in, uint8_t *token, size_t frames);

/**
 * Synthesise the haptic signal of tokens.
 *
 * The tokens may come from a handle of another sample rate with the same
 * channel count and precision: a chunk's token gives a chunk of this
 * handle's rate. A chunk and channel whose token does not lie whole within
 * tokenSize bytes is silent. Band values outside [0, 1] are clamped, and one
 * that is not a number counts as 0.
 *
 * \param ash a handle of buffer type ASH_BUFFER_INT16.
 * \param token the tokens, as ash_compute_haptic_token_int16() wrote them;
 *              only read. It may be NULL when tokenSize is 0 (all silent).
 * \param tokenSize the bytes in token.
 * \param out room for frames * channels interleaved samples.
 * \param frames the frames (samples per channel) to write; 0 does nothing,
 *               and the buffers may then be NULL.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle,
 *          a NULL out, a NULL token with a tokenSize above 0, a handle of
 *          another buffer type, or a sample count beyond the address space;
 *          ASH_ERROR_OTHER if something unexpected failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_compute_haptic_token_int16, ash_get_haptic_token_size, ash_process_int16
 */
ASH_API int ash_generate_int16(BaseASH *ash, uint8_t *token, size_t tokenSize, int16_t *out, size_t frames);

/**
 * ash_generate_int16() for 32-bit integer buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_INT32.
 * \param token the tokens; only read. It may be NULL when tokenSize is 0.
 * \param tokenSize the bytes in token.
 * \param out room for frames * channels interleaved int32_t samples.
 * \param frames the frames (samples per channel) to write; 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle,
 *          a NULL out, a NULL token with a tokenSize above 0, a handle of
 *          another buffer type, or a sample count beyond the address space;
 *          ASH_ERROR_OTHER if something unexpected failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_generate_int16, ash_compute_haptic_token_int32, ash_process_int32
 */
ASH_API int ash_generate_int32(BaseASH *ash, uint8_t *token, size_t tokenSize, int32_t *out, size_t frames);

/**
 * ash_generate_int16() for float buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_FLOAT.
 * \param token the tokens; only read. It may be NULL when tokenSize is 0.
 * \param tokenSize the bytes in token.
 * \param out room for frames * channels interleaved float samples.
 * \param frames the frames (samples per channel) to write; 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle,
 *          a NULL out, a NULL token with a tokenSize above 0, a handle of
 *          another buffer type, or a sample count beyond the address space;
 *          ASH_ERROR_OTHER if something unexpected failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_generate_int16, ash_compute_haptic_token_float, ash_process_float
 */
ASH_API int ash_generate_float(BaseASH *ash, uint8_t *token, size_t tokenSize, float *out, size_t frames);

/**
 * ash_generate_int16() for double buffers.
 *
 * \param ash a handle of buffer type ASH_BUFFER_DOUBLE.
 * \param token the tokens; only read. It may be NULL when tokenSize is 0.
 * \param tokenSize the bytes in token.
 * \param out room for frames * channels interleaved double samples.
 * \param frames the frames (samples per channel) to write; 0 does nothing.
 * \returns 0; ASH_ERROR_INVALID_PARAMETER (out untouched) for a NULL handle,
 *          a NULL out, a NULL token with a tokenSize above 0, a handle of
 *          another buffer type, or a sample count beyond the address space;
 *          ASH_ERROR_OTHER if something unexpected failed inside.
 *
 * \threadsafety One thread at a time per handle.
 *
 * \sa ash_generate_int16, ash_compute_haptic_token_double, ash_process_double
 */
ASH_API int ash_generate_double(BaseASH *ash, uint8_t *token, size_t tokenSize, double *out, size_t frames);

/**
 * Get the text of a buffer type.
 *
 * \param type an ash_buffer_t value, or any int.
 * \returns "16-bit integer", "32-bit integer", "32-bit float", "64-bit
 *          float", "Undefined" for -1 and "Invalid" for any other value;
 *          never NULL. The texts are constants of the library; do not free
 *          them. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_get_buffer_type, ash_buffer_t
 */
ASH_API const char *ash_buffer_type_to_str(ash_buffer_t type);

/**
 * Get the text of a precision.
 *
 * \param type an ash_compute_t value, or any int.
 * \returns "32-bit float", "64-bit float", "Undefined" for -1 and "Invalid"
 *          for any other value; never NULL. The texts are constants of the
 *          library; do not free them. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_get_compute_type, ash_compute_t
 */
ASH_API const char *ash_compute_type_to_str(ash_compute_t type);

/**
 * Get the text of a preset.
 *
 * \param preset an ash_preset_t value, or any int.
 * \returns "Default", "Sharp", "Crunchy", "Smooth", and "Invalid" for any
 *          other value; never NULL. The texts are constants of the library;
 *          do not free them. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_get_preset, ash_set_preset, ash_preset_t
 */
ASH_API const char *ash_preset_to_str(ash_preset_t preset);

/**
 * Get the text of a result code.
 *
 * \param error an ash_error_t value, or any int.
 * \returns "Success", "Memory allocation failed", "Invalid parameter",
 *          "Other error", and "Unknown error" for any other value; never
 *          NULL. The texts are constants of the library; do not free them.
 *          The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_last_error, ash_error_t
 */
ASH_API const char *ash_error_to_str(ash_error_t error);

/**
 * Get the library's major version.
 *
 * \returns 1, as ASH_VERSION_MAJOR. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_version_string
 */
ASH_API int ash_version_major(void);

/**
 * Get the library's minor version.
 *
 * \returns 0, as ASH_VERSION_MINOR. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_version_string
 */
ASH_API int ash_version_minor(void);

/**
 * Get the library's micro version.
 *
 * \returns 0, as ASH_VERSION_MICRO. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_version_string
 */
ASH_API int ash_version_micro(void);

/**
 * Get the library's version as text.
 *
 * \returns "1.0.0": major, minor and micro version. The text is a constant of
 *          the library; do not free it. The last error is unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_version_major, ash_version_minor, ash_version_micro, ash_version_details
 */
ASH_API const char *ash_version_string(void);

/**
 * Get the library's version details.
 *
 * \returns "1.0.0", the same text as ash_version_string(). The text is a
 *          constant of the library; do not free it. The last error is
 *          unchanged.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa ash_version_string
 */
ASH_API const char *ash_version_details(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_ASH_H */
