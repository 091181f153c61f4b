// korvane_session_soak: one connection kept streaming for hours under a
// game's load (the streaming back-end, through the public C interface), with
// a row per report interval: memory, descriptors and threads; the vest's
// data requests answered late or never, inside and outside the faults it
// injects; plays refused; play to body. At the end the table of every
// interval and a verdict. WiFi runs the emulator's UDP server in this
// process, in a private network namespace; USB its core behind the hidapi
// double. See scripts/soak-session.sh and docs/soak.md.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "soak/LogTail.h"
#include "soak/SessionRun.h"
#include "soak/SessionVest.h"
#include "soak/SoakProgram.h"
#include "soak/Watchdog.h"
#include "support/NetworkNamespace.h"

namespace {

const char* kUsage = R"(usage: korvane_session_soak [OPTIONS]
  --link NAME            wifi or usb (default wifi)
  --duration SECONDS     how long the connection streams (default 3600)
  --report-every SECONDS one row per interval of this length (default 300)
  --seed N               seed of the load, the probe and the faults (default 1)
  --game-threads N       threads playing effects (default 3)
  --fault-every SECONDS  mean gap between the vest's faults; 0: none (default 30)
  --rss-slack-kib N      VmRSS growth over its reference taken as allocator
                         noise (default 4096; -1: not judged; not judged by
                         default in a build with AddressSanitizer)
  --rss-warm-up SECONDS  VmRSS is judged against the end of the first interval
                         that ends this far into the run (default 120)
Ctrl-C or SIGTERM ends the run at once, with the table and the verdict.
Exit status: 0 when the verdict passes, 1 when it fails, 2 for a bad command
line, 3 for a hang (the watchdog), 77 when no private network namespace can be
made.
)";

} // namespace

int main(int argc, char** argv)
{
    SessionRun::Settings settings;
    bool rssSlackGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        auto needs = [&](bool ok) {
            if (!ok) {
                std::fprintf(stderr, "korvane_session_soak: bad or missing value for %s\n%s", option.c_str(), kUsage);
                std::exit(2);
            }
            ++i;
        };
        if (option == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else if (option == "--link") {
            const std::string name = value ? value : "";
            needs(name == "wifi" || name == "usb");
            settings.link = name == "wifi" ? Link::Wifi : Link::Usb;
        } else if (option == "--duration") {
            needs(value && number(value, n) && n > 0);
            settings.duration = std::chrono::seconds(n);
        } else if (option == "--report-every") {
            needs(value && number(value, n) && n > 0);
            settings.reportEvery = std::chrono::seconds(n);
        } else if (option == "--seed") {
            needs(value && number(value, n) && n >= 0);
            settings.seed = static_cast<uint32_t>(n);
        } else if (option == "--game-threads") {
            needs(value && number(value, n) && n >= 0 && n <= 64);
            settings.gameThreads = static_cast<int>(n);
        } else if (option == "--fault-every") {
            needs(value && number(value, n) && n >= 0);
            settings.faultEvery = std::chrono::seconds(n);
        } else if (option == "--rss-slack-kib") {
            needs(value && number(value, n) && n >= -1);
            settings.rssSlackKiB = n;
            rssSlackGiven = true;
        } else if (option == "--rss-warm-up") {
            needs(value && number(value, n) && n >= 0);
            settings.rssWarmUp = std::chrono::seconds(n);
        } else {
            std::fprintf(stderr, "korvane_session_soak: unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
    }
    if (kAddressSanitizer && !rssSlackGiven)
        settings.rssSlackKiB = -1;

    // Before any thread starts: nothing this process sends can reach the
    // machine's own interfaces (USB sends nothing, but stays inside too).
    std::unique_ptr<VestNetwork> network;
    std::string error = enterPrivateNetwork();
    if (error.empty() && settings.link == Link::Wifi) {
        network = std::make_unique<VestNetwork>();
        error = network->setUp();
    }
    if (!error.empty()) {
        std::printf("korvane_session_soak: skipped, no private network namespace: %s\n", error.c_str());
        return kSkipped;
    }

    // Ctrl-C (or SIGTERM) ends the run with its table and verdict.
    stopOnSignals([](int) { SessionRun::stopEarly(); });

    LogTail::install();
    // A connection waits 30 s at most; a minute without progress is a hang.
    Watchdog watchdog(std::chrono::seconds(60));
    SessionVest vest(settings.link, settings.serialNumber, network.get());
    SessionRun run(settings, vest, watchdog);
    return run.run();
}
