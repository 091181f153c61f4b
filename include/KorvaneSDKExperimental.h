/**
 * \file
 * The experimental part of the C interface of libKorvaneSDK.so.
 *
 * These functions may change between versions. They cover playing effects on
 * a sound card instead of the vest, turning the computer's sound into
 * haptics (audio-to-haptics), changing a playing effect, selecting the legacy
 * command back-end, and querying the audio outputs.
 *
 * What this build offers:
 * - kvn_exp_connectAudio() and kvn_exp_defaultAudioSettings(): effects are
 *   rendered on the host and played on a multi-channel audio output.
 * - kvn_exp_setEffectVolume() and kvn_exp_setEffectSpeed(), for effects
 *   rendered on the host.
 * - kvn_exp_enableLegacyBackend(): the legacy command back-end, for vests
 *   whose firmware plays effects itself. It scans and connects over USB,
 *   WiFi and Bluetooth, sends each sample of a pattern as a play command and
 *   shares the vest's 10 playing slots by priority (see KorvaneSDK.h and
 *   docs/legacy-backend.md).
 *
 * - The audio device queries, which need no instance:
 *   kvn_exp_getOutputDevicesNames(), kvn_exp_getOutputDeviceAPIs(),
 *   kvn_exp_getOutputDeviceInfo(), kvn_exp_getSupportedStandardSampleRates()
 *   and kvn_exp_getLoopbackDevicesNames(); and kvn_exp_listAshPresets().
 *   Each audio query starts and stops PortAudio, and reports its problems on
 *   the process's standard error, not in the log. PortAudio's own start-up
 *   messages go to the file /tmp/korvanePortaudioInit.log; standard error is
 *   given back as it was. Whatever else the process writes on standard error
 *   while PortAudio starts lands in that file too. The file is only written
 *   when it is a plain file of the process's user (or new): a link, a pipe
 *   or another user's file under that name is left untouched, and the
 *   messages then stay on standard error (said once in the log). kvn_exp_connectAudio() does not need the queries:
 *   it finds its output from the settings or a preset.
 *
 * - kvn_exp_getLastRefusalReason(): why an instance refused, beyond the
 *   code (a pattern's line and column, a vest with another serial number).
 *
 * - Audio-to-haptics: kvn_exp_connectAsh() and kvn_exp_connectAshAudio()
 *   turn the sound captured from a capture device into haptics on the vest
 *   or an audio output; kvn_exp_setAshVolume(), kvn_exp_getAshVolume(),
 *   kvn_exp_setAshPreset() and kvn_exp_getAshPreset() adjust it. On Linux
 *   the capture device must be named: see kvn_exp_connectAsh().
 *
 * Threads: the rules of KorvaneSDK.h apply. The functions without an
 * instance id need no instance.
 */
#ifndef KORVANE_SDK_EXPERIMENTAL_H
#define KORVANE_SDK_EXPERIMENTAL_H

#include "KorvaneSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Select the legacy command back-end, or host rendering again.
 *
 * In the legacy back-end the vest's firmware plays the effects: each sample
 * of a pattern is sent to the vest as a play command, the vest's 10 playing
 * slots go to the effects by priority (kvn_effect_properties_t) and the
 * effects that do not fit play muted. Scans and connections work over USB,
 * WiFi and Bluetooth as with host rendering; the connection asks the vest
 * for its serial number, version and model, and ends with eConnectionFailed
 * in the connection callback when the vest does not answer. Pattern and
 * effect calls queue their requests, which the back-end's own thread sends;
 * kvn_pauseAll() and kvn_resumeAll() may answer ePriorityCommandPending.
 * Where a function of KorvaneSDK.h answers differently with this back-end,
 * its description says so; docs/legacy-backend.md describes the whole.
 *
 * The choice takes effect at the next kvn_scanDevices() or
 * kvn_connectDevice() made while the instance is disconnected, which
 * replaces the back-end: the scan results, effects, accumulation windows and
 * global intensity boost of the previous back-end are dropped, while the
 * loaded patterns and the connection callback are kept. The patterns are
 * loaded into the new back-end at the start of its next connection; until
 * then, plays of them fail with eCorePatternNotAllocated (host rendering) or
 * eInvalidParam (legacy back-end). The legacy back-end cannot load a pattern
 * with more than 5 samples playing at once: such a pattern is left out when
 * the patterns are loaded again, with a warning in the log.
 * kvn_exp_connectAudio() always uses host rendering, and
 * kvn_exp_connectAsh() and kvn_exp_connectAshAudio() the audio-to-haptics
 * back-end.
 *
 * \param id the instance id. An unknown id is ignored.
 * \param enable true for the legacy back-end, false for host rendering (the
 *               default).
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_scanDevices, kvn_connectDevice
 */
KVN_API void kvn_exp_enableLegacyBackend(int id, bool enable);

/**
 * Change the volume of a playing effect.
 *
 * The new volume applies from the next rendered block. It is not
 * range-checked; a negative value or NaN silences the effect. Nothing happens
 * for an unknown effect id or while the legacy back-end is in use: it keeps
 * sending each sample at the volume given to kvn_playEffect().
 *
 * \param id the instance id. An unknown id is ignored.
 * \param effectId an effect id from kvn_playEffect().
 * \param volume percent of the pattern's level, as the volume of
 *               kvn_effect_properties_t (0 to 250 there).
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_playEffect, kvn_exp_setEffectSpeed
 */
KVN_API void kvn_exp_setEffectVolume(int id, int effectId, float volume);

/**
 * Change the speed of a playing effect.
 *
 * The new speed applies from the next rendered block. It is not
 * range-checked: keep it within the range that kvn_playEffect() accepts.
 * Nothing happens for an unknown effect id or while the legacy back-end is
 * in use: it keeps the speed given to kvn_playEffect().
 *
 * \param id the instance id. An unknown id is ignored.
 * \param effectId an effect id from kvn_playEffect().
 * \param speed playback speed factor, as the speed of
 *              kvn_effect_properties_t (0.01 to 100 there).
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_playEffect, kvn_exp_setEffectVolume
 */
KVN_API void kvn_exp_setEffectSpeed(int id, int effectId, float speed);

/**
 * Fill an audio-settings record with the defaults.
 *
 * The defaults are: the system default output ("default_output"), any API
 * ("any_API"), 48000 Hz, 256 frames per buffer, the output's maximum channel
 * count (-1) and its default latency (0). The two strings point to constant
 * library text, valid for the whole process.
 *
 * \param settings the record to fill; NULL is ignored.
 *
 * \threadsafety Any thread: it touches only the record.
 *
 * \sa kvn_exp_connectAudio, kvn_audio_settings_t
 */
KVN_API void kvn_exp_defaultAudioSettings(kvn_audio_settings_t *settings);

/**
 * Play the effects on a multi-channel audio output instead of the vest.
 *
 * Each actuator's samples go to one output channel, through PortAudio. If
 * the legacy back-end is in use, the call first switches the instance to host
 * rendering, even when it then refuses. An accepted call sets the state to
 * eConnecting and returns at once. On
 * the worker thread the instance reloads its patterns, applies the preset,
 * finds the output and opens it; once it plays, the connection callback
 * receives (eConnected, eNoError, 0xFFFFFFFF). When the output cannot be used
 * the callback receives eDisconnected with eInvalidParam (no output matches
 * the settings or accepts their format), ePortAudioError, or
 * eOutputNotSupported (a preset outside kvn_audio_preset_t). After
 * kvn_disconnectDevice() it receives eDisconnected with eNoError. The vest's
 * scan results are dropped.
 *
 * \param id the instance id.
 * \param preset how the output is chosen; eCustomDevice uses the settings as
 *               given, every other preset overwrites all of them but the
 *               buffer size.
 * \param settings the output, usually from kvn_exp_defaultAudioSettings();
 *                 copied, strings included.
 * \returns 0 when the connection started; eAlreadyConnected when the instance
 *          is connected, connecting or disconnecting; eInvalidParam for a
 *          buffer size of 0 or above 65536, or a channel count of 0;
 *          eProcessRunning while a scan runs or when called from the
 *          connection callback; eNoInstance for an unknown id; eOther on an
 *          internal failure.
 *
 * \threadsafety One application thread at a time per instance. A call from
 *               the connection callback is refused: start the connection
 *               from an application thread.
 *
 * \sa kvn_exp_defaultAudioSettings, kvn_disconnectDevice,
 *     kvn_setConnectionCallback
 */
KVN_API int kvn_exp_connectAudio(int id, kvn_audio_preset_t preset, kvn_audio_settings_t settings);

/**
 * Turn the sound the computer plays into haptics on the vest.
 *
 * The sound is captured from a capture device, turned into one haptic
 * signal and streamed to every actuator; the instance switches to the
 * audio-to-haptics back-end (see kvn_exp_setAshVolume()), which stays in use
 * until a kvn_scanDevices() or kvn_connectDevice() selects another. While it
 * is in use, effects cannot be played.
 *
 * The capture device is found while PortAudio runs for this call:
 * - Where PortAudio has the WASAPI host API (Windows), the first of its
 *   devices whose name begins with loopbackDevice, or with the name of the
 *   default output when loopbackDevice is NULL.
 * - Elsewhere (always on Linux), the first capture device of PortAudio's ALSA
 *   host API whose name begins with loopbackDevice, for example "default"
 *   with the speakers' monitor as the default source (see
 *   docs/troubleshooting.md and kvn_exp_getLoopbackDevicesNames()). NULL is
 *   refused.
 *
 * The device found is named on standard output: ">>> KorvaneSDK
 * [Experimental] loopback input device used for ASH: NAME". Problems are
 * reported on standard error: "Audio interface WASAPI not found" (NULL
 * without WASAPI, or no ALSA host API), "Could not find a loopback device
 * named NAME", "Default audio output is an Ambrelt device, please specify the
 * loopback device explicitly or change the default audio output of the
 * computer" (NULL when the default output is the maker's own audio device),
 * or "Could not initialize PortAudio: REASON".
 *
 * An accepted call connects as kvn_connectDevice() does, with the same
 * connection callbacks; the capture starts once the vest is connected. If
 * the capture cannot start (the device refuses, or its rate is one the
 * haptics cannot use), the vest stays connected and still; the reason is in
 * the log under the tag "AshLoopback".
 *
 * \param id the instance id.
 * \param output the link to the vest, as for kvn_connectDevice().
 * \param serialNumber the vest's serial number, as for kvn_connectDevice().
 * \param loopbackDevice the beginning of the capture device's name; NULL for
 *                       the default output's (WASAPI only).
 * \returns 0 when the connection started; eAlreadyConnected when the instance
 *          is connected, connecting or disconnecting; eInvalidParam when no
 *          capture device was found (the back-end is then unchanged) or for
 *          an output that is not a value of kvn_output_t; ePortAudioError when PortAudio cannot start; the refusals of
 *          kvn_connectDevice(); eNoInstance for an unknown id; eOther on an
 *          internal failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_exp_connectAshAudio, kvn_exp_setAshVolume, kvn_exp_setAshPreset,
 *     kvn_disconnectDevice
 */
KVN_API int kvn_exp_connectAsh(int id, kvn_output_t output, uint32_t serialNumber,
                               const char *loopbackDevice);

/**
 * Turn the sound the computer plays into haptics on an audio output.
 *
 * The capture device is found, and the instance switches to the
 * audio-to-haptics back-end, as for kvn_exp_connectAsh(). The output is
 * then chosen and opened as by kvn_exp_connectAudio(), with the same
 * connection callbacks; every output channel carries the same haptic
 * signal. The capture starts once the output plays; if it cannot start, the
 * output stays silent and the reason is in the log under the tag
 * "AshLoopback".
 *
 * \param id the instance id.
 * \param preset how the output is chosen, as for kvn_exp_connectAudio().
 * \param loopbackDevice the beginning of the capture device's name; NULL for
 *                       the default output's (WASAPI only).
 * \param settings the output, as for kvn_exp_connectAudio(); copied.
 * \returns 0 when the connection started; eAlreadyConnected when the instance
 *          is connected, connecting or disconnecting; eInvalidParam when no
 *          capture device was found (the back-end is then unchanged) or for
 *          a buffer size of 0 or above 65536, or a channel count of 0;
 *          ePortAudioError when
 *          PortAudio cannot start; the other refusals of
 *          kvn_exp_connectAudio(); eNoInstance for an unknown id; eOther on
 *          an internal failure.
 *
 * \threadsafety As kvn_exp_connectAsh().
 *
 * \sa kvn_exp_connectAsh, kvn_exp_connectAudio
 */
KVN_API int kvn_exp_connectAshAudio(int id, kvn_audio_preset_t preset, const char *loopbackDevice,
                                    kvn_audio_settings_t settings);

/**
 * Set the volume of the audio-to-haptics back-end.
 *
 * The haptic signal is multiplied by the volume, then limited to -1..1; it
 * applies from the next block streamed. Nothing happens unless the
 * audio-to-haptics back-end is in use (after kvn_exp_connectAsh() or
 * kvn_exp_connectAshAudio() was accepted, until another back-end is
 * selected). A new back-end starts at 1.0.
 *
 * \param id the instance id.
 * \param volume the gain: 1.0 as captured, 0 silences; negative values and
 *               NaN count as 0; no upper limit.
 * \returns 0 for any known id; eNoInstance for an unknown id; eOther on an
 *          internal failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_exp_getAshVolume
 */
KVN_API int kvn_exp_setAshVolume(int id, float volume);

/**
 * Get the volume of the audio-to-haptics back-end.
 *
 * \param id the instance id.
 * \returns the volume (negative values stored as 0) while the
 *          audio-to-haptics back-end is in use, otherwise 0.0; -9.0
 *          (eNoInstance as a float) for an unknown id or on an internal
 *          failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_exp_setAshVolume
 */
KVN_API float kvn_exp_getAshVolume(int id);

/**
 * Choose the preset of the audio-to-haptics back-end.
 *
 * The preset shapes the pulses and the rumble (kvn_exp_listAshPresets()
 * names them). While the capture runs it applies at once and the synthesis
 * starts over; otherwise from the start of the capture.
 *
 * \param id the instance id.
 * \param preset 0 to 3.
 * \returns 0; eInvalidParam for a preset outside 0 to 3; eAshError when the
 *          audio-to-haptics back-end is not in use; eNoInstance for an
 *          unknown id; eOther on an internal failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_exp_getAshPreset, kvn_exp_listAshPresets
 */
KVN_API int kvn_exp_setAshPreset(int id, int preset);

/**
 * Get the preset of the audio-to-haptics back-end.
 *
 * \param id the instance id.
 * \returns the preset, 0 to 3, while the audio-to-haptics back-end is in use
 *          (0 for a new one), otherwise 0; eNoInstance for an unknown id;
 *          eOther on an internal failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_exp_setAshPreset
 */
KVN_API int kvn_exp_getAshPreset(int id);

/**
 * List the names of the audio-to-haptics presets.
 *
 * The names of presets 0 to 3, in that order: "Default", "Sharp", "Crunchy"
 * and "Smooth" (those of ash_preset_to_str() in KorvaneASH.h).
 *
 * \param names receives the array of names; must not be NULL. The array and
 *              its strings belong to the library and stay valid for the
 *              whole process; do not modify them.
 * \param count receives the number of names, 4; must not be NULL.
 * \returns 0; eInvalidParam if an argument is NULL; eOther on an internal
 *          failure.
 *
 * \threadsafety Any thread.
 *
 * \sa kvn_exp_setAshPreset
 */
KVN_API int kvn_exp_listAshPresets(const char ***names, int *count);

/**
 * List the names of the audio outputs.
 *
 * Every device PortAudio lists with at least one output channel, in
 * PortAudio's order, each name once (a name reached through several host
 * APIs appears once: see kvn_exp_getOutputDeviceAPIs()). On Linux these are
 * ALSA's devices, such as "default", "pulse" or "pipewire" on a desktop, and
 * the sound cards.
 *
 * Problems are reported on standard error: "Could not initialize PortAudio:
 * REASON" or "PortAudio raised an error: REASON" (ePortAudioError, outputs
 * unchanged); "Empty device list." when PortAudio lists no device at all
 * (eOutputNotSupported, outputs unchanged); "No output audio device found"
 * when no device has an output (eOutputNotSupported, and the list is the
 * single name "noDevice").
 *
 * \param names receives the array of names; must not be NULL. The array
 *              belongs to the library and stays valid until the next call of
 *              this function on the same thread.
 * \param count receives the number of names; must not be NULL.
 * \returns 0 when outputs were found; eOutputNotSupported or ePortAudioError
 *          as above; eInvalidParam if an argument is NULL; eOther on an
 *          internal failure.
 *
 * \threadsafety Any thread, also while other audio queries run or audio
 *               outputs play: PortAudio stays started while any call needs
 *               it.
 *
 * \sa kvn_exp_getOutputDeviceAPIs, kvn_exp_connectAudio
 */
KVN_API int kvn_exp_getOutputDevicesNames(const char ***names, int *count);

/**
 * List the capture devices that audio-to-haptics could listen to.
 *
 * Where PortAudio has the WASAPI host API (Windows), its capture devices.
 * Elsewhere (always on Linux) the capture devices of PortAudio's ALSA host
 * API, in PortAudio's order, each name once: a sound server's monitor source
 * (the sound going to the speakers) reaches PortAudio through ALSA's
 * "default", "pulse" or "pipewire" device, and an ALSA loopback card (module
 * snd-aloop) as a capture device of its own. See docs/troubleshooting.md.
 *
 * Problems are reported on standard error: "Could not initialize PortAudio:
 * REASON" (ePortAudioError, outputs unchanged); "Audio interface WASAPI not
 * found" when neither host API has a capture device (eOutputNotSupported,
 * outputs unchanged); "No loopback audio device found" when WASAPI has none
 * (eOutputNotSupported, and the list is the single name "noDevice").
 * eOther, outputs unchanged, when PortAudio has no information on one of the
 * devices.
 *
 * \param names receives the array of names; must not be NULL. The array
 *              belongs to the library and stays valid until the next call of
 *              this function on the same thread.
 * \param count receives the number of names; must not be NULL.
 * \returns 0 when capture devices were found; eOutputNotSupported,
 *          ePortAudioError or eOther as above; eInvalidParam if an argument
 *          is NULL.
 *
 * \threadsafety Any thread, also while other audio queries run or audio
 *               outputs play: PortAudio stays started while any call needs
 *               it.
 *
 * \sa kvn_exp_connectAsh
 */
KVN_API int kvn_exp_getLoopbackDevicesNames(const char ***names, int *count);

/**
 * List the host audio APIs through which an audio output can be reached.
 *
 * The names of the PortAudio host APIs (for example "ALSA" or "JACK Audio
 * Connection Kit") of the devices with at least one output channel whose
 * name is exactly outputName, in PortAudio's order, each once.
 *
 * Problems are reported on standard error: "Could not initialize PortAudio:
 * REASON" or "PortAudio raised an error: REASON" (ePortAudioError, outputs
 * unchanged); "Device NAME does not support any API." when no output has
 * that name (eOutputNotSupported, and the list is the single name "noAPI").
 *
 * \param outputName the output's name, as from
 *                   kvn_exp_getOutputDevicesNames(); must not be NULL.
 * \param apis receives the array of API names; must not be NULL. The array
 *             belongs to the library and stays valid until the next call of
 *             this function on the same thread.
 * \param count receives the number of names; must not be NULL.
 * \returns 0 when APIs were found; eOutputNotSupported or ePortAudioError as
 *          above; eInvalidParam if an argument is NULL; eOther on an
 *          internal failure.
 *
 * \threadsafety Any thread, also while other audio queries run or audio
 *               outputs play: PortAudio stays started while any call needs
 *               it.
 *
 * \sa kvn_exp_getOutputDevicesNames, kvn_exp_getOutputDeviceInfo
 */
KVN_API int kvn_exp_getOutputDeviceAPIs(const char *outputName, const char ***apis, int *count);

/**
 * Describe an audio output reached through a host audio API.
 *
 * The output is the first device with at least one output channel whose
 * name is exactly outputName and whose host API's name is exactly apiName.
 *
 * Problems are reported on standard error: "Could not initialize PortAudio:
 * REASON" or "PortAudio raised an error: REASON" (ePortAudioError); "Could
 * not find a device named NAME using API" (eInvalidParam). The outputs are
 * then unchanged.
 *
 * \param outputName the output's name; must not be NULL.
 * \param apiName the host audio API's name, as from
 *                kvn_exp_getOutputDeviceAPIs(); must not be NULL.
 * \param maxChannels receives the maximum number of output channels; must not
 *                    be NULL.
 * \param defaultLowLatency receives the default low output latency, seconds;
 *                          must not be NULL.
 * \param defaultHighLatency receives the default high output latency,
 *                           seconds; must not be NULL.
 * \returns 0; eInvalidParam when there is no such output or an argument is
 *          NULL; ePortAudioError as above; eOther on an internal failure.
 *
 * \threadsafety Any thread, also while other audio queries run or audio
 *               outputs play: PortAudio stays started while any call needs
 *               it.
 *
 * \sa kvn_exp_getOutputDeviceAPIs, kvn_exp_getSupportedStandardSampleRates
 */
KVN_API int kvn_exp_getOutputDeviceInfo(const char *outputName, const char *apiName, int *maxChannels,
                                        float *defaultLowLatency, float *defaultHighLatency);

/**
 * List the standard sample rates that an audio output supports.
 *
 * The standard rates are 8000, 9600, 11025, 12000, 16000, 22050, 24000,
 * 32000, 44100, 48000, 88200, 96000 and 192000 Hz. The output is found as by
 * kvn_exp_getOutputDeviceInfo(); each rate is tried with all its output
 * channels and 16-bit samples, and the list keeps those PortAudio accepts, in
 * that order.
 *
 * When the output cannot be asked, the list holds all 13 standard rates and
 * the result says why: ePortAudioError ("Could not initialize PortAudio:
 * REASON" or "PortAudio raised an error: REASON" on standard error) or
 * eInvalidParam ("Could not find a device named NAME using API"). When the
 * output takes none of them, the list is the single value 0xFFFFFFFF, the
 * result eOutputNotSupported, and standard error reads "Device NAME using
 * APIdoes not support any standard sample rates.".
 *
 * \param outputName the output's name; must not be NULL.
 * \param apiName the host audio API's name; must not be NULL.
 * \param rates receives the array of rates, Hz; must not be NULL. The array
 *              belongs to the library and stays valid until the next call of
 *              this function on the same thread.
 * \param count receives the number of rates; must not be NULL.
 * \returns 0 when rates were found; eInvalidParam, ePortAudioError or
 *          eOutputNotSupported as above; eInvalidParam also if an argument is
 *          NULL (outputs unchanged); eOther on an internal failure.
 *
 * \threadsafety Any thread, also while other audio queries run or audio
 *               outputs play: PortAudio stays started while any call needs
 *               it.
 *
 * \sa kvn_exp_getOutputDeviceInfo
 */
KVN_API int kvn_exp_getSupportedStandardSampleRates(const char *outputName, const char *apiName,
                                                    uint32_t **rates, int *count);

/**
 * Why the instance last refused: the reason behind the code of its latest
 * refused call, or of the latest connection or scan that came to nothing.
 *
 * A refused call of this instance that returns a kvn_error_t (and
 * kvn_connectDevice(), whose refusals are not returned) replaces the reason;
 * so does a connection that ends with an error in the connection callback
 * (the reason is set before the callback runs, so the callback can read it)
 * and a scan that finds no vest. Calls that succeed leave it as it was. The
 * text says more than kvn_getErrorText() of the code, for example:
 * - a pattern that is not JSON: "line 3, column 5: syntax error while
 *   parsing object - unexpected string literal; expected '}'" (line and
 *   column 1-based, as `korvane validate` shows them);
 * - a pattern the engine refuses: each problem with its place in the
 *   document, "tracks[0].samples[0].speed: missing (required: a number >=
 *   0)";
 * - play properties out of bounds: "volume 300 is out of 0..250";
 * - a vest with another serial number: "WiFi: the vest at 10.0.0.2:5000 has
 *   serial number 4321, not 1234";
 * - what a link found or met: "WiFi: no vest answered the discovery sent
 *   to 192.168.1.255", "WiFi: no network interface has an IPv4 address
 *   apart from loopback", "Bluetooth: ..." (the system's error);
 * - otherwise the warnings and errors the call wrote to the log, joined by
 *   "; ".
 * The codes and the log's lines are the same with or without this function.
 *
 * \param id the instance id.
 * \returns the reason, "" when the instance has refused nothing yet, when
 *          the refusal gave no more than its code, or for an unknown id. The
 *          text belongs to the library and stays valid until the next call
 *          of this function on the same thread; at most about 2000 bytes.
 *
 * \threadsafety Any thread. A refusal on another thread of the same instance
 *               may replace the reason between a call and this one.
 *
 * \sa kvn_getErrorText, kvn_loadPatternFromJSON, kvn_connectDevice,
 *     kvn_setConnectionCallback
 */
KVN_API const char *kvn_exp_getLastRefusalReason(int id);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_SDK_EXPERIMENTAL_H */
