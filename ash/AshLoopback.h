#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <portaudio.h>

#include "ash/BaseASH.h"
#include "ash/SampleRing.h"

class PortaudioSession;

// Turns the sound the computer plays into one haptic signal: captures a
// loopback device with PortAudio and produces haptic samples at the rate of
// the haptic output, for the sample source that streams them to the vest or
// the sound card.
//
// On PortAudio's callback thread each captured frame is mixed down to mono
// and collected into 20 ms chunks at the capture rate. A chunk is analysed
// into a haptic token by one handle at the capture rate (always the "Default"
// preset) and synthesised into a chunk of haptic samples by a second handle at
// the output rate (the application's preset). The samples wait in a queue of
// at most one second until read_ash_data() takes them.
//
// Threads: start, stop, set_preset and update_output_spr belong to the
// application's thread, read_ash_data to the streaming thread; the counters
// may be read anywhere. The callback never allocates, logs or waits: it
// appends to a lock-free single-producer single-consumer queue, and it only
// try-locks the synthesis handle, which the application's thread locks to
// replace or re-preset it; a chunk that finds it locked is skipped and
// counted.
class AshLoopback {
public:
    // The queue holds one second of haptic samples; more chunks are dropped.
    static constexpr std::size_t kQueueChunks = 50;

    AshLoopback();
    ~AshLoopback();

    AshLoopback(const AshLoopback&) = delete;
    AshLoopback& operator=(const AshLoopback&) = delete;

    // Starts capturing deviceIndex (stopping first if started), with haptic
    // samples at outputSampleRate. 0; -2 (eInvalidParam) when there is no
    // such device; -15 (ePortAudioError) when PortAudio fails; -17
    // (eAshError) when the capture or output rate is not one a handle takes;
    // -1 (eOther) otherwise. Every failure but -2 leaves everything stopped.
    int start(double outputSampleRate, int deviceIndex);
    // Closes the stream, frees both handles, empties the queue and ends the
    // PortAudio session: Pa_Terminate's result (0 when there was none).
    int stop();
    bool is_started() const { return m_started.load(); }

    // Stores the synthesis preset. While started it is applied at once (the
    // synthesis starts over): ash_set_preset's result; else 0, and the next
    // start applies it.
    int set_preset(int preset);
    int get_preset() const { return m_preset.load(); }
    // Makes a new synthesis handle for outputSampleRate while started (0 when
    // stopped). On failure everything stops and the error is returned.
    int update_output_spr(double outputSampleRate);

    // Takes out.size() haptic samples, the oldest first. When fewer wait, out
    // is filled with zeros (an underflow). When more than twice
    // max(out.size(), output chunk) wait, the oldest beyond that are dropped
    // first (an overflow), so that the signal stays close to the sound.
    void read_ash_data(std::vector<double>& out);
    // Logs the underflow, overflow and queue-full counts (debug level).
    void print_statistics() const;

    std::uint32_t underflow_count() const { return m_underflowCount.load(); }
    std::uint32_t overflow_count() const { return m_overflowCount.load(); }
    std::uint32_t queue_full_count() const { return m_queueFullCount.load(); }
    // Chunks the callback left unsynthesised while the application's thread
    // held the synthesis handle.
    std::uint32_t skipped_count() const { return m_skippedCount.load(); }
    std::size_t queued_samples() const { return m_queue.size(); }
    // Haptic samples per 20 ms chunk at the output rate; 0 before the first start.
    std::size_t output_chunk_size() const { return m_outputChunkLength.load(); }

protected:
    // The steps of the capture callback and of start. Tests drive them
    // without a device.

    // Mixes frames (interleaved, capture channel count each) down to mono
    // and processes every chunk that fills: a chunk goes when the first frame
    // of the next one arrives.
    void process_input_data(const float* frames, std::size_t frameCount);
    // Analyses the collected chunk, synthesises it and queues the samples.
    void compute_ash();
    // Queues a chunk of haptic samples unless the queue holds a second's
    // worth already (then it counts a full queue): whether it was queued.
    bool queue_haptic_chunk(const float* samples, std::size_t count);
    int init_input_ash(double rate);
    int init_output_ash(double rate);
    // The channels per captured frame, which start takes from the device.
    void set_capture_channel_count(int channels) { m_captureChannels = channels; }
    // Log the failure; ePortAudioError and eAshError.
    static int portaudio_err_report(int code);
    static int ash_err_report(ash_error_t code);

private:
    struct HandleDeleter {
        void operator()(BaseASH* ash) const { BaseASH::free(ash); }
    };
    using AshHandle = std::unique_ptr<BaseASH, HandleDeleter>;
    struct StreamCloser {
        void operator()(PaStream* stream) const { Pa_CloseStream(stream); }
    };

    static int capture_callback(const void* input, void* output, unsigned long frameCount,
                                const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                                void* userData);
    // A handle of one channel, float buffers and double processing at rate
    // rounded to an integer; null with error set on failure.
    static AshHandle makeHandle(double rate, ash_error_t& error);
    // ash_set_preset on a handle: 0, or -22 for a preset out of range.
    static int applyPreset(BaseASH& ash, int preset);
    // Reports a PortAudio failure of start, stops everything; ePortAudioError.
    int failStart(int paError);

    std::unique_ptr<PortaudioSession> m_session;
    std::unique_ptr<PaStream, StreamCloser> m_stream;

    // Owned by the callback while the stream runs; set up before it opens.
    int m_captureChannels = 0;
    AshHandle m_analysis;
    std::vector<float> m_capture; // mono samples of the chunk being collected
    std::size_t m_captureChunk = 1;
    std::vector<std::uint8_t> m_token;

    // The callback try-locks m_synthesisMutex around the synthesis; the
    // application's thread locks it to change the handle or the chunk.
    std::mutex m_synthesisMutex;
    AshHandle m_synthesis;
    std::vector<float> m_outputChunk;
    std::atomic<std::size_t> m_outputChunkLength{0};

    // The callback produces; the consumer side (read_ash_data, and stop
    // emptying it) is serialised by m_readMutex, which the callback never takes.
    SampleRing m_queue;
    std::mutex m_readMutex;

    std::atomic<std::uint32_t> m_underflowCount{0};
    std::atomic<std::uint32_t> m_overflowCount{0};
    std::atomic<std::uint32_t> m_queueFullCount{0};
    std::atomic<std::uint32_t> m_skippedCount{0};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_preset{ASH_PRESET_DEFAULT};
};
