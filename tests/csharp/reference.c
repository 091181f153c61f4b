/* What the C compiler and the C interface make of things, for the C#
 * binding's tests to compare with:
 *
 *   korvane_csharp_reference layout    each record's size and each field's
 *                                      offset: "RECORD size N", "RECORD.FIELD N"
 *   korvane_csharp_reference ash DIR   audio-to-haptics cases: DIR/cases.txt
 *                                      lists "NAME OPERATION BUFFER RATE
 *                                      CHANNELS COMPUTE PRESET FRAMES"; each
 *                                      case's input is DIR/NAME.in and what
 *                                      the C interface made of it DIR/NAME.out
 */
#include <KorvaneASH.h>
#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Pastes the stringized type name into the format, so a line reads "kvn_device_info_t size N", the
   size printed with %zu as a size_t. */
#define RECORD(type) printf(#type " size %zu\n", sizeof(type))
/* Prints offsetof as "TYPE.FIELD N", the form the C# tests read from the layout command. */
#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

/* Each record's size line comes first, followed by its fields in the order of these calls; a field
   added to a C record needs its own FIELD line here to be compared. */
static void print_layouts(void)
{
    RECORD(kvn_effect_properties_t);
    FIELD(kvn_effect_properties_t, priority);
    FIELD(kvn_effect_properties_t, volume);
    FIELD(kvn_effect_properties_t, speed);
    FIELD(kvn_effect_properties_t, repeatCount);
    FIELD(kvn_effect_properties_t, repeatDelay);
    FIELD(kvn_effect_properties_t, playAtTime);
    FIELD(kvn_effect_properties_t, maxDuration);
    FIELD(kvn_effect_properties_t, effectBoost);
    FIELD(kvn_effect_properties_t, overridePatternBoost);
    FIELD(kvn_effect_properties_t, height);
    FIELD(kvn_effect_properties_t, heading);
    FIELD(kvn_effect_properties_t, tilting);
    FIELD(kvn_effect_properties_t, frontBackInversion);
    FIELD(kvn_effect_properties_t, upDownInversion);
    FIELD(kvn_effect_properties_t, rightLeftInversion);
    FIELD(kvn_effect_properties_t, frontBackAddition);
    FIELD(kvn_effect_properties_t, upDownAddition);
    FIELD(kvn_effect_properties_t, rightLeftAddition);
    RECORD(kvn_audio_settings_t);
    FIELD(kvn_audio_settings_t, deviceName);
    FIELD(kvn_audio_settings_t, audioAPI);
    FIELD(kvn_audio_settings_t, sampleRate);
    FIELD(kvn_audio_settings_t, bufferSize);
    FIELD(kvn_audio_settings_t, nbStreamChannels);
    FIELD(kvn_audio_settings_t, suggestedOutputLatency);
    RECORD(kvn_device_info_t);
    FIELD(kvn_device_info_t, outputType);
    FIELD(kvn_device_info_t, serialNumber);
    FIELD(kvn_device_info_t, deviceType);
    FIELD(kvn_device_info_t, deviceVersion);
    FIELD(kvn_device_info_t, next);
}

/* Any value other than the three named types gets double's size, matching the default branches of
   make_audio and run; the three switches must agree, or a buffer would be sized for one type and
   written as another. */
static size_t sample_size(ash_buffer_t type)
{
    switch (type) {
    case ASH_BUFFER_INT16: return sizeof(int16_t);
    case ASH_BUFFER_INT32: return sizeof(int32_t);
    case ASH_BUFFER_FLOAT: return sizeof(float);
    default: return sizeof(double);
    }
}

/* A drum-like test signal: decaying 60 Hz kicks every 0.25 s over a quieter
 * 700 Hz tone, a little different on each channel. */
static void make_audio(void *samples, ash_buffer_t type, unsigned rate, unsigned channels, size_t frames)
{
    /* A fixed seed makes every run write the same input bytes. */
    uint32_t noise = 12345;
    for (size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            double t = (double)f / rate;
            /* beat is t modulo 0.25: for t = 0.6, (long)(2.4) is 2, so beat = 0.6 - 0.5 = 0.1 and
               the kick's envelope is exp(-1.8), restarting at each quarter second. */
            double beat = t - 0.25 * (double)(long)(t / 0.25);
            /* Linear congruential step; unsigned 32-bit arithmetic wraps modulo 2^32 by
               definition. */
            noise = noise * 1664525u + 1013904223u;
            /* The top 24 bits of noise divided by 2^24 lie in [0, 1); minus 0.5 and times 0.02
               this adds at most ±0.01. */
            double value = 0.7 * sin(6.283185307179586 * 60.0 * t) * exp(-beat * 18.0) +
                           0.2 * sin(6.283185307179586 * (700.0 + 50.0 * c) * t) +
                           0.02 * ((double)(noise >> 8) / 16777216.0 - 0.5);
            /* Samples are interleaved: with 2 channels, frame 3 channel 1 is index 7. */
            size_t i = f * channels + c;
            switch (type) {
            /* |value| is at most 0.7 + 0.2 + 0.01 = 0.91, so 0.91 * 32000 = 29120 fits int16 and
               0.91 * 2e9 = 1.82e9 fits int32. */
            case ASH_BUFFER_INT16: ((int16_t *)samples)[i] = (int16_t)(value * 32000.0); break;
            case ASH_BUFFER_INT32: ((int32_t *)samples)[i] = (int32_t)(value * 2000000000.0); break;
            case ASH_BUFFER_FLOAT: ((float *)samples)[i] = (float)value; break;
            default: ((double *)samples)[i] = value; break;
            }
        }
    }
}

/* Writes DIR/NAME.SUFFIX and returns 0 on success or 1 on failure, so callers can chain writes
   with ||. */
static int write_file(const char *dir, const char *name, const char *suffix, const void *data, size_t size)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.%s", dir, name, suffix);
    FILE *file = fopen(path, "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

/* One line of cases.txt; frames counts frames, and a buffer holds frames * channels samples. */
struct ash_case {
    const char *name;
    const char *operation; /* process, tokens or generate (the tokens of the case before) */
    ash_buffer_t buffer;
    unsigned rate;
    unsigned channels;
    ash_compute_t compute;
    ash_preset_t preset;
    size_t frames;
};

/* Returns the C interface's status, 0 on success. Any operation other than "process" or "tokens"
   generates, reading tokens and token_size instead of in. */
static int run(BaseASH *ash, const struct ash_case *c, const void *in, void *out, uint8_t *tokens, size_t token_size)
{
    if (strcmp(c->operation, "process") == 0) {
        switch (c->buffer) {
        case ASH_BUFFER_INT16: return ash_process_int16(ash, in, out, c->frames);
        case ASH_BUFFER_INT32: return ash_process_int32(ash, in, out, c->frames);
        case ASH_BUFFER_FLOAT: return ash_process_float(ash, in, out, c->frames);
        default: return ash_process_double(ash, in, out, c->frames);
        }
    }
    if (strcmp(c->operation, "tokens") == 0) {
        switch (c->buffer) {
        case ASH_BUFFER_INT16: return ash_compute_haptic_token_int16(ash, in, out, c->frames);
        case ASH_BUFFER_INT32: return ash_compute_haptic_token_int32(ash, in, out, c->frames);
        case ASH_BUFFER_FLOAT: return ash_compute_haptic_token_float(ash, in, out, c->frames);
        default: return ash_compute_haptic_token_double(ash, in, out, c->frames);
        }
    }
    switch (c->buffer) {
    case ASH_BUFFER_INT16: return ash_generate_int16(ash, tokens, token_size, out, c->frames);
    case ASH_BUFFER_INT32: return ash_generate_int32(ash, tokens, token_size, out, c->frames);
    case ASH_BUFFER_FLOAT: return ash_generate_float(ash, tokens, token_size, out, c->frames);
    default: return ash_generate_double(ash, tokens, token_size, out, c->frames);
    }
}

static int write_ash_cases(const char *dir)
{
    /* Order matters: generate-float synthesizes from the tokens of tokens-float just before it,
       which has the same rate, channels, buffer, precision and preset. */
    static const struct ash_case cases[] = {
        {"process-float", "process", ASH_BUFFER_FLOAT, 48000, 2, ASH_COMPUTE_DOUBLE, ASH_PRESET_SHARP, 48000},
        {"process-double", "process", ASH_BUFFER_DOUBLE, 44100, 1, ASH_COMPUTE_DOUBLE, ASH_PRESET_DEFAULT, 44100},
        {"process-int16", "process", ASH_BUFFER_INT16, 16000, 3, ASH_COMPUTE_FLOAT, ASH_PRESET_CRUNCHY, 17000},
        {"process-int32", "process", ASH_BUFFER_INT32, 8000, 1, ASH_COMPUTE_FLOAT, ASH_PRESET_SMOOTH, 9000},
        {"tokens-float", "tokens", ASH_BUFFER_FLOAT, 48000, 2, ASH_COMPUTE_FLOAT, ASH_PRESET_DEFAULT, 24000},
        {"generate-float", "generate", ASH_BUFFER_FLOAT, 48000, 2, ASH_COMPUTE_FLOAT, ASH_PRESET_DEFAULT, 24000},
    };
    char path[4096];
    snprintf(path, sizeof path, "%s/cases.txt", dir);
    FILE *list = fopen(path, "w");
    if (!list) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    uint8_t *tokens = NULL;
    size_t token_size = 0;
    int status = 0;
    /* The loop stops at the first case that sets status nonzero. */
    for (size_t i = 0; i < sizeof cases / sizeof cases[0] && status == 0; ++i) {
        const struct ash_case *c = &cases[i];
        BaseASH *ash = ash_create((ash_sample_rate_t)c->rate, c->channels, c->buffer, c->compute);
        if (!ash || ash_set_preset(ash, c->preset) != 0) {
            fprintf(stderr, "%s: ash_create or ash_set_preset failed\n", c->name);
            status = 1;
            break;
        }
        size_t samples = c->frames * c->channels;
        void *in = calloc(samples, sample_size(c->buffer));
        /* A token case's output is as large as ash_get_haptic_token_size says for its frames;
           every other case outputs as many samples as it reads, in its buffer type. */
        size_t out_size = strcmp(c->operation, "tokens") == 0 ? ash_get_haptic_token_size(ash, c->frames)
                                                               : samples * sample_size(c->buffer);
        void *out = calloc(out_size, 1);
        make_audio(in, c->buffer, c->rate, c->channels, c->frames);
        if (run(ash, c, in, out, tokens, token_size) != 0) {
            fprintf(stderr, "%s: the C interface failed\n", c->name);
            status = 1;
        } else if (strcmp(c->operation, "generate") == 0) {
            /* A generate case's .in file holds the token bytes it was given, not the audio in
               `in`. */
            status = write_file(dir, c->name, "in", tokens, token_size) || write_file(dir, c->name, "out", out, out_size);
        } else {
            status = write_file(dir, c->name, "in", in, samples * sample_size(c->buffer)) ||
                     write_file(dir, c->name, "out", out, out_size);
        }
        /* The tokens are kept after the case's files are written, so a following generate case can
           use them; a later tokens case replaces them. */
        if (strcmp(c->operation, "tokens") == 0) {
            free(tokens);
            tokens = malloc(out_size);
            memcpy(tokens, out, out_size);
            token_size = out_size;
        }
        /* Enumerations are written as integers, in the field order of the header comment. */
        fprintf(list, "%s %s %d %u %u %d %d %zu\n", c->name, c->operation, (int)c->buffer, c->rate, c->channels,
                (int)c->compute, (int)c->preset, c->frames);
        free(in);
        free(out);
        ash_free(ash);
    }
    /* free(NULL) does nothing, so this also holds when no tokens case ran. */
    free(tokens);
    /* fclose flushes the list, so a failed write of cases.txt shows up here and counts as a
       failure. */
    if (fclose(list) != 0)
        status = 1;
    return status;
}

int main(int argc, char **argv)
{
    /* Exit status is 0 on success, 1 when writing the cases fails, and 2 for any other arguments. */
    if (argc == 2 && strcmp(argv[1], "layout") == 0) {
        print_layouts();
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "ash") == 0)
        return write_ash_cases(argv[2]);
    fprintf(stderr, "usage: %s layout | ash DIR\n", argv[0]);
    return 2;
}
