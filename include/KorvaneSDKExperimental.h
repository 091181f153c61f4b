/*
 * KorvaneSDKExperimental.h: the experimental part of the C interface.
 *
 * These functions may change between versions: playing effects on a sound
 * card instead of the vest, turning the computer's sound into haptics,
 * changing a playing effect, switching to the legacy command back-end, and
 * querying the audio outputs.
 *
 * Unlike the rest of the library, the audio queries and the audio-to-haptics
 * connections report their problems on standard error, not in the log.
 *
 * A call whose back-end is not part of this build returns
 * eOutputNotSupported and leaves its outputs unchanged.
 */
#ifndef KORVANE_SDK_EXPERIMENTAL_H
#define KORVANE_SDK_EXPERIMENTAL_H

#include "KorvaneSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Choose the legacy command back-end (the vest's firmware plays the effects)
 * instead of host rendering. Takes effect at the next scan or connection made
 * while disconnected.
 *
 * \param enable true for the legacy back-end, false for host rendering.
 * An unknown id is ignored.
 */
KVN_API void kvn_exp_enableLegacyBackend(int id, bool enable);

/**
 * Change the volume of a playing effect (host rendering only; ignored
 * otherwise).
 *
 * \param effectId the effect returned by kvn_playEffect().
 * \param volume percent of the pattern's level, 0 to 250.
 */
KVN_API void kvn_exp_setEffectVolume(int id, int effectId, float volume);

/**
 * Change the speed of a playing effect (host rendering only; ignored
 * otherwise).
 *
 * \param speed playback speed factor, 0.01 to 100.
 */
KVN_API void kvn_exp_setEffectSpeed(int id, int effectId, float speed);

/**
 * Fill an audio-settings record with the defaults: "default_output",
 * "any_API", 48000 Hz, 256 frames, the device's channel count and latency.
 * The strings point to constant library text.
 *
 * \param settings the record; NULL is ignored.
 */
KVN_API void kvn_exp_defaultAudioSettings(kvn_audio_settings_t *settings);

/**
 * Play the effects on a multi-channel audio output instead of the vest.
 *
 * The output is opened on the worker thread; the connection callback
 * receives (eConnected, eNoError, 0xFFFFFFFF) once it plays.
 *
 * \param preset how the output is chosen; eCustomDevice uses settings as given.
 * \param settings the output (copied; the strings are copied too).
 * \returns 0 when the connection started; eInvalidParam for a buffer size or
 *          channel count of 0; eProcessRunning or eAlreadyConnected when not
 *          disconnected; eOutputNotSupported when this build cannot play on
 *          audio outputs; eNoInstance for an unknown id.
 */
KVN_API int kvn_exp_connectAudio(int id, kvn_audio_preset_t preset, kvn_audio_settings_t settings);

/**
 * Turn the sound the computer plays into haptics on the vest.
 *
 * \param loopbackDevice the capture device to listen to; NULL for the one of
 *                       the default output.
 * \returns 0 when the connection started; eInvalidParam when no matching
 *          capture device exists (always the case on Linux, which lacks the
 *          WASAPI audio interface); eAlreadyConnected when not disconnected;
 *          ePortAudioError; eNoInstance for an unknown id.
 */
KVN_API int kvn_exp_connectAsh(int id, kvn_output_t output, uint32_t serialNumber,
                               const char *loopbackDevice);

/**
 * Turn the sound the computer plays into haptics on an audio output.
 * Same results as kvn_exp_connectAsh() and kvn_exp_connectAudio().
 */
KVN_API int kvn_exp_connectAshAudio(int id, kvn_audio_preset_t preset, const char *loopbackDevice,
                                    kvn_audio_settings_t settings);

/**
 * Set the audio-to-haptics volume (only while that back-end is in use).
 * \returns 0 for any known id; eNoInstance for an unknown id.
 */
KVN_API int kvn_exp_setAshVolume(int id, float volume);

/**
 * Get the audio-to-haptics volume.
 * \returns the volume; 0.0 when another back-end is in use; -9.0 for an
 *          unknown id.
 */
KVN_API float kvn_exp_getAshVolume(int id);

/**
 * Choose the audio-to-haptics preset.
 * \param preset 0 to 3 (names from kvn_exp_listAshPresets()).
 * \returns 0; eInvalidParam for a preset outside 0 to 3; eAshError when
 *          another back-end is in use; eNoInstance for an unknown id.
 */
KVN_API int kvn_exp_setAshPreset(int id, int preset);

/**
 * Get the audio-to-haptics preset.
 * \returns the preset; 0 when another back-end is in use; eNoInstance for an
 *          unknown id.
 */
KVN_API int kvn_exp_getAshPreset(int id);

/**
 * List the names of the four audio-to-haptics presets.
 *
 * \param names receives an array of count library-owned strings, valid for
 *              the whole process.
 * \param count receives 4.
 * \returns 0; eInvalidParam for a NULL argument; eOutputNotSupported when
 *          this build has no audio-to-haptics library.
 */
KVN_API int kvn_exp_listAshPresets(const char ***names, int *count);

/**
 * List the audio outputs (each name once).
 *
 * \param names receives a library-owned array, valid until the next call of
 *              this function.
 * \param count receives its length.
 * \returns 0; eOutputNotSupported when there is no output (names then holds
 *          "noDevice"); ePortAudioError; eInvalidParam for a NULL argument.
 *
 * \threadsafety Not concurrently with another audio query or a running audio
 *               output.
 */
KVN_API int kvn_exp_getOutputDevicesNames(const char ***names, int *count);

/**
 * List the loopback capture devices usable by kvn_exp_connectAsh().
 * \returns 0; eOutputNotSupported when the WASAPI audio interface is missing
 *          (always on Linux); ePortAudioError; eInvalidParam for NULL.
 */
KVN_API int kvn_exp_getLoopbackDevicesNames(const char ***names, int *count);

/**
 * List the host audio APIs through which an output can be reached.
 * \returns 0; eOutputNotSupported when none (apis then holds "noAPI");
 *          ePortAudioError; eInvalidParam for NULL.
 */
KVN_API int kvn_exp_getOutputDeviceAPIs(const char *outputName, const char ***apis, int *count);

/**
 * Describe an output reached through an API.
 *
 * \param maxChannels receives its maximum channel count.
 * \param defaultLowLatency receives its default low latency, seconds.
 * \param defaultHighLatency receives its default high latency, seconds.
 * \returns 0; eInvalidParam when no such output exists; ePortAudioError.
 */
KVN_API int kvn_exp_getOutputDeviceInfo(const char *outputName, const char *apiName, int *maxChannels,
                                        float *defaultLowLatency, float *defaultHighLatency);

/**
 * List the standard sample rates (8000 to 192000 Hz) an output supports.
 *
 * \param rates receives a library-owned array, valid until the next call of
 *              this function.
 * \returns 0; eOutputNotSupported when none is supported; eInvalidParam when
 *          no such output exists (rates then holds all 13 standard rates);
 *          ePortAudioError.
 */
KVN_API int kvn_exp_getSupportedStandardSampleRates(const char *outputName, const char *apiName,
                                                    uint32_t **rates, int *count);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_SDK_EXPERIMENTAL_H */
