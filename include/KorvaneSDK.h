/**
 * \file
 * The C interface of libKorvaneSDK.so, SDK version "1.6.2".
 *
 * The library finds haptic vests on USB, WiFi and Bluetooth, renders haptic
 * patterns (JSON documents) on the host and streams the result to the vest's
 * 20 actuators; for vests whose firmware plays effects itself, the legacy
 * back-end sends the patterns as commands instead.
 *
 * Everything goes through an instance id from kvn_createSDKInstance(). Scans
 * and connections run on the instance's worker thread: the calls that start
 * them return at once; kvn_scanStatus() tells when a scan is over, and the
 * connection callback (or kvn_connectionStatus()) tells when a connection is
 * made or ends. A pattern is loaded once and played as often as needed; each
 * play is an effect with its own id. Effects advance only while the instance
 * streams to a vest (or to a sound card, see KorvaneSDKExperimental.h), or,
 * with the legacy back-end, while a vest is connected.
 *
 * Example: play a pattern on the first vest found. What a pattern document
 * holds is described in docs/patterns.md; the one below is about the
 * smallest valid document: one click (signal 108) on the front of the chest.
 *
 *     #define _POSIX_C_SOURCE 200809L
 *     #include <stdio.h>
 *     #include <time.h>
 *     #include <KorvaneSDK.h>
 *
 *     static const char kClick[] =
 *         "{\"duration\": 0.5, \"tracks\": [{\"volume\": 100, \"samples\": [{"
 *         "\"timestamp\": 0, \"maxDuration\": 0.5, \"preDelay\": 0, \"postDelay\": 0,"
 *         " \"repeatCount\": 1, \"repeatSpat\": false, \"signalIndex\": 108,"
 *         " \"speed\": 1, \"startCrop\": 0, \"stopCrop\": 0, \"volumeKeyframes\": [],"
 *         " \"spatKeyframes\": [{\"timestamp\": 0, \"vicinities\": [{"
 *         "\"position\": [0.1, 0, 0], \"orientation\": [1, 0, 0, 0],"
 *         " \"scale\": [0.15, 0.15, 0.15], \"amplitude\": 100}]}]}]}]}";
 *
 *     static void pauseMs(long ms)
 *     {
 *         struct timespec t;
 *         t.tv_sec = ms / 1000;
 *         t.tv_nsec = (ms % 1000) * 1000000L;
 *         nanosleep(&t, NULL);
 *     }
 *
 *     static int playOnFirstVest(int sdk)
 *     {
 *         kvn_device_info_t *vest;
 *         kvn_effect_properties_t props;
 *         int pattern, effect, i;
 *
 *         if (kvn_scanDevices(sdk, eAutodetect) != eNoError)
 *             return -1;
 *         for (i = 0; i < 300 && kvn_scanStatus(sdk) == 1; ++i) // 30 s at most
 *             pauseMs(100);
 *         vest = kvn_getFirstScannedDevice(sdk);
 *         if (vest == NULL) // nothing found, or the scan still runs
 *             return -1;
 *
 *         kvn_connectDevice(sdk, vest->outputType, vest->serialNumber);
 *         for (i = 0; i < 100 && kvn_connectionStatus(sdk) == eConnecting; ++i)
 *             pauseMs(100);
 *         if (kvn_connectionStatus(sdk) != eConnected)
 *             return -1;
 *
 *         pattern = kvn_loadPatternFromJSON(sdk, kClick);
 *         if (pattern < 0) {
 *             fprintf(stderr, "pattern refused: %s\n", kvn_getErrorText(pattern));
 *             return -1;
 *         }
 *         kvn_defaultEffectProperties(&props);
 *         props.volume = 80.0f;
 *         effect = kvn_playEffect(sdk, pattern, props);
 *         if (effect < 0) {
 *             fprintf(stderr, "play refused: %s\n", kvn_getErrorText(effect));
 *             return -1;
 *         }
 *         for (i = 0; i < 100 && kvn_effectState(sdk, effect) == eEffectPlaying; ++i)
 *             pauseMs(50);
 *         kvn_disconnectDevice(sdk);
 *         return 0;
 *     }
 *
 *     int main(void)
 *     {
 *         int result;
 *         int sdk = kvn_createSDKInstance("logs/haptics.log");
 *         if (sdk < 0)
 *             return 1;
 *         result = playOnFirstVest(sdk);
 *         kvn_freeSDKInstance(sdk); // stops the stream, joins the worker thread
 *         return result == 0 ? 0 : 1;
 *     }
 *
 * Results. Unless its description says otherwise, a function that returns an
 * int gives 0, or an id (0 or more), on success and a negative kvn_error_t on
 * failure, and eNoInstance for an unknown instance id. Such a result can also
 * be eOther when an internal failure (out of memory, a thread that cannot
 * start) stopped the call; the log then says what happened. kvn_getErrorText()
 * gives the text of a code, and kvn_exp_getLastRefusalReason()
 * (KorvaneSDKExperimental.h) why an instance refused: a pattern's line and
 * column, a vest with another serial number, a link's system error. No
 * function throws or aborts on bad input.
 *
 * Back-ends. An instance serves its calls through a back-end. The default is
 * host rendering, streamed to the vest or to a sound card.
 * kvn_exp_enableLegacyBackend() selects the legacy command back-end instead,
 * for vests whose firmware plays effects itself: each sample of a pattern is
 * sent to the vest as a play command, the vest's 10 playing slots go to the
 * effects by priority and the others are muted. Scans and connections work
 * on every link as with host rendering. Where a function answers differently
 * with the legacy back-end, its description says so; docs/legacy-backend.md
 * describes the back-end as a whole. Its log lines have the tag "Sequencer".
 *
 * Threads.
 * - Instances may be created and freed on any thread while other threads
 *   use other instances; kvn_freeSDKInstance() waits for the calls under
 *   way on the instance it frees.
 * - Calls on one instance are expected from one application thread at a
 *   time; different instances may be used from different threads at once.
 * - Scans, connections and the stream run on the instance's worker thread.
 *   The connection callback runs there too, outside any library lock.
 * - The log callback runs on whichever thread writes the message, possibly
 *   while the library holds an instance's lock.
 * - The texts returned by kvn_getSDKVersion(),
 *   kvn_getKorvaneSerialNumberAsString(), kvn_getKorvaneVersion() and
 *   kvn_serialNumberToString() live in buffers of each calling thread's
 *   own: several threads may call them at once, and a text stays valid
 *   until the same thread calls the same function again.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef KORVANE_SDK_H
#define KORVANE_SDK_H

#include <stdbool.h>
#include <stdint.h>

/*
 * The version of the SDK this header belongs to, for the preprocessor: the
 * version an application is compiled against. kvn_getSDKVersion() gives the
 * version of the library loaded at run time, as the text "1.6.2".
 */

/** Major version: the first number of kvn_getSDKVersion(), and the N of libKorvaneSDK.so.N. */
#define KVN_VERSION_MAJOR 1

/** Minor version: the second number of kvn_getSDKVersion(). */
#define KVN_VERSION_MINOR 6

/** Patch version: the third number of kvn_getSDKVersion(). */
#define KVN_VERSION_PATCH 2

#if defined(__GNUC__)
#define KVN_API __attribute__((visibility("default")))
#else
#define KVN_API
#endif

/* In C++ every enumeration below holds any int, as in C: a value outside
 * the listed ones is a caller's mistake the library refuses, naming the
 * value, not undefined behaviour. */
#ifdef __cplusplus
#define KVN_ENUM_INT : int
#else
#define KVN_ENUM_INT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Codes and enumerations                                                    */
/* ------------------------------------------------------------------------ */

/**
 * Result codes. 0 is success; every failure is negative. The numbers are
 * stable: store and compare them directly. The quoted text is how the log
 * names each code. Codes marked "not returned by this build" are kept so that
 * the numbers stay stable: no function of this build gives them.
 */
typedef enum kvn_error_t KVN_ENUM_INT {
    /** "No error": success */
    eNoError = 0,

    /** "Other": an internal failure (the log says what happened) */
    eOther = -1,

    /**
     * "Invalid parameter": an argument out of range or NULL, a pattern that
     * is not loaded for an accumulation window, no audio output matching
     * the settings, or no capture device of the given name; with the legacy
     * back-end also a pattern or effect id it does not know
     */
    eInvalidParam = -2,

    /**
     * "No device connected": nothing to disconnect, or the link to the vest
     * was gone
     */
    eNoDeviceConnected = -3,

    /**
     * "Output is not supported on this platform": an audio device query that
     * found nothing usable (see KorvaneSDKExperimental.h), or an audio preset
     * outside kvn_audio_preset_t
     */
    eOutputNotSupported = -4,

    /**
     * "Invalid Json": the legacy back-end refused a pattern document (not a
     * valid pattern, or more than 5 samples playing at once); host rendering
     * gives eCoreInvalidKvx instead
     */
    eInvalidJson = -5,

    /**
     * "Device not reachable": no link reached the vest, or the vest stopped
     * answering
     */
    eDeviceNotReachable = -6,

    /**
     * "A priority command is waiting to be processed": legacy back-end only;
     * kvn_pauseAll() while a kvn_stopAll() or kvn_resumeAll() is not yet
     * carried out, kvn_resumeAll() while a kvn_stopAll() is not
     */
    ePriorityCommandPending = -7,

    /**
     * "No available slot on the board": not returned by any function; the
     * legacy back-end logs it when the vest has no free slot for a sample,
     * and sends the sample again
     */
    eNoSlotAvailable = -8,

    /** "No Korvane instance created": unknown instance id */
    eNoInstance = -9,

    /**
     * "Received an invalid message": the vest answered a request with an
     * unexpected message
     */
    eInvalidMessage = -10,

    /**
     * "Process is already running": a scan, connection or disconnection is in
     * progress, or the call came from the connection callback
     */
    eProcessRunning = -11,

    /**
     * "A device is already connected": the instance is connected, connecting
     * or disconnecting
     */
    eAlreadyConnected = -12,

    /**
     * no text of its own (the log shows "Unknown error"): legacy back-end
     * only, in the connection callback; the link to the vest opened but the
     * vest did not answer its serial number, version or model request
     */
    eConnectionFailed = -13,

    /**
     * "Play was ignored due to overall trigger strategy": an accumulation
     * window refused the play (either back-end)
     */
    ePlayIgnored = -14,

    /**
     * "PortAudio raised an error": an audio output could not be opened or
     * started
     */
    ePortAudioError = -15,

    /** "An error happened with the socket": not returned by this build */
    eSocketError = -16,

    /**
     * "ZUR-ez library returned an error": an audio-to-haptics setting while
     * another back-end is in use
     */
    eAshError = -17,

    /**
     * "Core - Invalid Operation": renderer code, not returned by this build
     */
    eCoreInvalidOperation = -92,

    /**
     * "Core - Sequence already playing": renderer code, not returned by this
     * build
     */
    eCoreSequenceAlreadyPlaying = -93,

    /** "Core - Pattern in use": renderer code, not returned by this build */
    eCorePatternInUse = -94,

    /**
     * "Core - Pattern not allocated": the pattern id is not loaded (host
     * rendering; the legacy back-end answers eInvalidParam)
     */
    eCorePatternNotAllocated = -95,

    /**
     * "Core - Sequence not allocated": unknown effect id (host rendering; the
     * legacy back-end answers eInvalidParam)
     */
    eCoreSequenceNotAllocated = -96,

    /**
     * "Core - Instance already allocated": renderer code, not returned by
     * this build
     */
    eCoreInstanceAllocated = -97,

    /** "Core - Invalid layout": renderer code, not returned by this build */
    eCoreInvalidLayout = -98,

    /**
     * "Core - Invalid kvx file": the pattern document is not valid JSON or
     * not a valid pattern
     */
    eCoreInvalidKvx = -99,

    /**
     * "Core - Invalid argument": a negative playAtTime in kvn_playEffect()
     * (host rendering)
     */
    eCoreInvalidArgument = -100
} kvn_error_t;

/** The link a scan or connection uses. */
typedef enum kvn_output_t KVN_ENUM_INT {
    /**
     * every link: a scan visits USB, then WiFi, then Bluetooth; a connection
     * tries them in that order
     */
    eAutodetect = 0,

    /** classic Bluetooth (RFCOMM); the library does not pair */
    eBluetooth = 1,

    /** USB HID */
    eUsb = 2,

    /** WiFi: UDP on the local network, found by IPv4 broadcast */
    eWifi = 3
} kvn_output_t;

/** Connection state of an instance, as returned by kvn_connectionStatus(). */
typedef enum kvn_connection_state_t KVN_ENUM_INT {
    eDisconnected = -1, /**< no vest or audio output, no connection under way (initial state) */
    eConnected = 0,     /**< a vest or audio output is connected (streaming, or taking commands) */
    eConnecting = 1,    /**< a connection was accepted and is being made on the worker thread */
    eDisconnecting = 2, /**< a disconnection is under way on the worker thread */
    eReconnecting = 3   /**< reserved; never entered by this library */
} kvn_connection_state_t;

/**
 * State of an effect, as returned by kvn_effectState(). No other value is
 * returned. With the legacy back-end an effect also reads eEffectPlaying
 * while it waits to be started by the back-end's thread (which starts it
 * once a vest is connected) and while it plays muted because the vest's 10
 * playing slots went to the effects ahead of it in priority order (see
 * kvn_effect_properties_t).
 */
typedef enum kvn_effect_state_t KVN_ENUM_INT {
    /**
     * not playing: the effect has ended or was stopped, the effect id is
     * unknown to the instance, or the state cannot be read (unknown instance
     * id). The legacy back-end forgets every effect when the vest
     * disconnects
     */
    eEffectNotPlaying = -1,

    /**
     * playing, which includes waiting for the stream to start, being paused
     * by kvn_pauseAll() and fading out after kvn_stopEffect()
     */
    eEffectPlaying = 2
} kvn_effect_state_t;

/**
 * Severity of a log message. Every instance drops the messages below
 * eLogInfo, so the log file and the log callback see eLogInfo to
 * eLogCritical.
 */
typedef enum kvn_log_level_t KVN_ENUM_INT {
    eLogTrace = 0,    /**< step-by-step detail; dropped */
    eLogDebug = 1,    /**< debugging detail; dropped */
    eLogInfo = 2,     /**< normal operation, such as the "Command: ..." line of every call */
    eLogWarn = 3,     /**< a refused call, or something unexpected that the library worked around */
    eLogErr = 4,      /**< a failed operation */
    eLogCritical = 5, /**< a severe failure; not written by this build */
    eLogOff = 6       /**< no message has this level */
} kvn_log_level_t;

/**
 * How an audio output is chosen when effects are played on a sound card
 * instead of the vest (kvn_exp_connectAudio() in KorvaneSDKExperimental.h).
 * Every preset but eCustomDevice overwrites the device name, API, sample
 * rate, channel count and latency of the settings; the buffer size is kept.
 */
typedef enum kvn_audio_preset_t KVN_ENUM_INT {
    /** use the settings as given */
    eCustomDevice = 0,

    /**
     * an output whose name holds the letters "KORVANE" (case and other
     * characters ignored), any API, 48000 Hz, 20 channels
     */
    eKorvaneDevice = 1,

    /**
     * an output whose name reads like "VTX MK I", "VTX MK II" or "VTX MK
     * III", any API, 48000 Hz, 20 channels
     */
    eVtxDeviceA = 2,

    /** same as eVtxDeviceA */
    eVtxDeviceB = 3,

    /**
     * an output whose name matches "usb", "audio", "dac" in that order, any
     * API, 48000 Hz, 2 channels
     */
    eUsbAudioDac = 4,

    /** same as eVtxDeviceA */
    eVtxDeviceC = 5
} kvn_audio_preset_t;

/** Vest model as reported by the vest. Unknown values read as eDeviceTypeUnknown. */
typedef enum kvn_device_type_t KVN_ENUM_INT {
    eDeviceTypeUnknown = -1,         /**< no vest, or a model this library does not know */
    eDeviceType01100101 = 0x01100101, /**< model 0x01100101 */
    eDeviceType0122FFFF = 0x0122FFFF, /**< model 0x0122FFFF */
    eDeviceType0123FFFF = 0x0123FFFF  /**< model 0x0123FFFF */
} kvn_device_type_t;

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

/**
 * How one effect is played. Fill it with kvn_defaultEffectProperties(), then
 * change what you need. kvn_playEffect() refuses with eInvalidParam a
 * priority, volume or speed outside its range, an effectBoost outside -100 to
 * 100 while overridePatternBoost is set, and NaN or an infinity in any
 * floating-point field; the other fields are not range-checked.
 *
 * The placement fields (height, heading, tilting and the mirror flags) move
 * the regions of a pattern written with "vicinities"; key frames written with
 * "weights" are fixed to the actuators and ignore them (see docs/patterns.md).
 */
typedef struct kvn_effect_properties_t {
    /**
     * 1 (highest) to 10 (lowest); default 5. Host rendering ignores it; the
     * legacy back-end gives the vest's 10 playing slots to the effects in
     * priority order and mutes those that do not fit
     */
    int32_t priority;

    /** percent of the pattern's level, 0 to 250; default 100 */
    float volume;

    /**
     * playback speed factor of the pattern's timeline, 0.01 to 100;
     * default 1. repeatDelay and maxDuration stay in real time
     */
    float speed;

    /**
     * number of plays of the whole pattern; 0 (or a negative value) repeats
     * until the effect is stopped or maxDuration ends it; default 1
     */
    int32_t repeatCount;

    /**
     * pause between two plays, seconds; a negative value counts as 0; default
     * 0
     */
    float repeatDelay;

    /**
     * start offset into the pattern, seconds; a negative value makes
     * kvn_playEffect() fail with eCoreInvalidArgument (the legacy back-end
     * accepts it and starts the pattern that much pattern time later);
     * default 0
     */
    float playAtTime;

    /**
     * playing time after which the effect ends, seconds, repetitions
     * included; 0 (default) for no limit
     */
    float maxDuration;

    /**
     * boost of this effect, -100 to 100 on the scale of
     * kvn_setGlobalIntensityBoost(); used only with overridePatternBoost;
     * default 0
     */
    int32_t effectBoost;

    /**
     * use effectBoost instead of the pattern's own "patternBoost"; default
     * false
     */
    bool overridePatternBoost;

    /**
     * vertical shift of the effect over the body, metres, up positive;
     * default 0
     */
    float height;

    /** rotation of the effect about the vertical axis, degrees; default 0 */
    float heading;

    /** tilt of the effect about the right/left axis, degrees; default 0 */
    float tilting;

    /**
     * accepted and logged, but without effect with host rendering (the
     * default back-end); the legacy command back-end plays the mirror image
     * across the front/back plane instead of the effect, for regions written
     * with "vicinities"; default false
     */
    bool frontBackInversion;

    /**
     * accepted and logged, but without effect with host rendering (the
     * default back-end); the legacy command back-end plays the mirror image
     * across the horizontal mid-plane instead of the effect, for regions
     * written with "vicinities"; default false
     */
    bool upDownInversion;

    /**
     * accepted and logged, but without effect with host rendering (the
     * default back-end); the legacy command back-end plays the mirror image
     * across the right/left plane instead of the effect, for regions written
     * with "vicinities"; default false
     */
    bool rightLeftInversion;

    /**
     * also play the mirror image across the front/back plane; default false
     */
    bool frontBackAddition;

    /**
     * also play the mirror image across the horizontal mid-plane; default
     * false
     */
    bool upDownAddition;

    /**
     * also play the mirror image across the right/left plane; default false
     */
    bool rightLeftAddition;
} kvn_effect_properties_t;

/**
 * An audio output for playing effects on a sound card, one channel per
 * actuator (kvn_exp_connectAudio() in KorvaneSDKExperimental.h). Fill it with
 * kvn_exp_defaultAudioSettings().
 */
typedef struct kvn_audio_settings_t {
    /**
     * the output: its letters A to Z must appear together, case ignored,
     * among the letters of the output's name (digits and other characters are
     * skipped); "default_output" (default) is the system default output; NULL
     * or "" accepts any output
     */
    const char *deviceName;

    /**
     * host audio API name, compared exactly; "any_API" (default) accepts any.
     * NULL matches no API: only "default_output" then finds an output
     */
    const char *audioAPI;

    /** stream sample rate, Hz; default 48000 */
    uint32_t sampleRate;

    /** frames per buffer, 1 to 65536; default 256 */
    uint32_t bufferSize;

    /**
     * output channels, not 0; negative (default -1) takes the output's
     * maximum. Channels past the 20th are silent; with fewer, the last
     * actuators are not played
     */
    int32_t nbStreamChannels;

    /**
     * output latency, seconds; 0 or less (default 0) takes the output's
     * default low latency
     */
    float suggestedOutputLatency;
} kvn_audio_settings_t;

/**
 * One vest found by a scan. The scan result is a singly linked list of these
 * records, in the order the links were visited. The records and their strings
 * belong to the instance: do not change or free them. They stay valid until
 * the next kvn_scanDevices() or kvn_exp_connectAudio() on that instance, a
 * change of back-end, or kvn_freeSDKInstance().
 */
typedef struct kvn_device_info_t {
    kvn_output_t outputType;          /**< link on which the vest was found: eBluetooth, eUsb or eWifi */
    uint32_t serialNumber;            /**< the vest's serial number, the value to pass to kvn_connectDevice() */
    kvn_device_type_t deviceType;     /**< vest model */
    const char *deviceVersion;        /**< firmware version text reported by the vest */
    struct kvn_device_info_t *next;   /**< next record, NULL on the last */
} kvn_device_info_t;

/**
 * Receive the outcome of a connection.
 *
 * Called once a connection routine has connected (eConnected), and once when
 * it failed or the connection ended (eDisconnected). A connection that is
 * refused at once (see kvn_connectDevice()) calls nothing.
 *
 * \param state eConnected, or eDisconnected.
 * \param error eNoError with eConnected. With eDisconnected: eNoError when
 *              the stream ended normally (kvn_disconnectDevice(), the vest
 *              stopped it, or the vest asked for nothing for 4 seconds), or
 *              why the connection failed or ended, such as
 *              eDeviceNotReachable, eNoDeviceConnected, eInvalidMessage, or
 *              for an audio output eInvalidParam, ePortAudioError or
 *              eOutputNotSupported. With the legacy back-end:
 *              eDeviceNotReachable when no link reached the vest;
 *              eConnectionFailed when the link opened but the vest did not
 *              answer its serial number, version or model request; after a
 *              connection, eDeviceNotReachable when the link failed or could
 *              not be closed properly, otherwise eNoError, which includes a
 *              vest that left a command unanswered ten times while its link
 *              stayed usable (the log then reads "Korvane is not answering,
 *              initiate disconnection.").
 * \param serialNumber the vest's serial number; for a connection that failed
 *                     before the vest answered, the number that was
 *                     requested (0 if 0 was), or 0xFFFFFFFF with the legacy
 *                     back-end; 0xFFFFFFFF for an audio output.
 * \param userData the pointer given to kvn_setConnectionCallback().
 *
 * \threadsafety Runs on the instance's worker thread, never under a library
 *               lock. It may call kvn_connectionStatus(),
 *               kvn_disconnectDevice() and the queries about the vest. It
 *               must not free the instance, nor start a scan or a
 *               connection: kvn_scanDevices() and kvn_connectDevice() refuse
 *               such a call, and kvn_exp_connectAudio() must never be called
 *               from here. Keep it short: record the event and act on it from
 *               an application thread.
 *
 * \sa kvn_setConnectionCallback, kvn_connectDevice
 */
typedef void (*kvn_connection_callback_t)(kvn_connection_state_t state, kvn_error_t error,
                                          uint32_t serialNumber, void *userData);

/**
 * Receive one log message of the library.
 *
 * \param level severity, eLogInfo to eLogCritical.
 * \param tag the part of the library that wrote the message: "Korvane" for
 *            the calls of this interface, "Handler", "HandlerStreaming",
 *            "StreamHid", "StreamAudio", "HIDStandalone" (USB),
 *            "WIFIStandalone", "BTStandalone", "ExperimentalKorvaneSDK",
 *            "QuenraCore" (the renderer, which also says why a pattern was
 *            refused), "Sequencer" (the legacy back-end), ... Valid only
 *            during the call.
 * \param message the text; valid only during the call.
 *
 * \threadsafety Runs on the thread that writes the message: an application
 *               thread or a worker thread, several at once when several
 *               instances work, so it must be thread-safe. It may run while
 *               the library holds an instance's lock: it must not call back
 *               into the library.
 *
 * \sa kvn_setLogCallback
 */
typedef void (*kvn_log_callback_t)(kvn_log_level_t level, const char *tag, const char *message);

/* ------------------------------------------------------------------------ */
/* Instances                                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Create an SDK instance.
 *
 * The instance starts disconnected, with the host-rendering back-end and no
 * pattern. Unless a log callback was installed first (kvn_setLogCallback()),
 * the first instance of the process opens the rotating log file (5 MiB per
 * file, 10 older files kept; an existing log is rotated away when the file
 * opens; the file is flushed once a second). Later instances write to that
 * same file and ignore logFileName; each prints one line starting with
 * "Log initialization failed: " on standard output, which is harmless. If
 * the file cannot be opened, the same kind of line is printed and the
 * library runs without a log file.
 *
 * \param logFileName path of the log file; missing directories are created.
 *                    NULL or "" selects "KorvaneLogs/KorvaneSDK.log" under
 *                    the working directory.
 * \returns the new instance id: 0 for the first instance of the process, then
 *          1, 2, ...; ids are never reused. eOther if the instance could not
 *          be created.
 *
 * \threadsafety Any thread, while other threads use other instances.
 *
 * \sa kvn_freeSDKInstance, kvn_setLogCallback
 */
KVN_API int kvn_createSDKInstance(const char *logFileName);

/**
 * Free an SDK instance.
 *
 * Stops the stream and disconnects the vest or audio output, waits for the
 * worker thread to end (a running scan is waited for, which can take tens of
 * seconds on Bluetooth), then releases the back-end, the loaded patterns,
 * the effects and the scan results. The connection callback may still
 * receive eDisconnected, on the worker thread, while this call runs; once it
 * returns, the callback is never called again and its userData may be
 * released. The id answers as unknown from the moment the call starts; calls
 * that other threads are making on the instance at that moment are waited
 * for before it is destroyed.
 *
 * \param id the instance id. An unknown or already freed id is ignored.
 *
 * \threadsafety Any thread, while other threads use the library; not from
 *               the instance's own connection callback, nor from the log
 *               callback during a call on the same instance (both refused
 *               with an error line in the log: the call cannot wait for
 *               itself).
 *
 * \sa kvn_createSDKInstance
 */
KVN_API void kvn_freeSDKInstance(int id);

/**
 * Get the SDK version.
 *
 * \returns "1.6.2". The text is library-owned, in a buffer of the calling
 *          thread's own, valid as long as that thread runs; do not free it.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa kvn_createSDKInstance
 */
KVN_API const char *kvn_getSDKVersion(void);

/**
 * Get the text of a result code.
 *
 * The text is the one the log uses for the code, quoted for each value of
 * kvn_error_t: kvn_getErrorText(eInvalidParam) gives "Invalid parameter" and
 * kvn_getErrorText(eNoError) "No error". eConnectionFailed, which has no text
 * of its own, and every int that is not a kvn_error_t value (the ids that
 * calls return included) give "Unknown error".
 *
 * \param code a kvn_error_t value, or any int.
 * \returns the text, never NULL. It is a constant of the library, valid for
 *          the whole process, and every call with the same code returns the
 *          same pointer; do not free it.
 *
 * \threadsafety Any thread: the texts are made once, on first use, and never
 *               change.
 *
 * \sa kvn_error_t
 */
KVN_API const char *kvn_getErrorText(int code);

/**
 * Send every log message of the library to a callback instead of the log
 * file.
 *
 * The setting is process-wide, for all instances. Installed before the first
 * kvn_createSDKInstance(), it means no log file is created; installed later,
 * the file stays open but receives nothing more. NULL discards every message.
 * There is no way back to the log file.
 *
 * \param callback the receiver, or NULL to discard all messages.
 * \returns 0 (eNoError); this call cannot fail.
 *
 * \threadsafety Any thread may call it, but install the callback before
 *               instances are used from several threads: a message being
 *               written at the same time may still reach the previous
 *               receiver.
 *
 * \sa kvn_log_callback_t, kvn_createSDKInstance
 */
KVN_API int kvn_setLogCallback(kvn_log_callback_t callback);

/* ------------------------------------------------------------------------ */
/* Scanning and connection                                                   */
/* ------------------------------------------------------------------------ */

/**
 * Start a scan for vests on the given link.
 *
 * The scan runs on the instance's worker thread and calls no callback:
 * kvn_scanStatus() reads 1 until it ends, then kvn_getFirstScannedDevice()
 * gives what it found (NULL when nothing was found: that is not an error).
 * USB is quick, WiFi takes about a second, Bluetooth tens of seconds. If
 * kvn_exp_enableLegacyBackend() changed the back-end choice, the instance
 * switches back-end first.
 *
 * \param id the instance id.
 * \param output the link to scan; eAutodetect visits USB, then WiFi, then
 *               Bluetooth.
 * \returns 0 (eNoError) when the scan started; eInvalidParam for an output
 *          that is not a value of kvn_output_t; eProcessRunning while a scan
 *          runs or when called from the connection callback;
 *          eAlreadyConnected while the instance is connected, connecting or
 *          disconnecting (disconnect first); eNoInstance for an unknown id;
 *          eOther on an internal failure. The legacy back-end scans the same
 *          way and answers the same.
 *
 * \threadsafety One application thread at a time per instance; not from the
 *               connection callback.
 *
 * \sa kvn_scanStatus, kvn_getFirstScannedDevice, kvn_connectDevice
 */
KVN_API int kvn_scanDevices(int id, kvn_output_t output);

/**
 * Tell whether a scan is running.
 *
 * \param id the instance id.
 * \returns 1 while a scan runs, 0 otherwise; eNoInstance for an unknown id;
 *          eOther on an internal failure.
 *
 * \threadsafety One application thread at a time per instance; may also be
 *               called from the connection callback.
 *
 * \sa kvn_scanDevices, kvn_getFirstScannedDevice
 */
KVN_API int kvn_scanStatus(int id);

/**
 * Get the vests found by the last scan.
 *
 * \param id the instance id.
 * \returns the first record of a linked list, or NULL when the last scan
 *          found nothing, while a scan runs, before any scan, after
 *          kvn_exp_connectAudio(), or for an unknown id. The list belongs to
 *          the instance: do not change or free it. It stays valid until the
 *          next kvn_scanDevices() or kvn_exp_connectAudio() on this
 *          instance, a change of back-end, or kvn_freeSDKInstance().
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_scanDevices, kvn_device_info_t
 */
KVN_API kvn_device_info_t *kvn_getFirstScannedDevice(int id);

/**
 * Connect to a vest.
 *
 * An accepted call sets the state to eConnecting and returns at once. On the
 * worker thread the instance then reloads its patterns, opens the first link
 * that reaches the vest, reads its serial number, firmware version and model,
 * and calls the connection callback with eConnected; it streams to the vest
 * until kvn_disconnectDevice(), the vest stops the stream, the link fails or
 * the vest asks for nothing for 4 seconds, then calls the callback with
 * eDisconnected. A failed attempt calls the callback with eDisconnected and
 * the error (eDeviceNotReachable when no link reached the vest). A refused
 * call (a scan running, the instance not disconnected, an output that is not
 * a value of kvn_output_t, or a call from the connection callback) changes
 * nothing, calls no callback and shows only in the log.
 *
 * With the legacy back-end (kvn_exp_enableLegacyBackend()) the worker thread
 * opens the first link that reaches the vest, waits 0.5 s on USB and
 * Bluetooth, asks the vest for its serial number, firmware version and model
 * (each request sent up to ten times, a second apart), reloads the
 * instance's patterns and calls the callback with eConnected. It then sends
 * the vest its commands until kvn_disconnectDevice(), a link failure, or a
 * command the vest leaves unanswered ten times. When no link reaches the
 * vest the callback receives eDeviceNotReachable; when the vest does not
 * answer one of the three requests, eConnectionFailed (after about ten
 * seconds).
 *
 * \param id the instance id.
 * \param output the link to use; eAutodetect tries USB, then WiFi, then
 *               Bluetooth. The outputType of a scanned record is the
 *               quickest.
 * \param serialNumber the vest's serial number, as in kvn_device_info_t; 0
 *                     takes the first vest that answers.
 * \returns 0 for any known id, whether the call was accepted or refused:
 *          watch kvn_connectionStatus() or the connection callback.
 *          eNoInstance for an unknown id; eOther on an internal failure.
 *
 * \threadsafety One application thread at a time per instance; not from the
 *               connection callback.
 *
 * \sa kvn_setConnectionCallback, kvn_connectionStatus, kvn_disconnectDevice,
 *     kvn_scanDevices
 */
KVN_API int kvn_connectDevice(int id, kvn_output_t output, uint32_t serialNumber);

/**
 * Disconnect the vest or audio output.
 *
 * The call asks the stream to stop and returns at once; the state reads
 * eDisconnecting until the worker thread has sent the vest its stop request
 * and closed the link, then the connection callback receives eDisconnected.
 * Effects that are still playing are kept: they go on when the next
 * connection streams.
 *
 * With the legacy back-end the command in progress is abandoned; a vest that
 * still plays something is told to stop all (one send, its answer awaited
 * for a second at most), so that nothing plays on unattended, and the link
 * is closed. Every effect, queued request and pause is dropped, and the
 * vest's serial number, version and model read as unknown again.
 *
 * \param id the instance id.
 * \returns 0 when the disconnection started; eNoDeviceConnected when nothing
 *          is connected; eProcessRunning while a connection or disconnection
 *          is under way; eNoInstance for an unknown id; eOther on an internal
 *          failure.
 *
 * \threadsafety One application thread at a time per instance; may also be
 *               called from the connection callback.
 *
 * \sa kvn_connectDevice, kvn_connectionStatus
 */
KVN_API int kvn_disconnectDevice(int id);

/**
 * Get the connection state of an instance.
 *
 * \param id the instance id.
 * \returns the state; eDisconnected for an unknown id.
 *
 * \threadsafety One application thread at a time per instance; may also be
 *               called from the connection callback.
 *
 * \sa kvn_connectDevice, kvn_disconnectDevice, kvn_setConnectionCallback
 */
KVN_API kvn_connection_state_t kvn_connectionStatus(int id);

/**
 * Set the function called when a connection is made or ends.
 *
 * One callback per instance: a new call replaces the previous one. It is kept
 * when the instance changes back-end. See kvn_connection_callback_t for when
 * and where it runs.
 *
 * \param id the instance id.
 * \param callback the callback, or NULL for none.
 * \param userData passed back unchanged to every call of the callback; the
 *                 library never reads it. Keep it valid until another
 *                 callback is set or kvn_freeSDKInstance() has returned.
 * \returns 0; eNoInstance for an unknown id; eOther on an internal failure.
 *
 * \threadsafety One application thread at a time per instance. A call of the
 *               previous callback already under way may finish after this
 *               returns.
 *
 * \sa kvn_connection_callback_t, kvn_connectDevice
 */
KVN_API int kvn_setConnectionCallback(int id, kvn_connection_callback_t callback, void *userData);

/* ------------------------------------------------------------------------ */
/* The connected vest                                                        */
/* ------------------------------------------------------------------------ */

/**
 * Get the serial number of the instance's vest.
 *
 * The number is set once a link to the vest is open and is kept after the
 * vest disconnects, until kvn_exp_connectAudio() or a change of back-end: to
 * know whether a vest is connected now, use kvn_connectionStatus(). The
 * legacy back-end sets it when the vest answers its serial-number request
 * during the connection and forgets it when the connection ends.
 *
 * \param id the instance id.
 * \returns the serial number of the vest of the current or last connection
 *          (legacy back-end: of the current connection only); 0xFFFFFFFF
 *          before any vest was connected, for an audio output, with the
 *          legacy back-end while no vest is connected, or for an unknown
 *          id.
 *
 * \threadsafety One application thread at a time per instance; may also be
 *               called from the connection callback.
 *
 * \sa kvn_getKorvaneSerialNumberAsString, kvn_serialNumberToString
 */
KVN_API uint32_t kvn_getKorvaneSerialNumber(int id);

/**
 * Get the serial number of the instance's vest as text.
 *
 * The text has two digits for the top byte, two for the second byte and
 * five, zero-padded, for the low 16 bits: 0x0A0B0C0D gives "101103085". A
 * byte of 100 or more keeps only its first two digits. This is not the text
 * of kvn_serialNumberToString(), which pads the low 16 bits to four digits
 * only ("10113085" for the same number): compare serial numbers as numbers.
 *
 * \param id the instance id.
 * \returns the text of kvn_getKorvaneSerialNumber() (kept after the vest
 *          disconnects when the number is), or "noDeviceConnected" where that
 *          gives 0xFFFFFFFF. An unknown id returns the buffer unchanged: the
 *          last text this function gave on this thread, or
 *          "noDeviceConnected". The buffer is library-owned and the calling
 *          thread's own: valid until the same thread calls this function
 *          again; do not free it.
 *
 * \threadsafety One application thread at a time per instance; other
 *               threads may call it at the same time for other instances.
 *
 * \sa kvn_getKorvaneSerialNumber, kvn_serialNumberToString
 */
KVN_API const char *kvn_getKorvaneSerialNumberAsString(int id);

/**
 * Get the firmware version of the instance's vest.
 *
 * \param id the instance id.
 * \returns the version text the vest reported when it connected, kept after
 *          it disconnects (with the legacy back-end, only until the
 *          connection ends); "noDeviceConnected" before any vest was
 *          connected and, with the legacy back-end, once it has disconnected;
 *          "Experimental-AudioConnection" after kvn_exp_connectAudio(). An
 *          unknown id returns the buffer unchanged: the last text this
 *          function gave on this thread, or "noDeviceConnected". The
 *          buffer is library-owned and the calling thread's own (it is not
 *          the one of kvn_getKorvaneSerialNumberAsString()): valid until the
 *          same thread calls this function again; do not free it.
 *
 * \threadsafety One application thread at a time per instance; other
 *               threads may call it at the same time for other instances.
 *
 * \sa kvn_getKorvaneType, kvn_getKorvaneSerialNumber
 */
KVN_API const char *kvn_getKorvaneVersion(int id);

/**
 * Get the model of the instance's vest.
 *
 * \param id the instance id.
 * \returns the model the vest reported when it connected, kept after it
 *          disconnects (with the legacy back-end, only until the connection
 *          ends); eDeviceTypeUnknown for a model this library does not know,
 *          before any vest was connected, for an audio output, with the
 *          legacy back-end once the vest has disconnected, or for an unknown
 *          id.
 *
 * \threadsafety One application thread at a time per instance; may also be
 *               called from the connection callback.
 *
 * \sa kvn_getKorvaneVersion, kvn_getKorvaneSerialNumber
 */
KVN_API kvn_device_type_t kvn_getKorvaneType(int id);

/**
 * Format a serial number as text.
 *
 * The text has two digits for the top byte, two for the second byte, then
 * the low 16 bits with at least four digits: 0x0A0B0C0D gives "10113085", 0
 * gives "00000000", 0x0000FFFF gives "000065535", 20261212 gives
 * "015310588": eight or nine characters. A byte of 100 or more keeps only
 * its first two digits. kvn_getKorvaneSerialNumberAsString() pads the low 16
 * bits to five digits instead, so the two texts differ whenever the low 16
 * bits are below 10000. To identify a vest, compare the numbers, not these
 * texts.
 *
 * \param serialNumber any value.
 * \returns the text, in a library-owned buffer of the calling thread's own,
 *          valid until the same thread calls this function again; do not
 *          free it.
 *
 * \threadsafety Any thread, at any time.
 *
 * \sa kvn_getKorvaneSerialNumberAsString
 */
KVN_API const char *kvn_serialNumberToString(uint32_t serialNumber);

/* ------------------------------------------------------------------------ */
/* Intensity                                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Set the intensity boost added to every effect of the instance.
 *
 * A boost spreads effects over the whole vest: each actuator plays an effect
 * at its spatial weight plus the boost, a fraction of the effect's level (see
 * docs/patterns.md). The scale is logarithmic: the fraction is 10^(|boost|/50)
 * percent, truncated to a whole percentage, with the sign of boost; 100 gives
 * 100 percent, 50 gives 10 percent, 1 gives 1 percent and 0 nothing. The
 * global boost is added to each effect's own boost (the pattern's
 * "patternBoost", or the effectBoost of kvn_effect_properties_t) and the sum
 * is kept between 0 and 100 percent, so a negative global boost takes away
 * from the effects' own boosts. The default is 0. The legacy back-end keeps
 * the global boost itself between 0 and 100 percent (a negative boost counts
 * as 0 and takes nothing away) and applies it to the samples it sends from
 * then on.
 *
 * \param id the instance id.
 * \param boost -100 to 100; other values are not refused: beyond that range
 *              the boost counts as -100 or 100.
 * \returns 0 for any known id; eNoInstance for an unknown id; eOther on an
 *          internal failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_getGlobalIntensityBoost, kvn_getPatternIntensityBoost
 */
KVN_API int kvn_setGlobalIntensityBoost(int id, int boost);

/**
 * Get the global intensity boost.
 *
 * The boost is stored as a whole percentage and converted back, so most
 * values read back lower in magnitude than they were set: 0, 50, 100 and
 * their negatives read back exactly, 75 reads 74, 1 to 23 read 0.
 *
 * \param id the instance id.
 * \returns the boost, -100 to 100 for a boost set in that range (0 to 100
 *          with the legacy back-end, where a negative boost reads 0);
 *          eNoInstance for an unknown id (no boost reads back as -9); eOther
 *          on an internal failure.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_setGlobalIntensityBoost
 */
KVN_API int kvn_getGlobalIntensityBoost(int id);

/**
 * Get the own boost of a loaded pattern.
 *
 * With host rendering this is the document's "patternBoost" divided by 100
 * and truncated toward zero, not a value on the scale of
 * kvn_setGlobalIntensityBoost(): it reads 0 for any patternBoost from -99 to
 * 99 and 1 for 100. The legacy back-end takes the whole part of
 * "patternBoost" as a percentage and gives it on the scale of
 * kvn_setGlobalIntensityBoost(): 50 x log10(|patternBoost|), truncated
 * toward zero, with the sign of patternBoost, and 0 for 0; 100 reads 100, 10
 * reads 50 and 1 reads 0.
 *
 * \param id the instance id.
 * \param patternId a pattern id from kvn_loadPatternFromJSON().
 * \returns the boost; 0 for a pattern that is not loaded (with the legacy
 *          back-end this includes the patterns it has not reloaded yet, see
 *          kvn_exp_enableLegacyBackend()), or for an unknown id. There is no
 *          error code.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_loadPatternFromJSON, kvn_setGlobalIntensityBoost
 */
KVN_API int kvn_getPatternIntensityBoost(int id, int patternId);

/* ------------------------------------------------------------------------ */
/* Patterns and effects                                                      */
/* ------------------------------------------------------------------------ */

/**
 * Load a pattern from its JSON document.
 *
 * The document is checked completely before it is accepted; docs/patterns.md
 * describes what it must hold, and `korvane validate FILE` checks a file the
 * same way. The library keeps its own copy of the text and loads it again at
 * the start of every connection, so that the pattern survives a change of
 * back-end; it stays loaded until kvn_unloadPattern() or
 * kvn_freeSDKInstance().
 *
 * \param id the instance id.
 * \param json the document, a NUL-terminated UTF-8 text; NULL is refused.
 * \returns the new pattern id (0 or more); eInvalidParam for NULL;
 *          eCoreInvalidKvx when the text is not valid JSON or not a valid
 *          pattern (the log says why, under the tag "QuenraCore"); with the
 *          legacy back-end eInvalidJson instead, also for a pattern with more
 *          than 5 samples playing at once (see docs/legacy-backend.md);
 *          eOther on an internal failure; eNoInstance for an unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_unloadPattern, kvn_playEffect
 */
KVN_API int kvn_loadPatternFromJSON(int id, const char *json);

/**
 * Unload a pattern.
 *
 * Effects already playing it go on to their end: each effect has its own copy
 * of the pattern. Later plays of the id fail with eCorePatternNotAllocated,
 * and an accumulation window whose fallback it is makes the plays of its
 * main pattern fail with eInvalidParam. With the legacy back-end later plays
 * of the id fail with eInvalidParam, while an accumulation window whose
 * fallback it is goes on playing it.
 *
 * \param id the instance id.
 * \param patternId the pattern id.
 * \returns 0, also for a pattern id that is not loaded; with the legacy
 *          back-end eInvalidParam for a pattern id it has not loaded (the
 *          instance then keeps its copy of the document, loaded again at
 *          the next connection); eOther on an internal failure; eNoInstance
 *          for an unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_loadPatternFromJSON
 */
KVN_API int kvn_unloadPattern(int id, int patternId);

/**
 * Play a fallback pattern instead of a main one when the main one is played
 * again soon after.
 *
 * A play of the main pattern opens a window of timeWindow seconds. Inside the
 * window, kvn_playEffect() of the main pattern plays the fallback pattern
 * instead and returns that effect's id, at most maxAccumulation times;
 * further plays return ePlayIgnored. The first play of the main pattern after
 * the window has closed plays the main pattern and opens a new window.
 * Setting a window again for the same main pattern changes its fallback,
 * length and limit, and keeps the window currently open and its count; with
 * the legacy back-end it closes the window currently open instead, so the
 * next play of the main pattern plays it and opens a new window. The legacy
 * back-end also places each fallback play whose priority value is not below
 * that of the play that opened the window right after that effect in its
 * priority order (see docs/legacy-backend.md).
 *
 * \param id the instance id.
 * \param mainPatternId the pattern whose plays are watched; must be loaded.
 * \param fallbackPatternId the pattern played inside the window; must be
 *                          loaded.
 * \param timeWindow length of the window, seconds, from the play that opened
 *                   it; with 0, a negative value or NaN the fallback never
 *                   plays.
 * \param maxAccumulation most fallback plays per window; 0 or less for no
 *                        limit.
 * \returns 0; eInvalidParam if either pattern is not loaded; eOther on an
 *          internal failure; eNoInstance for an unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_eraseAccumulationWindowToPattern, kvn_playEffect
 */
KVN_API int kvn_setAccumulationWindowToPattern(int id, int mainPatternId, int fallbackPatternId,
                                               float timeWindow, int maxAccumulation);

/**
 * Remove the accumulation window of a pattern.
 *
 * \param id the instance id.
 * \param mainPatternId the main pattern given to
 *                      kvn_setAccumulationWindowToPattern().
 * \returns 0; eInvalidParam if the pattern has no window (with the legacy
 *          back-end: if the pattern is not loaded; a loaded pattern without
 *          a window gives 0); eOther on an internal failure; eNoInstance for
 *          an unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_setAccumulationWindowToPattern
 */
KVN_API int kvn_eraseAccumulationWindowToPattern(int id, int mainPatternId);

/**
 * Fill an effect-properties record with the defaults.
 *
 * The defaults are: priority 5, volume 100, speed 1, repeat count 1,
 * everything else 0 or false.
 *
 * \param properties the record to fill; NULL is ignored.
 *
 * \threadsafety Any thread: it touches only the record.
 *
 * \sa kvn_playEffect, kvn_effect_properties_t
 */
KVN_API void kvn_defaultEffectProperties(kvn_effect_properties_t *properties);

/**
 * Play an effect of a loaded pattern.
 *
 * The properties are checked, the pattern's accumulation window is applied,
 * and a new effect starts at once. Rendering happens while the instance
 * streams: an effect played while no vest or audio output streams waits and
 * starts when streaming starts. Each play is a new effect with its own id,
 * even for the same pattern; it ends by itself or with kvn_stopEffect().
 *
 * With the legacy back-end the call only queues the effect: the back-end's
 * thread starts it at once while a vest is connected, otherwise when the
 * next connection is made (kvn_effectState() reads eEffectPlaying from the
 * moment it is queued). The vest's 10 playing slots go to the effects in
 * priority order; an effect that does not fit plays muted (see
 * docs/legacy-backend.md).
 *
 * \param id the instance id.
 * \param patternId a pattern id from kvn_loadPatternFromJSON().
 * \param properties how to play it, usually from kvn_defaultEffectProperties();
 *                   copied.
 * \returns the new effect id (0 or more); eInvalidParam for a property out of
 *          range, NaN or infinite (see kvn_effect_properties_t), or when the pattern's
 *          accumulation window names a fallback that is no longer loaded;
 *          ePlayIgnored when the accumulation window's limit is reached;
 *          eCorePatternNotAllocated for a pattern id that is not loaded;
 *          eCoreInvalidArgument for a negative playAtTime; eOther on an
 *          internal failure; eNoInstance for an unknown id. The legacy
 *          back-end answers eInvalidParam for a pattern id it has not loaded
 *          and accepts a negative playAtTime.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_defaultEffectProperties, kvn_stopEffect, kvn_effectState,
 *     kvn_setAccumulationWindowToPattern
 */
KVN_API int kvn_playEffect(int id, int patternId, kvn_effect_properties_t properties);

/**
 * Stop an effect, with a fade-out.
 *
 * With the legacy back-end the call queues the stop for the back-end's
 * thread. A positive fadeTime has the vest fade out the samples the effect
 * plays, and the effect ends once the vest has freed their slots (see
 * docs/legacy-backend.md).
 *
 * \param id the instance id.
 * \param effectId an effect id from kvn_playEffect().
 * \param fadeTime fade-out time, seconds; 0 stops the effect at once; a
 *                 negative value ends it at the next rendered block (legacy
 *                 back-end: a negative value or NaN stops it at once).
 * \returns 0, also for an effect that has already ended;
 *          eCoreSequenceNotAllocated for an effect id this instance's
 *          back-end never gave; eOther on an internal failure; eNoInstance
 *          for an unknown id. The legacy back-end answers 0 when the stop is
 *          queued, and eInvalidParam for an effect id it does not know (which
 *          includes an effect that ended while playing) or an effect whose
 *          stop is already queued.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_playEffect, kvn_stopAll, kvn_effectState
 */
KVN_API int kvn_stopEffect(int id, int effectId, float fadeTime);

/**
 * Tell whether an effect is playing.
 *
 * \param id the instance id.
 * \param effectId an effect id from kvn_playEffect().
 * \returns a kvn_effect_state_t value: eEffectPlaying (2) while the effect
 *          plays, which includes waiting for the stream, being paused and
 *          fading out; eEffectNotPlaying (-1) once it has ended or was
 *          stopped, for an unknown effect id, or for an unknown instance id.
 *          With the legacy back-end eEffectPlaying also covers an effect not
 *          started yet and one playing muted (see kvn_effect_state_t); every
 *          effect reads -1 once the vest has disconnected. There is no error
 *          code.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_effect_state_t, kvn_playEffect, kvn_stopEffect
 */
KVN_API int kvn_effectState(int id, int effectId);

/**
 * Pause every effect of the instance.
 *
 * The effects hold where they are and the vest gets silence; effects played
 * while paused wait as well. kvn_effectState() still reads eEffectPlaying for
 * them.
 *
 * With the legacy back-end the call queues the request; the back-end's
 * thread sends the vest a pause command and holds the effects' timelines (a
 * request made while no vest is connected is carried out when the next
 * connection is made). Effects played while paused start at the
 * kvn_resumeAll().
 *
 * \param id the instance id.
 * \returns 0, also when already paused; ePriorityCommandPending with the
 *          legacy back-end while a kvn_stopAll() or kvn_resumeAll() is not
 *          yet carried out; eOther on an internal failure; eNoInstance for an
 *          unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_resumeAll, kvn_stopAll
 */
KVN_API int kvn_pauseAll(int id);

/**
 * Resume the effects paused by kvn_pauseAll().
 *
 * With the legacy back-end the call queues the request; the back-end's
 * thread sends the vest a resume command and the effects' timelines go on.
 * A resume asked for while an earlier kvn_pauseAll() is not yet carried out
 * cancels that pause: nothing is paused.
 *
 * \param id the instance id.
 * \returns 0, also when not paused; ePriorityCommandPending with the legacy
 *          back-end while a kvn_stopAll() is not yet carried out; eOther on
 *          an internal failure; eNoInstance for an unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_pauseAll
 */
KVN_API int kvn_resumeAll(int id);

/**
 * Stop every effect of the instance at once, without fade-out.
 *
 * With the legacy back-end the call queues the request; the back-end's
 * thread sends the vest a stop-all command and drops every effect, queued
 * play and queued stop. A pause stays in force.
 *
 * \param id the instance id.
 * \returns 0; eOther on an internal failure; eNoInstance for an unknown id.
 *
 * \threadsafety One application thread at a time per instance.
 *
 * \sa kvn_stopEffect, kvn_pauseAll
 */
KVN_API int kvn_stopAll(int id);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_SDK_H */
