/*
 * KorvaneSDK.h: the C interface of libKorvaneSDK.so, SDK version "1.6.2".
 *
 * The library finds haptic vests on USB, WiFi and Bluetooth, renders haptic
 * patterns (JSON documents) on the host and streams them to the vest.
 *
 * A program goes through these steps:
 *
 *   int sdk = kvn_createSDKInstance("logs/haptics.log");
 *   kvn_setConnectionCallback(sdk, onConnection, NULL);
 *   kvn_scanDevices(sdk, eAutodetect);           // runs in the background
 *   while (kvn_scanStatus(sdk) == 1) sleep...;
 *   kvn_device_info_t *dev = kvn_getFirstScannedDevice(sdk);
 *   kvn_connectDevice(sdk, eAutodetect, dev->serialNumber);
 *   int pattern = kvn_loadPatternFromJSON(sdk, jsonText);
 *   kvn_effect_properties_t props;
 *   kvn_defaultEffectProperties(&props);
 *   int effect = kvn_playEffect(sdk, pattern, props);
 *   ...
 *   kvn_disconnectDevice(sdk);
 *   kvn_freeSDKInstance(sdk);
 *
 * Results. Functions that return an int give 0 or a positive identifier on
 * success and a negative kvn_error_t on failure. No function throws or aborts
 * on bad input.
 *
 * Back-ends. An instance serves its calls through a back-end. A build that
 * lacks the back-end a call needs says so in the log and answers
 * eOutputNotSupported for scans and connections, eOther for pattern and
 * effect calls; nothing reports a success that did not happen.
 *
 * Threads. Create and free instances while no other thread calls into the
 * library. Calls on one instance are expected from one application thread at
 * a time; different instances may be used from different threads. The
 * connection callback runs on the instance's worker thread; the log callback
 * runs on whichever thread writes the message.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef KORVANE_SDK_H
#define KORVANE_SDK_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KVN_API __attribute__((visibility("default")))
#else
#define KVN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Codes and enumerations                                                    */
/* ------------------------------------------------------------------------ */

/**
 * Result codes. 0 is success; every failure is negative. The numbers are
 * stable: store and compare them directly.
 */
typedef enum kvn_error_t {
    eNoError = 0,                       /**< "No error" */
    eOther = -1,                        /**< "Other": a failure without a more precise code */
    eInvalidParam = -2,                 /**< "Invalid parameter" */
    eNoDeviceConnected = -3,            /**< "No device connected" */
    eOutputNotSupported = -4,           /**< "Output is not supported on this platform" */
    eInvalidJson = -5,                  /**< "Invalid Json" */
    eDeviceNotReachable = -6,           /**< "Device not reachable" */
    ePriorityCommandPending = -7,       /**< "A priority command is waiting to be processed" */
    eNoSlotAvailable = -8,              /**< "No available slot on the board" */
    eNoInstance = -9,                   /**< "No Korvane instance created": unknown instance id */
    eInvalidMessage = -10,              /**< "Received an invalid message" */
    eProcessRunning = -11,              /**< "Process is already running": a scan or connection is in progress */
    eAlreadyConnected = -12,            /**< "A device is already connected" */
    eConnectionFailed = -13,            /**< connection failed (legacy back-end only) */
    ePlayIgnored = -14,                 /**< "Play was ignored due to overall trigger strategy" */
    ePortAudioError = -15,              /**< "PortAudio raised an error" */
    eSocketError = -16,                 /**< "An error happened with the socket" */
    eAshError = -17,                    /**< "ZUR-ez library returned an error" */
    eCoreInvalidOperation = -92,        /**< "Core - Invalid Operation" */
    eCoreSequenceAlreadyPlaying = -93,  /**< "Core - Sequence already playing" */
    eCorePatternInUse = -94,            /**< "Core - Pattern in use" */
    eCorePatternNotAllocated = -95,     /**< "Core - Pattern not allocated": unknown pattern id */
    eCoreSequenceNotAllocated = -96,    /**< "Core - Sequence not allocated": unknown effect id */
    eCoreInstanceAllocated = -97,       /**< "Core - Instance already allocated" */
    eCoreInvalidLayout = -98,           /**< "Core - Invalid layout" */
    eCoreInvalidKvx = -99,              /**< "Core - Invalid kvx file": the pattern document is invalid */
    eCoreInvalidArgument = -100         /**< "Core - Invalid argument" */
} kvn_error_t;

/** The link a scan or connection uses. */
typedef enum kvn_output_t {
    eAutodetect = 0, /**< every link: USB, then WiFi, then Bluetooth */
    eBluetooth = 1,  /**< Bluetooth RFCOMM */
    eUsb = 2,        /**< USB HID */
    eWifi = 3        /**< WiFi (UDP on the local network) */
} kvn_output_t;

/** Connection state of an instance, as returned by kvn_connectionStatus(). */
typedef enum kvn_connection_state_t {
    eDisconnected = -1, /**< no device, nothing in progress (initial state) */
    eConnected = 0,     /**< a device or audio output is connected and streaming */
    eConnecting = 1,    /**< a connection is being made */
    eDisconnecting = 2, /**< a disconnection is under way */
    eReconnecting = 3   /**< reserved; never entered by this library */
} kvn_connection_state_t;

/** Severity of a log message. Messages below eLogInfo are never emitted. */
typedef enum kvn_log_level_t {
    eLogTrace = 0,
    eLogDebug = 1,
    eLogInfo = 2,
    eLogWarn = 3,
    eLogErr = 4,
    eLogCritical = 5,
    eLogOff = 6
} kvn_log_level_t;

/**
 * How an audio output is chosen when effects are played on a sound card
 * instead of the vest. Every preset but eCustomDevice overwrites the device
 * name, API, sample rate, channel count and latency of the settings.
 */
typedef enum kvn_audio_preset_t {
    eCustomDevice = 0,  /**< use the settings as given */
    eKorvaneDevice = 1, /**< device "KORVANE", any API, 48000 Hz, 20 channels */
    eVtxDeviceA = 2,    /**< VTX MK I style device, any API, 48000 Hz, 20 channels */
    eVtxDeviceB = 3,    /**< same as eVtxDeviceA */
    eUsbAudioDac = 4,   /**< a USB audio DAC, any API, 48000 Hz, 2 channels */
    eVtxDeviceC = 5     /**< same as eVtxDeviceA */
} kvn_audio_preset_t;

/** Vest model as reported by the vest. Unknown values read as eDeviceTypeUnknown. */
typedef enum kvn_device_type_t {
    eDeviceTypeUnknown = -1,
    eDeviceType01100101 = 0x01100101,
    eDeviceType0122FFFF = 0x0122FFFF,
    eDeviceType0123FFFF = 0x0123FFFF
} kvn_device_type_t;

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

/**
 * How one effect is played. Fill it with kvn_defaultEffectProperties(), then
 * change what you need. kvn_playEffect() refuses values out of range and
 * NaN in any floating-point field with eInvalidParam.
 */
typedef struct kvn_effect_properties_t {
    int32_t priority;          /**< 1 (highest) to 10 (lowest); default 5. Only the legacy back-end arbitrates with it. */
    float volume;              /**< percent of the pattern's level, 0 to 250; default 100 */
    float speed;               /**< playback speed factor, 0.01 to 100; default 1 */
    int32_t repeatCount;       /**< number of plays; default 1 */
    float repeatDelay;         /**< pause between repetitions, seconds; default 0 */
    float playAtTime;          /**< start offset into the pattern, seconds; default 0 */
    float maxDuration;         /**< maximum play time, seconds; 0 (default) for no limit */
    int32_t effectBoost;       /**< intensity boost -100 to 100, used only with overridePatternBoost; default 0 */
    bool overridePatternBoost; /**< replace the pattern's own boost by effectBoost; default false */
    float height;              /**< vertical shift of the effect over the body, metres (up is positive); default 0 */
    float heading;             /**< rotation about the vertical axis, degrees; default 0 */
    float tilting;             /**< tilt about the right/left axis, degrees; default 0 */
    bool frontBackInversion;   /**< mirror the effect front to back; default false */
    bool upDownInversion;      /**< mirror the effect up to down; default false */
    bool rightLeftInversion;   /**< mirror the effect right to left; default false */
    bool frontBackAddition;    /**< add the front/back mirror image to the effect; default false */
    bool upDownAddition;       /**< add the up/down mirror image to the effect; default false */
    bool rightLeftAddition;    /**< add the right/left mirror image to the effect; default false */
} kvn_effect_properties_t;

/**
 * An audio output for playing effects on a sound card (experimental
 * interface, see KorvaneSDKExperimental.h). Fill it with
 * kvn_exp_defaultAudioSettings().
 */
typedef struct kvn_audio_settings_t {
    const char *deviceName;       /**< output name or name pattern; "default_output" (default) is the system default */
    const char *audioAPI;         /**< host audio API name; "any_API" (default) accepts any */
    uint32_t sampleRate;          /**< stream sample rate, Hz; default 48000 */
    uint32_t bufferSize;          /**< frames per buffer; default 256 */
    int32_t nbStreamChannels;     /**< output channels; negative (default -1) takes the device's maximum */
    float suggestedOutputLatency; /**< output latency, seconds; 0 or less (default 0) takes the device's default */
} kvn_audio_settings_t;

/**
 * One vest found by a scan. The scan result is a singly linked list of these
 * records. The records and their strings belong to the instance: they stay
 * valid until the next scan on that instance, a change of back-end, or
 * kvn_freeSDKInstance().
 */
typedef struct kvn_device_info_t {
    kvn_output_t outputType;          /**< link on which the vest was found: eBluetooth, eUsb or eWifi */
    uint32_t serialNumber;            /**< the value to pass to kvn_connectDevice() */
    kvn_device_type_t deviceType;     /**< vest model */
    const char *deviceVersion;        /**< firmware version text reported by the vest */
    struct kvn_device_info_t *next;   /**< next record, NULL on the last */
} kvn_device_info_t;

/**
 * Called when a connection is made or ends.
 *
 * \param state eConnected once a connection routine succeeded, eDisconnected
 *              when it failed or when a connection ended.
 * \param error eNoError, or why the connection failed or ended.
 * \param serialNumber serial number of the vest concerned (0xFFFFFFFF for an
 *                     audio output).
 * \param userData the pointer given to kvn_setConnectionCallback().
 *
 * \threadsafety Runs on the instance's worker thread, never under a library
 *               lock. It may call kvn_connectionStatus(); it must not start a
 *               scan or a connection, nor free the instance.
 */
typedef void (*kvn_connection_callback_t)(kvn_connection_state_t state, kvn_error_t error,
                                          uint32_t serialNumber, void *userData);

/**
 * Receives every log message of the library once installed with
 * kvn_setLogCallback().
 *
 * \param level severity, eLogInfo or higher.
 * \param tag the part of the library that wrote the message ("Korvane",
 *            "Handler", "QuenraCore", ...).
 * \param message the text; valid only during the call.
 *
 * \threadsafety Runs on the thread that logs, often a library worker thread:
 *               it must be thread-safe.
 */
typedef void (*kvn_log_callback_t)(kvn_log_level_t level, const char *tag, const char *message);

/* ------------------------------------------------------------------------ */
/* Instances                                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Create an SDK instance.
 *
 * The first instance of the process opens the rotating log file (5 MiB per
 * file, 10 files kept; an existing log is rotated away at opening); later
 * instances share that file. No file is created when a log callback was
 * installed first. If the file cannot be set up, one line starting with
 * "Log initialization failed: " is printed on standard output and the
 * instance works without a log file.
 *
 * \param logFileName path of the log file. NULL or "" selects
 *                    "KorvaneLogs/KorvaneSDK.log" under the working directory.
 * \returns the new instance id (0 for the first, then 1, 2, ...; ids are never
 *          reused), or eOther if the instance could not be created.
 *
 * \threadsafety Do not call while another thread calls into the library.
 *
 * \sa kvn_freeSDKInstance
 */
KVN_API int kvn_createSDKInstance(const char *logFileName);

/**
 * Free an instance: stop its stream, disconnect its vest, join its worker
 * thread and release everything it holds.
 *
 * \param id instance id. An unknown or already freed id is ignored.
 *
 * \threadsafety Do not call while another thread calls into the library.
 */
KVN_API void kvn_freeSDKInstance(int id);

/**
 * Get the SDK version, "1.6.2".
 *
 * \returns a library-owned string that lives for the whole process.
 */
KVN_API const char *kvn_getSDKVersion(void);

/**
 * Route every log message of the library to a callback instead of the log
 * file.
 *
 * \param callback the receiver, or NULL to silence all logging.
 * \returns 0.
 *
 * \threadsafety Install it before using instances from several threads.
 */
KVN_API int kvn_setLogCallback(kvn_log_callback_t callback);

/* ------------------------------------------------------------------------ */
/* Scanning and connection                                                   */
/* ------------------------------------------------------------------------ */

/**
 * Start a scan for vests.
 *
 * The scan runs on the instance's worker thread; poll kvn_scanStatus() and
 * read the result with kvn_getFirstScannedDevice().
 *
 * \param id instance id.
 * \param output the link to scan; eAutodetect visits USB, WiFi, Bluetooth.
 * \returns 0 when the scan started; eProcessRunning while a scan, connection
 *          or disconnection runs; eAlreadyConnected while connected;
 *          eOutputNotSupported when this build has no device back-end;
 *          eNoInstance for an unknown id.
 *
 * \sa kvn_scanStatus, kvn_getFirstScannedDevice
 */
KVN_API int kvn_scanDevices(int id, kvn_output_t output);

/**
 * Tell whether a scan is running.
 *
 * \returns 1 while scanning, 0 otherwise, eNoInstance for an unknown id.
 */
KVN_API int kvn_scanStatus(int id);

/**
 * Get the vests found by the last scan.
 *
 * \returns the first record of a linked list, or NULL when nothing was found,
 *          a scan is still running, or the id is unknown. The list belongs to
 *          the instance and stays valid until its next scan, a change of
 *          back-end, or kvn_freeSDKInstance().
 */
KVN_API kvn_device_info_t *kvn_getFirstScannedDevice(int id);

/**
 * Connect to a vest.
 *
 * The connection is made on the instance's worker thread. Its outcome arrives
 * through the connection callback (eConnected, or eDisconnected with the
 * error) and shows in kvn_connectionStatus(); a refusal (scan running,
 * already connected) shows only there and in the log.
 *
 * \param id instance id.
 * \param output the link to use; eAutodetect tries USB, WiFi, Bluetooth.
 * \param serialNumber the vest's serial number; 0 takes the first vest found.
 * \returns 0 for any known id; eNoInstance for an unknown id.
 *
 * \sa kvn_setConnectionCallback, kvn_connectionStatus, kvn_disconnectDevice
 */
KVN_API int kvn_connectDevice(int id, kvn_output_t output, uint32_t serialNumber);

/**
 * Disconnect the vest. The stream stops on the worker thread, then the
 * connection callback receives eDisconnected.
 *
 * \returns 0 when the disconnection started; eNoDeviceConnected when not
 *          connected; eProcessRunning while a connection or disconnection
 *          runs; eNoInstance for an unknown id.
 */
KVN_API int kvn_disconnectDevice(int id);

/**
 * Get the connection state.
 *
 * \returns a kvn_connection_state_t; eDisconnected for an unknown id.
 */
KVN_API kvn_connection_state_t kvn_connectionStatus(int id);

/**
 * Install the connection callback of an instance. It is kept when the
 * instance changes back-end.
 *
 * \param callback the callback, or NULL for none.
 * \param userData passed back to every call of the callback.
 * \returns 0; eNoInstance for an unknown id.
 */
KVN_API int kvn_setConnectionCallback(int id, kvn_connection_callback_t callback, void *userData);

/* ------------------------------------------------------------------------ */
/* The connected vest                                                        */
/* ------------------------------------------------------------------------ */

/**
 * Get the connected vest's serial number.
 *
 * \returns the serial number; 0xFFFFFFFF when no vest is connected or the id
 *          is unknown.
 */
KVN_API uint32_t kvn_getKorvaneSerialNumber(int id);

/**
 * Get the connected vest's serial number as text: two digits of the top
 * byte, two of the second byte, five of the low 16 bits.
 *
 * \returns "noDeviceConnected" when no vest is connected. The buffer is
 *          library-owned and shared by all instances: valid until the next
 *          call of this function. An unknown id returns the buffer unchanged.
 */
KVN_API const char *kvn_getKorvaneSerialNumberAsString(int id);

/**
 * Get the connected vest's firmware version text.
 *
 * \returns "noDeviceConnected" when no vest is connected. Same buffer rules
 *          as kvn_getKorvaneSerialNumberAsString().
 */
KVN_API const char *kvn_getKorvaneVersion(int id);

/**
 * Get the connected vest's model.
 *
 * \returns the model; eDeviceTypeUnknown when none is connected or the id is
 *          unknown.
 */
KVN_API kvn_device_type_t kvn_getKorvaneType(int id);

/**
 * Turn a serial number into its printed form: two digits of the top byte,
 * two of the second byte, four of the low 16 bits ("10113085" for
 * 0x0A0B0C0D). A byte of 100 or more keeps its first two digits only.
 *
 * \returns a library-owned buffer, valid until the next call of this function.
 */
KVN_API const char *kvn_serialNumberToString(uint32_t serialNumber);

/* ------------------------------------------------------------------------ */
/* Intensity                                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Set the intensity boost applied to every effect.
 *
 * The boost scale is logarithmic: the effects' level is raised by
 * 10^(boost/50) percent, so 100 adds 100 percent, 50 adds 10 percent and 0
 * nothing; a negative boost takes the same amount away.
 *
 * \param boost -100 to 100.
 * \returns 0 for any known id (a failure shows in the log); eNoInstance for an
 *          unknown id.
 */
KVN_API int kvn_setGlobalIntensityBoost(int id, int boost);

/**
 * Get the global intensity boost. The value is stored as a whole percentage,
 * so it can read back slightly lower than it was set (75 reads 74; 1 reads 0).
 *
 * \returns the boost, -100 to 100; eNoInstance for an unknown id.
 */
KVN_API int kvn_getGlobalIntensityBoost(int id);

/**
 * Get a pattern's own boost as the back-end holds it, truncated to a whole
 * number. The streaming back-end holds the document's "patternBoost" divided
 * by 100, so this reads 0 for any boost between -99 and 99 and 1 for 100.
 *
 * \returns the boost; 0 for an unknown id.
 */
KVN_API int kvn_getPatternIntensityBoost(int id, int patternId);

/* ------------------------------------------------------------------------ */
/* Patterns and effects                                                      */
/* ------------------------------------------------------------------------ */

/**
 * Load a pattern from its JSON document.
 *
 * \param json the document, a NUL-terminated UTF-8 text; the library keeps
 *             its own copy.
 * \returns the new pattern id (0 or more); eInvalidParam for NULL;
 *          eCoreInvalidKvx for an invalid document (the log says why);
 *          eNoInstance for an unknown id.
 */
KVN_API int kvn_loadPatternFromJSON(int id, const char *json);

/**
 * Unload a pattern. Effects already playing it go on.
 *
 * \returns 0; eCorePatternNotAllocated for an unknown pattern id;
 *          eNoInstance for an unknown instance id.
 */
KVN_API int kvn_unloadPattern(int id, int patternId);

/**
 * Play a fallback pattern instead of a main one when the main one is played
 * again within a time window.
 *
 * \param mainPatternId the pattern whose plays are watched.
 * \param fallbackPatternId the pattern played inside the window.
 * \param timeWindow length of the window, seconds, counted from the last
 *                   play of the main pattern.
 * \param maxAccumulation most fallback plays per window; 0 or less for no
 *                        limit. Plays past the limit return ePlayIgnored.
 * \returns 0; eInvalidParam if either pattern is not loaded; eNoInstance for
 *          an unknown id.
 */
KVN_API int kvn_setAccumulationWindowToPattern(int id, int mainPatternId, int fallbackPatternId,
                                               float timeWindow, int maxAccumulation);

/**
 * Remove the accumulation window of a pattern.
 *
 * \returns 0; eInvalidParam if the pattern had none; eNoInstance for an
 *          unknown id.
 */
KVN_API int kvn_eraseAccumulationWindowToPattern(int id, int mainPatternId);

/**
 * Fill an effect-properties record with the defaults: priority 5, volume
 * 100, speed 1, repeat count 1, everything else 0 or false.
 *
 * \param properties the record; NULL is ignored.
 */
KVN_API void kvn_defaultEffectProperties(kvn_effect_properties_t *properties);

/**
 * Play an effect of a loaded pattern.
 *
 * \param patternId the pattern.
 * \param properties how to play it (copied).
 * \returns the effect id (0 or more); eInvalidParam for a property out of
 *          range or NaN; ePlayIgnored when an accumulation window refused the
 *          play; eCorePatternNotAllocated for an unknown pattern;
 *          eNoInstance for an unknown id.
 *
 * \sa kvn_defaultEffectProperties, kvn_stopEffect, kvn_effectState
 */
KVN_API int kvn_playEffect(int id, int patternId, kvn_effect_properties_t properties);

/**
 * Stop an effect, fading it out.
 *
 * \param effectId the effect returned by kvn_playEffect().
 * \param fadeTime fade-out time, seconds; 0 stops at once.
 * \returns 0; eCoreSequenceNotAllocated for an unknown effect; eNoInstance
 *          for an unknown id.
 */
KVN_API int kvn_stopEffect(int id, int effectId, float fadeTime);

/**
 * Tell whether an effect is playing.
 *
 * \returns 2 while it plays (fading out included); -1 when it is finished,
 *          stopped, unknown, or the instance id is unknown.
 */
KVN_API int kvn_effectState(int id, int effectId);

/** Pause every effect. \returns 0; eNoInstance for an unknown id. */
KVN_API int kvn_pauseAll(int id);

/** Resume every paused effect. \returns 0; eNoInstance for an unknown id. */
KVN_API int kvn_resumeAll(int id);

/** Stop every effect at once. \returns 0; eNoInstance for an unknown id. */
KVN_API int kvn_stopAll(int id);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_SDK_H */
