/* A C99 program that uses the library exactly as an application does: the
 * public headers and libKorvaneSDK.so, nothing else. It runs in a fresh
 * process, so instance ids start at 0. */
#include <stdio.h>
#include <string.h>

#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>
#include <KorvaneASH.h>

#if !defined(KVN_VERSION_MAJOR) || !defined(KVN_VERSION_MINOR) || !defined(KVN_VERSION_PATCH)
#error "the version macros are missing"
#endif

static int failures = 0;

/* Wrapped in do/while(0) so it acts as one statement, as in the unbraced if further down; a failed
   check is counted and the run goes on, so one run reports every failure. */
#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) {                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

static int logLines = 0;
static int sawCommandTag = 0;

/* Installed before any instance exists, so it also receives the lines logged while instances are
   created and used below. */
static void onLog(kvn_log_level_t level, const char *tag, const char *message)
{
    ++logLines;
    /* The 9 is the length of "Command: ", so only the prefix is compared. */
    if (level == eLogInfo && strcmp(tag, "Korvane") == 0 && strncmp(message, "Command: ", 9) == 0)
        sawCommandTag = 1;
}

int main(void)
{
    /* Before any instance: the buffer's initial text. */
    CHECK(strcmp(kvn_getKorvaneVersion(5), "noDeviceConnected") == 0);
    CHECK(strcmp(kvn_getKorvaneSerialNumberAsString(5), "noDeviceConnected") == 0);

    CHECK(kvn_setLogCallback(onLog) == 0);

    /* Ids are handed out in creation order; freeing id 0 does not make it reusable, so the next
       instance gets 2 and a call on 0 reports eNoInstance. */
    int first = kvn_createSDKInstance("c-api-test.log");
    int second = kvn_createSDKInstance(NULL);
    CHECK(first == 0);
    CHECK(second == 1);
    kvn_freeSDKInstance(first);
    CHECK(kvn_createSDKInstance("") == 2);
    CHECK(kvn_scanDevices(0, eAutodetect) == eNoInstance);
    CHECK(kvn_connectionStatus(0) == eDisconnected);

    CHECK(strcmp(kvn_getSDKVersion(), "1.6.2") == 0);
    {
        char version[40];
        /* Ties the runtime version string to the header macros, so the built library and the
           headers must agree. */
        snprintf(version, sizeof version, "%d.%d.%d", KVN_VERSION_MAJOR, KVN_VERSION_MINOR, KVN_VERSION_PATCH);
        CHECK(strcmp(kvn_getSDKVersion(), version) == 0);
    }
    CHECK(strcmp(kvn_getErrorText(eInvalidParam), "Invalid parameter") == 0);
    /* eConnectionFailed has no text of its own and gets the same fallback as the out-of-range
       12345. */
    CHECK(strcmp(kvn_getErrorText(eConnectionFailed), "Unknown error") == 0);
    CHECK(strcmp(kvn_getErrorText(12345), "Unknown error") == 0);
    CHECK(strcmp(kvn_serialNumberToString(0), "00000000") == 0);
    /* The expected texts read as two-digit, two-digit and four-digit decimal fields: 0x0A gives
       "10", 0x0B gives "11", 0x0C0D gives "3085", and zero pads to "00000000". */
    CHECK(strcmp(kvn_serialNumberToString(0x0A0B0C0D), "10113085") == 0);
    CHECK(strcmp(kvn_getKorvaneSerialNumberAsString(1), "noDeviceConnected") == 0);
    CHECK(kvn_getKorvaneSerialNumber(1) == 0xFFFFFFFFu);
    CHECK(kvn_getKorvaneType(1) == eDeviceTypeUnknown);

    kvn_effect_properties_t props;
    kvn_defaultEffectProperties(&props);
    CHECK(props.priority == 5 && props.volume == 100.0f && props.speed == 1.0f && props.repeatCount == 1);
    /* 5 is the default, so 11 is the only thing that makes the call below fail. */
    props.priority = 11;
    CHECK(kvn_playEffect(1, 0, props) == eInvalidParam);
    /* The numbers applications compared with before the constants existed. */
    CHECK(eEffectPlaying == 2 && eEffectNotPlaying == -1);
    {
        kvn_effect_state_t state = (kvn_effect_state_t)kvn_effectState(1, 0);
        CHECK(state == eEffectNotPlaying);
    }

    CHECK(kvn_disconnectDevice(1) == eNoDeviceConnected);
    CHECK(kvn_connectDevice(1, eUsb, 0) == 0);
    /* Four presets are listed below, so index 4 is out of range, while the in-range 1 fails with
       eAshError. */
    CHECK(kvn_exp_setAshPreset(1, 4) == eInvalidParam);
    CHECK(kvn_exp_setAshPreset(1, 1) == eAshError);
    CHECK(kvn_exp_getAshVolume(1) == 0.0f);
    CHECK(kvn_exp_getAshVolume(99) == -9.0f);

    /* The audio queries need no instance. This program sees the machine's own
     * audio setup, so an unknown device may also meet a PortAudio failure. */
    {
        const char **names = NULL;
        uint32_t *rates = NULL;
        int count = 0, result;
        CHECK(kvn_exp_listAshPresets(&names, &count) == eNoError);
        CHECK(count == 4 && strcmp(names[0], "Default") == 0 && strcmp(names[3], "Smooth") == 0);
        CHECK(kvn_exp_listAshPresets(NULL, &count) == eInvalidParam);
        result = kvn_exp_getSupportedStandardSampleRates("no such output", "ALSA", &rates, &count);
        CHECK(result == eInvalidParam || result == ePortAudioError);
        /* The rate list is checked whatever result came back, so it must be filled even when the
           device is unknown. */
        CHECK(count == 13 && rates[0] == 8000 && rates[12] == 192000);
        /* Reset so that names read below cannot be left over from the preset listing. */
        names = NULL;
        count = 0;
        result = kvn_exp_getOutputDeviceAPIs("no such output", &names, &count);
        CHECK(result == eOutputNotSupported || result == ePortAudioError);
        /* Only this result promises a names array; on a PortAudio failure it is not read. */
        if (result == eOutputNotSupported)
            CHECK(count == 1 && strcmp(names[0], "noAPI") == 0);
    }

    CHECK(sawCommandTag);
    CHECK(logLines > 0);

    /* Instance 0 was freed earlier; these are the two still alive. */
    kvn_freeSDKInstance(1);
    kvn_freeSDKInstance(2);

    /* Printed before the audio-to-haptics checks, so a failure there still makes the exit status
       1. */
    if (failures == 0)
        printf("C interface: all checks passed\n");
    /* The audio-to-haptics interface: a mono 16-bit handle turns a bass
     * onset after silence into a kick. */
    {
        /* Static arrays start zeroed, so the first 960-sample chunk is silence and the onset falls
           at the start of the second. */
        static int16_t audio[2 * 960];
        static int16_t haptics[2 * 960];
        BaseASH *ash = ash_create(ASH_SR_48000, 1, ASH_BUFFER_INT16, ASH_COMPUTE_FLOAT);
        int i, loudest = 0;
        CHECK(ash != NULL);
        CHECK(ash_get_chunk_size(ash) == 960);
        for (i = 960; i < 2 * 960; ++i)
            audio[i] = (int16_t)((i / 200) % 2 == 0 ? 20000 : -20000); /* 120 Hz square */
        CHECK(ash_process_int16(ash, audio, haptics, 2 * 960) == ASH_SUCCESS);
        for (i = 0; i < 2 * 960; ++i)
            if (haptics[i] > loudest || -haptics[i] > loudest)
                loudest = haptics[i] > 0 ? haptics[i] : -haptics[i];
        CHECK(loudest > 3000);
        CHECK(ash_process_float(ash, NULL, NULL, 1) == ASH_ERROR_INVALID_PARAMETER);
        /* The error is read back without a handle. */
        CHECK(ash_last_error(NULL) == ASH_ERROR_INVALID_PARAMETER);
        CHECK(strcmp(ash_version_string(), "1.0.0") == 0);
        ash_free(ash);
    }

    return failures == 0 ? 0 : 1;
}
