// Streams 20 channels of sine waves to an audio output for 60 s, 48000 Hz
// with 256 frames per buffer, and reports the CPU time the process used (the
// streaming thread and PortAudio's callback thread), with the stream's
// statistics: callbacks, time-outs, underflows and average timings.
//
// The output is the tests' virtual "Korvane Audio-20ch" (tests/alsa), which
// consumes samples in real time like a sound card and discards them.
//
// usage: korvane_audio_bench [SECONDS]   (default 60)
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "core/Logger.h"
#include "stream/AbstractCore.h"
#include "stream/StreamAudio.h"

using namespace std::chrono_literals;

namespace {

// Stands in for the engine: compute() only moves the start frame forward by one block, and
// get_sample() works out each value from that frame, so every channel's sine stays continuous from
// one buffer to the next.
class SineSource : public AbstractCore {
public:
    unsigned get_channel_count() override { return 20; }
    std::size_t get_buffer_size() override { return m_size; }
    void set_buffer_size(unsigned frames) override { m_size = frames; }
    double get_sample_rate() override { return m_rate; }
    void set_sample_rate(double rate) override { m_rate = rate; }
    // With 256-frame buffers, the third compute() takes m_start from 512 to 768, and that buffer's
    // index 0 is then frame 768.
    void compute() override { m_start += m_size; }
    double get_sample(unsigned channel, unsigned index) override
    {
        const double t = static_cast<double>(m_start + index) / m_rate;
        // Channel 0 is a 40 Hz tone and channel 19 is 230 Hz, each at half amplitude.
        return 0.5 * std::sin(2.0 * M_PI * (40.0 + 10.0 * channel) * t);
    }
    bool dummy_compute_allowed() const override { return false; }

private:
    // Stays 0 until set_buffer_size() is called, so compute() does not advance time before then.
    std::size_t m_size = 0;
    double m_rate = 48000.0;
    uint64_t m_start = 0;
};

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void printLog(kvn_log_level_t level, const char* tag, const char* message)
{
    if (level >= eLogWarn)
        std::printf("[%s] %s\n", tag, message);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 1);
    ::unsetenv("KORVANE_TEST_AUDIO_FILE");
    Logger::setLogCallback(&printLog);

    SineSource source;
    std::mutex lock;
    StreamAudio stream(&source, &lock);
    kvn_audio_settings_t settings{"default_output", "any_API", 48000, 256, -1, 0.0f};
    if (const int opened = stream.connectAudio(eKorvaneDevice, settings); opened != 0) {
        std::printf("could not open the output: %d\n", opened);
        return 1;
    }

    int result = 0;
    clockid_t loopClock{};
    std::promise<void> loopStarted;
    std::thread loop([&] {
        pthread_getcpuclockid(pthread_self(), &loopClock);
        loopStarted.set_value();
        result = stream.streamingLoop();
    });
    loopStarted.get_future().wait();
    // Process CPU is counted from here, after the device is open and the loop has started, so
    // opening the device is left out.
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Both CPU clocks are read before disconnectDevice() and join(), so the cost of shutting down
    // is left out and the loop thread still exists when its clock is read.
    const double loopCpu = cpuSeconds(loopClock);
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    stream.disconnectDevice();
    // result is written by the loop thread and read only after this join.
    loop.join();

    const auto& m = stream.monitor();
    std::printf("audio stream: %.1f s, 20 channels, 48000 Hz, 256 frames per buffer, callback time-out %.2f ms\n",
                wall, 1e3 * stream.callbackTimeout());
    // Dividing CPU seconds by wall seconds gives the share of one core: for example, 3 s of CPU
    // over 60 s is 5.0 %.
    std::printf("  CPU, whole process:      %6.2f s = %5.1f %% of one core\n", processCpu, 100.0 * processCpu / wall);
    std::printf("  CPU, streaming thread:   %6.2f s = %5.1f %% of one core\n", loopCpu, 100.0 * loopCpu / wall);
    // The expected count is one callback per 256 frames: 48000 / 256 = 187.5 per second, so 11250
    // in 60 s.
    std::printf("  callbacks %llu (expected %.0f), time-outs %llu, underflows %llu, overflows %llu\n",
                static_cast<unsigned long long>(m.callbackCount()), wall * 48000.0 / 256.0,
                static_cast<unsigned long long>(m.timeoutCount()),
                static_cast<unsigned long long>(m.underflowCount()),
                static_cast<unsigned long long>(m.overflowCount()));
    std::printf("  last 0.1 s: callback %.1f us, waiting for the block %.1f us, compute %.1f us, PortAudio load %.3f\n",
                1e6 * m.averageCallbackTime(), 1e6 * m.averageRequestComputeTime(), 1e6 * m.averageComputeTime(),
                m.cpuLoad());
    // Other work on the machine takes processors from the two threads: say how much there was.
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1)
        std::printf("  machine load average (1 min) at the end: %.2f on %u processors\n", load[0],
                    std::thread::hardware_concurrency());
    std::printf("  loop result %d\n", result);
    // The exit status is nonzero only when the streaming loop returned an error.
    return result == 0 ? 0 : 1;
}
