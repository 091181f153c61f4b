/* play_effect: find a vest, connect to it, play a pattern file on it and stop
 * cleanly, with nothing but the SDK's C interface.
 *
 * usage: play_effect [OPTIONS] PATTERN.json
 *        play_effect --version | --help
 *
 * The program scans the chosen link, connects to the first vest found (or the
 * one given with --serial), waits for the connection callback, plays the
 * pattern with a few effect properties and watches the effect until it ends.
 * Ctrl-C stops the effect with a short fade, then the vest is disconnected and
 * the instance freed. Scanning and connecting have time limits.
 *
 * Exit status: 0 played to the end, 1 failed (no vest, refused pattern or
 * play, lost connection), 2 bad command line or unreadable file, 130 stopped
 * by Ctrl-C.
 *
 * Build against an installed SDK:
 *   cc -std=c99 $(pkg-config --cflags korvanesdk) play_effect.c \
 *      $(pkg-config --libs korvanesdk) -pthread -o play_effect
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <KorvaneSDK.h>

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_INTERRUPTED = 130 };

/* Fade applied when Ctrl-C stops the effect, seconds. */
static const float kStopFade = 0.25f;

static volatile sig_atomic_t g_interrupted = 0;

static void onInterrupt(int signal)
{
    (void)signal;
    g_interrupted = 1;
}

/* ------------------------------------------------------------------------ */
/* Command line                                                              */
/* ------------------------------------------------------------------------ */

typedef struct {
    const char *patternPath;
    const char *logFile;
    kvn_output_t output;
    int haveSerial;
    uint32_t serial;
    float volume;
    float heading;
    int repeat;
    float maxDuration;
    double scanTimeout;
    double connectTimeout;
} options_t;

static void usage(FILE *out)
{
    fprintf(out,
            "usage: play_effect [OPTIONS] PATTERN.json\n"
            "       play_effect --version | --help\n"
            "\n"
            "Scans for a vest, connects to it, plays PATTERN.json and disconnects.\n"
            "Ctrl-C stops the effect with a %.2f s fade.\n"
            "\n"
            "  --output LINK       auto (USB, WiFi, then Bluetooth; default), usb, wifi or bt\n"
            "  --serial N          the vest's serial number (decimal or 0x...); default: the first found\n"
            "  --volume PERCENT    0 to 250 (default 100)\n"
            "  --heading DEGREES   turn the effect around the body (default 0)\n"
            "  --repeat N          number of plays, 0 repeats until Ctrl-C (default 1)\n"
            "  --max SECONDS       stop the effect after this time, 0 for no limit (default 0)\n"
            "  --scan-timeout S    give up scanning after S seconds (default 30)\n"
            "  --connect-timeout S give up connecting after S seconds (default 10)\n"
            "  --log FILE          the SDK's log file (default KorvaneLogs/play_effect.log)\n"
            "  --version           print the SDK version\n"
            "\n"
            "Exit status: 0 played, 1 failed, 2 bad command line or file, 130 interrupted.\n",
            (double)kStopFade);
}

static int parseDouble(const char *text, double low, double high, double *value)
{
    char *end = NULL;
    errno = 0;
    *value = strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

/* A serial number in decimal, or in hexadecimal after 0x. */
static int parseSerial(const char *text, uint32_t *serial)
{
    const int hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = NULL;
    unsigned long long value;
    if (text[0] < '0' || text[0] > '9')
        return 0;
    errno = 0;
    value = strtoull(text, &end, hex ? 16 : 10);
    if (errno != 0 || end == text || *end != '\0' || value > 0xFFFFFFFFull)
        return 0;
    *serial = (uint32_t)value;
    return 1;
}

static int parseOutput(const char *text, kvn_output_t *output)
{
    if (strcmp(text, "auto") == 0)
        *output = eAutodetect;
    else if (strcmp(text, "usb") == 0)
        *output = eUsb;
    else if (strcmp(text, "wifi") == 0)
        *output = eWifi;
    else if (strcmp(text, "bt") == 0 || strcmp(text, "bluetooth") == 0)
        *output = eBluetooth;
    else
        return 0;
    return 1;
}

/* Fills options from argv. Returns -1 to go on, or the exit status. */
static int parseOptions(int argc, char **argv, options_t *options)
{
    int i;
    options->patternPath = NULL;
    options->logFile = "KorvaneLogs/play_effect.log";
    options->output = eAutodetect;
    options->haveSerial = 0;
    options->serial = 0;
    options->volume = 100.0f;
    options->heading = 0.0f;
    options->repeat = 1;
    options->maxDuration = 0.0f;
    options->scanTimeout = 30.0;
    options->connectTimeout = 10.0;

    for (i = 1; i < argc; ++i) {
        const char *option = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        double number = 0.0;
        int ok = 1;

        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
            usage(stdout);
            return EXIT_OK;
        }
        if (strcmp(option, "--version") == 0) {
            printf("play_effect, Korvane SDK %s\n", kvn_getSDKVersion());
            return EXIT_OK;
        }
        if (option[0] != '-' || option[1] == '\0') {
            if (options->patternPath != NULL) {
                fprintf(stderr, "play_effect: one pattern file only (see --help)\n");
                return EXIT_USAGE;
            }
            options->patternPath = option;
            continue;
        }
        if (value == NULL) {
            fprintf(stderr, "play_effect: %s needs a value (see --help)\n", option);
            return EXIT_USAGE;
        }
        ++i;
        if (strcmp(option, "--output") == 0) {
            ok = parseOutput(value, &options->output);
        } else if (strcmp(option, "--serial") == 0) {
            ok = parseSerial(value, &options->serial);
            options->haveSerial = 1;
        } else if (strcmp(option, "--volume") == 0) {
            ok = parseDouble(value, 0.0, 250.0, &number);
            options->volume = (float)number;
        } else if (strcmp(option, "--heading") == 0) {
            ok = parseDouble(value, -3600.0, 3600.0, &number);
            options->heading = (float)number;
        } else if (strcmp(option, "--repeat") == 0) {
            ok = parseDouble(value, 0.0, 1000000.0, &number) && number == (double)(int)number;
            options->repeat = (int)number;
        } else if (strcmp(option, "--max") == 0) {
            ok = parseDouble(value, 0.0, 1e6, &number);
            options->maxDuration = (float)number;
        } else if (strcmp(option, "--scan-timeout") == 0) {
            ok = parseDouble(value, 0.1, 3600.0, &options->scanTimeout);
        } else if (strcmp(option, "--connect-timeout") == 0) {
            ok = parseDouble(value, 0.1, 3600.0, &options->connectTimeout);
        } else if (strcmp(option, "--log") == 0) {
            options->logFile = value;
        } else {
            fprintf(stderr, "play_effect: unknown option %s (see --help)\n", option);
            return EXIT_USAGE;
        }
        if (!ok) {
            fprintf(stderr, "play_effect: bad value '%s' for %s (see --help)\n", value, option);
            return EXIT_USAGE;
        }
    }
    if (options->patternPath == NULL) {
        usage(stderr);
        return EXIT_USAGE;
    }
    return -1;
}

/* ------------------------------------------------------------------------ */
/* Helpers                                                                   */
/* ------------------------------------------------------------------------ */

/* The whole file as a NUL-terminated text, or NULL. The caller frees it. */
static char *readFile(const char *path)
{
    FILE *file = fopen(path, "rb");
    char *text = NULL;
    size_t size = 0;
    size_t capacity = 0;
    size_t got;

    if (file == NULL)
        return NULL;
    do {
        if (capacity - size < 4096) {
            char *bigger = realloc(text, capacity + 65536);
            if (bigger == NULL) {
                free(text);
                fclose(file);
                return NULL;
            }
            text = bigger;
            capacity += 65536;
        }
        got = fread(text + size, 1, capacity - size - 1, file);
        size += got;
    } while (got > 0);
    if (ferror(file)) {
        free(text);
        text = NULL;
    } else {
        text[size] = '\0';
    }
    fclose(file);
    return text;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void pauseMs(long ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL); /* Ctrl-C ends it early, which is what we want */
}

static const char *linkName(kvn_output_t output)
{
    switch (output) {
    case eUsb: return "USB";
    case eWifi: return "WiFi";
    case eBluetooth: return "Bluetooth";
    default: return "any link";
    }
}

/* ------------------------------------------------------------------------ */
/* Connection events                                                         */
/* ------------------------------------------------------------------------ */

/* What the connection callback reported last. It runs on the instance's
 * worker thread, hence the lock. */
typedef struct {
    pthread_mutex_t lock;
    int events; /* number of callback calls so far */
    kvn_connection_state_t state;
    kvn_error_t error;
} connection_t;

static void onConnection(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber, void *userData)
{
    connection_t *connection = userData;
    (void)serialNumber;
    pthread_mutex_lock(&connection->lock);
    connection->state = state;
    connection->error = error;
    connection->events += 1;
    pthread_mutex_unlock(&connection->lock);
}

/* Reads the connection record: returns the number of events so far. */
static int lastEvent(connection_t *connection, kvn_connection_state_t *state, kvn_error_t *error)
{
    int events;
    pthread_mutex_lock(&connection->lock);
    events = connection->events;
    *state = connection->state;
    *error = connection->error;
    pthread_mutex_unlock(&connection->lock);
    return events;
}

/* Waits for the event after the first `seen` ones. Returns 1 with the event,
 * 0 on time-out, -1 on Ctrl-C. */
static int waitEvent(connection_t *connection, int seen, double timeout, kvn_connection_state_t *state,
                     kvn_error_t *error)
{
    const double deadline = now() + timeout;
    while (lastEvent(connection, state, error) <= seen) {
        if (g_interrupted)
            return -1;
        if (now() > deadline)
            return 0;
        pauseMs(20);
    }
    return 1;
}

/* ------------------------------------------------------------------------ */
/* Steps                                                                     */
/* ------------------------------------------------------------------------ */

/* Scans and picks the vest: the one with the wanted serial number, or the
 * first found. */
static int findVest(int sdk, const options_t *options, uint32_t *serial, kvn_output_t *link)
{
    const double deadline = now() + options->scanTimeout;
    const kvn_device_info_t *device;
    const kvn_device_info_t *chosen = NULL;
    int started;

    printf("Scanning %s...\n", linkName(options->output));
    started = kvn_scanDevices(sdk, options->output);
    if (started != eNoError) {
        fprintf(stderr, "play_effect: the scan did not start: %s (%d)\n", kvn_getErrorText(started), started);
        return EXIT_FAILED;
    }
    while (kvn_scanStatus(sdk) == 1) {
        if (g_interrupted) {
            printf("Interrupted; waiting for the scan to end.\n");
            return EXIT_INTERRUPTED;
        }
        if (now() > deadline) {
            fprintf(stderr, "play_effect: the scan did not end within %g s\n", options->scanTimeout);
            return EXIT_FAILED;
        }
        pauseMs(20);
    }

    /* The list belongs to the instance and lives until its next scan. */
    for (device = kvn_getFirstScannedDevice(sdk); device != NULL; device = device->next) {
        printf("  found on %-9s serial %lu (%s), firmware %s\n", linkName(device->outputType),
               (unsigned long)device->serialNumber, kvn_serialNumberToString(device->serialNumber),
               device->deviceVersion);
        if (chosen == NULL && (!options->haveSerial || device->serialNumber == options->serial))
            chosen = device;
    }
    if (chosen == NULL) {
        if (options->haveSerial)
            fprintf(stderr, "play_effect: vest %lu not found on %s\n", (unsigned long)options->serial,
                    linkName(options->output));
        else
            fprintf(stderr, "play_effect: no vest found on %s\n", linkName(options->output));
        return EXIT_FAILED;
    }
    *serial = chosen->serialNumber;
    *link = chosen->outputType;
    return EXIT_OK;
}

static int connectVest(int sdk, connection_t *connection, kvn_output_t link, uint32_t serial, double timeout)
{
    kvn_connection_state_t state;
    kvn_error_t error;
    const int seen = lastEvent(connection, &state, &error);
    int outcome;

    printf("Connecting to vest %lu on %s...\n", (unsigned long)serial, linkName(link));
    kvn_connectDevice(sdk, link, serial); /* the outcome comes through the callback */
    outcome = waitEvent(connection, seen, timeout, &state, &error);
    if (outcome < 0)
        return EXIT_INTERRUPTED;
    if (outcome == 0) {
        fprintf(stderr, "play_effect: no connection within %g s\n", timeout);
        return EXIT_FAILED;
    }
    if (state != eConnected) {
        fprintf(stderr, "play_effect: the connection failed: %s (%d)\n", kvn_getErrorText(error), error);
        return EXIT_FAILED;
    }
    printf("Connected to vest %s, firmware %s\n", kvn_getKorvaneSerialNumberAsString(sdk), kvn_getKorvaneVersion(sdk));
    return EXIT_OK;
}

/* Plays the pattern and watches the effect until it ends, the vest goes
 * away, or Ctrl-C stops it. */
static int playPattern(int sdk, connection_t *connection, int pattern, const options_t *options)
{
    kvn_effect_properties_t properties;
    kvn_connection_state_t state;
    kvn_error_t error;
    const int seen = lastEvent(connection, &state, &error);
    double stopDeadline = 0.0;
    int stopping = 0;
    int effect;

    kvn_defaultEffectProperties(&properties);
    properties.volume = options->volume;
    properties.heading = options->heading;
    properties.repeatCount = options->repeat;
    properties.maxDuration = options->maxDuration;

    effect = kvn_playEffect(sdk, pattern, properties);
    if (effect < 0) {
        fprintf(stderr, "play_effect: the play was refused: %s (%d)\n", kvn_getErrorText(effect), effect);
        return EXIT_FAILED;
    }
    printf("Playing %s: volume %g %%, heading %g degrees, %d play(s)%s; Ctrl-C stops it\n",
           options->patternPath, (double)options->volume, (double)options->heading, options->repeat,
           options->repeat == 0 ? " (endless)" : "");

    while (kvn_effectState(sdk, effect) == eEffectPlaying) {
        if (lastEvent(connection, &state, &error) > seen) {
            if (error == eNoError)
                fprintf(stderr, "play_effect: the vest ended the connection\n");
            else
                fprintf(stderr, "play_effect: the connection was lost: %s (%d)\n", kvn_getErrorText(error), error);
            return EXIT_FAILED;
        }
        if (g_interrupted && !stopping) {
            printf("Stopping with a %.2f s fade...\n", (double)kStopFade);
            kvn_stopEffect(sdk, effect, kStopFade);
            stopping = 1;
            stopDeadline = now() + kStopFade + 2.0;
        }
        if (stopping && now() > stopDeadline) {
            kvn_stopEffect(sdk, effect, 0.0f); /* the fade did not end: cut it */
            break;
        }
        pauseMs(20);
    }
    printf(stopping ? "Stopped.\n" : "The effect ended.\n");
    return stopping ? EXIT_INTERRUPTED : EXIT_OK;
}

static void disconnectVest(int sdk, connection_t *connection)
{
    kvn_connection_state_t state;
    kvn_error_t error;
    const int seen = lastEvent(connection, &state, &error);
    const int started = kvn_disconnectDevice(sdk);
    double deadline;

    if (started != eNoError)
        return; /* not connected any more */
    /* The stream stops on the worker thread, then the callback reports it.
     * This wait ignores Ctrl-C (it is what Ctrl-C leads to) but is bounded. */
    deadline = now() + 5.0;
    while (lastEvent(connection, &state, &error) <= seen && now() < deadline)
        pauseMs(20);
    printf("Disconnected.\n");
}

int main(int argc, char **argv)
{
    options_t options;
    connection_t connection;
    struct sigaction action;
    uint32_t serial = 0;
    kvn_output_t link = eAutodetect;
    char *json;
    int status;
    int sdk;
    int pattern;

    setvbuf(stdout, NULL, _IOLBF, 0); /* progress lines in order with errors */
    status = parseOptions(argc, argv, &options);
    if (status >= 0)
        return status;
    json = readFile(options.patternPath);
    if (json == NULL) {
        fprintf(stderr, "play_effect: cannot read %s: %s\n", options.patternPath, strerror(errno));
        return EXIT_USAGE;
    }

    memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    pthread_mutex_init(&connection.lock, NULL);
    connection.events = 0;
    connection.state = eDisconnected;
    connection.error = eNoError;

    sdk = kvn_createSDKInstance(options.logFile);
    if (sdk < 0) {
        fprintf(stderr, "play_effect: could not create an SDK instance: %s (%d)\n", kvn_getErrorText(sdk), sdk);
        free(json);
        return EXIT_FAILED;
    }
    printf("Korvane SDK %s; log file %s\n", kvn_getSDKVersion(), options.logFile);
    kvn_setConnectionCallback(sdk, onConnection, &connection);

    /* Load first: a bad document fails before any scan. The SDK keeps a copy. */
    pattern = kvn_loadPatternFromJSON(sdk, json);
    free(json);
    if (pattern < 0) {
        fprintf(stderr, "play_effect: %s was refused: %s (%d); the log file says why\n", options.patternPath,
                kvn_getErrorText(pattern), pattern);
        status = EXIT_FAILED;
        goto done;
    }

    status = findVest(sdk, &options, &serial, &link);
    if (status != EXIT_OK)
        goto done;
    status = connectVest(sdk, &connection, link, serial, options.connectTimeout);
    if (status != EXIT_OK)
        goto done;
    status = playPattern(sdk, &connection, pattern, &options);
    disconnectVest(sdk, &connection);

done:
    /* Stops whatever still runs (scan, stream), disconnects and joins the
     * worker thread: after this the callback is never called again. */
    kvn_freeSDKInstance(sdk);
    pthread_mutex_destroy(&connection.lock);
    return status;
}
