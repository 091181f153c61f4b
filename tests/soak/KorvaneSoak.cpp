// korvane_soak: connect, play and disconnect again and again through the
// public C interface, each cycle meeting one fault of the vest or its link,
// and check that every cycle ends in the disconnected callback in time and
// that the process holds no more descriptors, threads or memory than after
// the first cycle. WiFi cycles run against korvane-vest-emulator processes in
// a private network namespace, USB cycles against the emulator's core behind
// the hidapi double. See scripts/soak.sh.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "soak/EmulatorProcessVest.h"
#include "soak/FakeUsbVest.h"
#include "soak/LogTail.h"
#include "soak/SoakProgram.h"
#include "soak/SoakRun.h"
#include "soak/Watchdog.h"
#include "support/NetworkNamespace.h"

namespace {

const char* kUsage = R"(usage: korvane_soak [OPTIONS]
  --cycles N           connect-play-disconnect cycles (default 1000)
  --backend NAME       streaming, legacy or ash (default streaming)
  --link NAME          wifi or usb (default wifi)
  --seed N             seed of the fault draw (default 1)
  --each-kind-first    the first cycles meet every fault kind once
  --slow-limit N       at most N cycles with a fault that needs the SDK's
                       time-out (silent, killed/unplugged); default no limit
  --rss-slack-kib N    VmRSS growth over the cycle-1 figure taken as
                       allocator noise (default 4096; no limit in a build
                       with AddressSanitizer unless given)
  --quiet              print only cycles 1, 100, 200, ... and the failures
  --emulator PATH      korvane-vest-emulator to run for WiFi
  --capture NAME       capture device of the ash back-end (default "Loopback Clip")
Ctrl-C or SIGTERM ends the run after the cycle under way, with the summary.
Exit status: 0 when every cycle passed, 1 on any failure, 2 for a bad
command line, 77 when no private network namespace can be made for WiFi.
)";

// Kicks: a decaying 55 Hz burst every half second, raw interleaved stereo
// float at 48000 Hz, as the "Loopback Clip" capture device reads it.
bool writeClip(const std::string& path)
{
    constexpr int kRate = 48000;
    std::vector<float> samples;
    samples.reserve(kRate * 2 * 8);
    for (int i = 0; i < kRate * 8; ++i) {
        const double t = static_cast<double>(i % (kRate / 2)) / kRate;
        const float v = static_cast<float>(0.8 * std::exp(-t * 12.0) * std::sin(2.0 * M_PI * 55.0 * t));
        samples.push_back(v);
        samples.push_back(v);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    SoakRun::Settings settings;
    std::string emulator = KORVANE_EMULATOR;
    bool rssSlackGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        auto needs = [&](bool ok) {
            if (!ok) {
                std::fprintf(stderr, "korvane_soak: bad or missing value for %s\n%s", option.c_str(), kUsage);
                std::exit(2);
            }
            ++i;
        };
        if (option == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else if (option == "--cycles") {
            needs(value && number(value, n) && n > 0);
            settings.cycles = static_cast<int>(n);
        } else if (option == "--backend") {
            const std::string name = value ? value : "";
            needs(name == "streaming" || name == "legacy" || name == "ash");
            settings.plan.backend = name == "streaming" ? Backend::Streaming
                               : name == "legacy"  ? Backend::Legacy
                                                   : Backend::Ash;
        } else if (option == "--link") {
            const std::string name = value ? value : "";
            needs(name == "wifi" || name == "usb");
            settings.plan.link = name == "wifi" ? Link::Wifi : Link::Usb;
        } else if (option == "--seed") {
            needs(value && number(value, n) && n >= 0);
            settings.plan.seed = static_cast<uint32_t>(n);
        } else if (option == "--each-kind-first") {
            settings.plan.eachKindFirst = true;
        } else if (option == "--slow-limit") {
            needs(value && number(value, n) && n >= 0);
            settings.plan.slowLimit = static_cast<int>(n);
        } else if (option == "--rss-slack-kib") {
            needs(value && number(value, n) && n >= 0);
            settings.rssSlackKiB = n;
            rssSlackGiven = true;
        } else if (option == "--quiet") {
            settings.quiet = true;
        } else if (option == "--emulator") {
            needs(value != nullptr);
            emulator = value;
        } else if (option == "--capture") {
            needs(value != nullptr);
            settings.captureDevice = value;
        } else {
            std::fprintf(stderr, "korvane_soak: unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
    }

    if (kAddressSanitizer && !rssSlackGiven)
        settings.rssSlackKiB = -1;

    // Before any thread starts: nothing this process sends can reach the
    // machine's own interfaces.
    const std::string noNetwork = enterPrivateNetwork();
    std::unique_ptr<VestNetwork> network;
    if (settings.plan.link == Link::Wifi) {
        std::string error = noNetwork;
        if (error.empty()) {
            network = std::make_unique<VestNetwork>();
            error = network->setUp();
        }
        if (!error.empty()) {
            std::printf("korvane_soak: skipped, no private network namespace: %s\n", error.c_str());
            return kSkipped;
        }
    }

    // The ash back-end listens to a test capture device: ALSA reads the
    // test configuration, whose "Loopback Clip" plays a clip file.
    std::string clipPath;
    if (settings.plan.backend == Backend::Ash) {
        ::setenv("ALSA_CONFIG_PATH", KORVANE_TEST_ALSA_CONFIG, 0);
        if (std::getenv("KORVANE_TEST_CAPTURE_FILE") == nullptr) {
            clipPath = "/tmp/korvane-soak-clip-" + std::to_string(::getpid()) + ".raw";
            if (!writeClip(clipPath)) {
                std::fprintf(stderr, "korvane_soak: cannot write %s\n", clipPath.c_str());
                return 1;
            }
            ::setenv("KORVANE_TEST_CAPTURE_FILE", clipPath.c_str(), 1);
        }
    }

    // Ctrl-C (or SIGTERM) ends the run after the cycle under way, with its summary.
    stopOnSignals([](int) { SoakRun::stopEarly(); });

    LogTail::install();
    std::unique_ptr<SoakVest> vest;
    if (settings.plan.link == Link::Wifi)
        vest = std::make_unique<EmulatorProcessVest>(*network, emulator, settings.serialNumber);
    else
        vest = std::make_unique<FakeUsbVest>(settings.serialNumber);
    int status = 0;
    {
        // A step may wait 30 s for a connection callback and 21 s for a
        // disconnected one; a minute without progress is a hang.
        Watchdog watchdog(std::chrono::seconds(60));
        SoakRun run(settings, *vest, watchdog);
        status = run.run();
    }
    if (!clipPath.empty())
        std::remove(clipPath.c_str());
    return status;
}
