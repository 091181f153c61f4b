/*
 * A test-only ALSA device that runs in real time, like a sound card: ALSA's
 * null plugin accepts and delivers data as fast as the application asks, so a
 * stream on it neither keeps time nor shows what a real device does to a
 * callback. This one advances its hardware pointer with CLOCK_MONOTONIC,
 * wakes the application once per period through a timerfd, and reports an
 * underrun (playback) or overrun (capture) when the application falls behind.
 *
 * Configuration: "channels N" (default 2) is the only channel count it takes;
 * "rate R" makes R its only rate (default: 8000 to 192000 Hz); "stream
 * capture" makes it a capture device, "stream playback" (the default) an
 * output. A device opens in its own direction only.
 *
 * It keeps nothing and captures silence: a file plugin on top records what
 * was played, or replaces the captured silence by its infile's samples.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    struct timespec start;
    snd_pcm_uframes_t written; /* playback: frames handed over since the last prepare */
} paced_t;

/* Frames the device has played or captured since it started. */
static snd_pcm_uframes_t frames_elapsed(const paced_t *p)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double seconds = (double)(now.tv_sec - p->start.tv_sec) + (double)(now.tv_nsec - p->start.tv_nsec) / 1e9;
    return (snd_pcm_uframes_t)(seconds * p->io.rate);
}

static int paced_start(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    const long period_ns = (long)((double)io->period_size * 1e9 / io->rate);
    const struct timespec period = {period_ns / 1000000000L, period_ns % 1000000000L};
    const struct itimerspec timing = {period, period};
    clock_gettime(CLOCK_MONOTONIC, &p->start);
    return timerfd_settime(p->timer, 0, &timing, NULL) < 0 ? -errno : 0;
}

static int paced_stop(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    const struct itimerspec off = {{0, 0}, {0, 0}};
    return timerfd_settime(p->timer, 0, &off, NULL) < 0 ? -errno : 0;
}

static int paced_prepare(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    p->written = 0;
    return 0;
}

static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    if (io->state != SND_PCM_STATE_RUNNING)
        return 0;
    const snd_pcm_uframes_t elapsed = frames_elapsed(p);
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        if (elapsed > p->written)
            return -EPIPE;
    } else if (elapsed - io->appl_ptr > io->buffer_size) {
        /* The application left more than a buffer unread. */
        return -EPIPE;
    }
    return (snd_pcm_sframes_t)(elapsed % io->buffer_size);
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    paced_t *p = io->private_data;
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        /* May be called again for frames not yet read: silence is idempotent. */
        snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
        return (snd_pcm_sframes_t)size;
    }
    p->written += size;
    return (snd_pcm_sframes_t)size;
}

static int paced_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                              unsigned short *revents)
{
    paced_t *p = io->private_data;
    uint64_t expirations;
    (void)nfds;
    if ((pfd[0].revents & POLLIN) && read(p->timer, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
        return -errno;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    /* An error (an xrun) is reported as ready so that the application sees it. */
    const unsigned short ready = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    *revents = (avail < 0 || (snd_pcm_uframes_t)avail >= io->period_size) ? ready : 0;
    return 0;
}

static int paced_close(snd_pcm_ioplug_t *io)
{
    paced_t *p = io->private_data;
    close(p->timer);
    free(p);
    return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .prepare = paced_prepare,
    .poll_revents = paced_poll_revents,
};

static int paced_constrain(snd_pcm_ioplug_t *io, unsigned int channels, unsigned int min_rate,
                           unsigned int max_rate)
{
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED,
                                          SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_MMAP_NONINTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 4, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 3, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, channels, channels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, min_rate, max_rate)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0)
        return err;
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(korvane_paced)
{
    (void)root;
    long channels = 2;
    long rate = 0; /* any */
    snd_pcm_stream_t direction = SND_PCM_STREAM_PLAYBACK;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "channels")) {
            if (snd_config_get_integer(n, &channels) < 0 || channels < 1) {
                SNDERR("channels must be a positive integer");
                return -EINVAL;
            }
            continue;
        }
        if (!strcmp(id, "rate")) {
            if (snd_config_get_integer(n, &rate) < 0 || rate < 8000 || rate > 192000) {
                SNDERR("rate must be an integer from 8000 to 192000");
                return -EINVAL;
            }
            continue;
        }
        if (!strcmp(id, "stream")) {
            const char *value;
            if (snd_config_get_string(n, &value) < 0 || (strcmp(value, "playback") && strcmp(value, "capture"))) {
                SNDERR("stream must be playback or capture");
                return -EINVAL;
            }
            direction = strcmp(value, "capture") ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != direction)
        return -EINVAL;

    paced_t *p = calloc(1, sizeof *p);
    if (!p)
        return -ENOMEM;
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->timer < 0) {
        const int err = -errno;
        free(p);
        return err;
    }
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "Korvane test paced device";
    p->io.callback = &paced_callbacks;
    p->io.private_data = p;
    p->io.mmap_rw = 1;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        close(p->timer);
        free(p);
        return err;
    }
    const unsigned int min_rate = rate ? (unsigned int)rate : 8000;
    const unsigned int max_rate = rate ? (unsigned int)rate : 192000;
    if ((err = paced_constrain(&p->io, (unsigned int)channels, min_rate, max_rate)) < 0) {
        snd_pcm_ioplug_delete(&p->io); /* calls paced_close */
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(korvane_paced);
