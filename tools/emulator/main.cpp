// korvane-vest-emulator: Korvane vests on the local network, for working
// without a vest.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "tools/emulator/EmulatorOptions.h"
#include "tools/emulator/LiveView.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"
#include "tools/emulator/VestMonitor.h"

using namespace korvane::emulator;

namespace {

// Set only by the signal handler and polled by the main loop; sig_atomic_t keeps the write from
// the handler well defined.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    // At most 24 bytes are shown, as "XX " each (72 characters), so a trace line stays within its
    // 160-character buffer in most cases; longer datagrams end in "...".
    for (std::size_t i = 0; i < bytes.size() && i < 24; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    if (bytes.size() > 24)
        text += "...";
    return text;
}

// Reads the scene names a script sends on standard input, "scene NAME"
// lines ("scene" alone: nothing named), for the live view's title.
class SceneInput {
public:
    // Not from a terminal: the view owns it, and a background job reading it would stop.
    SceneInput() : m_open(!::isatty(STDIN_FILENO)) {}

    // False once standard input is a terminal, has reached end of file, has failed, or poll
    // reported it invalid; the loop then stops watching it.
    bool open() const { return m_open; }
    void close() { m_open = false; }

    // Reads what has arrived (poll said stdin is readable); each complete line to onLine.
    template <typename OnLine>
    void read(OnLine onLine)
    {
        char buffer[4096];
        // A single read per call, so the loop is never held up beyond what poll said is available.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // End of file or a real error stops further reads; an interrupted or would-block read
            // is simply retried on a later pass.
            if (got == 0 || (errno != EINTR && errno != EAGAIN))
                m_open = false;
            return;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
        // Splits off every complete line and keeps the unfinished tail in m_pending for the next
        // read, e.g. "scene A\nsce" yields "scene A" and keeps "sce".
        for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // Drops the carriage return of CRLF line endings so "scene A\r" still names "A".
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            onLine(line);
        }
        // A line that never ends is not a scene name.
        if (m_pending.size() > 4096)
            m_pending.clear();
    }

private:
    bool m_open;
    std::string m_pending;
};

} // namespace

// Parses the options, builds one core and UDP server per serial number, then loops every 20 ms or
// so: it reads scene names, draws the view, and applies the scripted stops. After Ctrl-C or
// SIGTERM it stops the servers and prints a summary per vest.
int main(int argc, char** argv)
{
    EmulatorOptions options;
    std::string error;
    // A bad command line exits with status 2; setup failures later exit with 1.
    if (!options.parse(argc, argv, error)) {
        std::fprintf(stderr, "korvane-vest-emulator: %s\n(see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(EmulatorOptions::usage().c_str(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("korvane-vest-emulator %s\n", KORVANE_VERSION);
        return 0;
    }

    // The live view, on a terminal or as plain frames in a log.
    std::unique_ptr<LiveView> view;
    if (options.view && !options.quiet) {
        const char* term = std::getenv("TERM");
        // Full-screen drawing needs stdout to be a terminal whose TERM is not "dumb"; colour is
        // turned off whenever NO_COLOR is set, as that convention asks.
        const bool terminal = ::isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
        view = std::make_unique<LiveView>(stdout, terminal, std::getenv("NO_COLOR") == nullptr);
    }
    // A log line: into the view's log area while it is on, else to stdout.
    auto say = [&view](const std::string& line) {
        if (view) {
            view->log(line);
            return;
        }
        // Flushed at once so log lines appear promptly even when stdout is a pipe or file.
        std::fputs((line + '\n').c_str(), stdout);
        std::fflush(stdout);
    };

    struct Vest {
        std::unique_ptr<VestCore> core;
        std::unique_ptr<UdpVestServer> server;
    };
    std::vector<Vest> vests;
    std::vector<std::unique_ptr<VestMonitor>> monitors; // with the view; gone before the cores
    for (std::size_t i = 0; i < options.serialNumbers.size(); ++i) {
        VestConfig config = options.vest;
        config.serialNumber = options.serialNumbers[i];
        // Each vest gets its own seed, the base seed plus its index, e.g. seed 1 with three vests
        // gives 1, 2 and 3, so their random drops differ.
        auto core = std::make_unique<VestCore>(config, options.seed + static_cast<uint32_t>(i));
        for (const auto& fault : options.faults)
            core->addFault(fault);
        // Faults, filled slots and the drop fraction are set before the server starts, so the very
        // first message already sees them.
        core->fillSlots(options.filledSlots);
        core->setDropFraction(options.dropFraction);
        if (!options.recordPath.empty()) {
            // One file per vest when there are several.
            std::string path = options.recordPath;
            if (options.serialNumbers.size() > 1) {
                path += '.';
                path += std::to_string(config.serialNumber);
            }
            // Fails before any server of this vest starts; recordTo leaves errno telling why the
            // file could not be opened.
            if (!core->recordTo(path)) {
                std::fprintf(stderr, "korvane-vest-emulator: cannot write %s: %s\n", path.c_str(),
                             std::strerror(errno));
                return 1;
            }
        }

        UdpVestOptions network = options.network;
        // Each vest gets its own data port, counted up from the given one, e.g. 5000 gives 5000,
        // 5001 and 5002 for three vests; a zero port is passed on unchanged to every vest.
        if (network.dataPort != 0)
            network.dataPort = static_cast<uint16_t>(network.dataPort + i);
        auto server = std::make_unique<UdpVestServer>(*core, network);
        if (options.verbose) {
            // Captures say by reference; say lives until main returns, after the servers have
            // stopped.
            server->setTrace([serial = config.serialNumber, &say](const ReceivedDatagram& datagram, bool answered) {
                char line[160];
                std::snprintf(line, sizeof line, "[vest %u] port %u from %s: %s%s", serial, datagram.localPort,
                              datagram.sender.c_str(), hex(datagram.bytes).c_str(), answered ? "" : " (no answer)");
                say(line);
            });
        }
        // The monitor is attached before the server starts, so the view sees the stream from its
        // first request.
        if (view)
            monitors.push_back(std::make_unique<VestMonitor>(*core));
        if (auto failure = server->start(); !failure.empty()) {
            std::fprintf(stderr, "korvane-vest-emulator: vest %u: %s\n", config.serialNumber, failure.c_str());
            return 1;
        }
        if (!options.quiet) {
            std::string ports;
            for (uint16_t port : network.discoveryPorts)
                ports += (ports.empty() ? "" : ", ") + std::to_string(port);
            char line[256];
            std::snprintf(line, sizeof line, "Vest %u answers from %s:%u, discovery on port %s%s%s",
                          config.serialNumber, network.address.c_str(), server->dataPort(),
                          ports.c_str(), network.interfaceName.empty() ? "" : " of ", network.interfaceName.c_str());
            say(line);
        }
        vests.push_back({std::move(core), std::move(server)});
    }
    if (!options.quiet)
        say("Running; Ctrl-C to stop.");

    // Installed only after setup, so an interrupt during startup still ends the program at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Scripted stops, counted from the start of each vest's stream.
    std::vector<std::optional<std::chrono::steady_clock::time_point>> streamStart(vests.size());
    // Per-vest flags that make each scripted stop fire once per stream; they are reset whenever
    // that vest stops streaming.
    std::vector<bool> askingStopped(vests.size()), stopSent(vests.size());
    std::chrono::steady_clock::time_point nextViewFrame{};
    SceneInput scenes;
    while (!g_stop) {
        // With input not watched, poll gets zero descriptors and just sleeps its 20 ms timeout,
        // which paces the loop.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const bool watchInput = view && scenes.open();
        if (::poll(&input, watchInput ? 1 : 0, 20) > 0 && input.revents != 0) {
            // An invalid descriptor would make poll return at once on every pass, so input is
            // dropped for good.
            if (input.revents & POLLNVAL) {
                scenes.close();
            } else {
                scenes.read([&](const std::string& line) {
                    // Accepts "scene" alone or "scene NAME"; the name starts after the six
                    // characters of "scene ", so "scene Chorus" passes "Chorus" and "scene" passes
                    // an empty string.
                    if (line == "scene" || line.rfind("scene ", 0) == 0) {
                        const std::string name = view->setScene(line.size() > 6 ? line.substr(6) : std::string());
                        if (!name.empty())
                            say("Scene: " + name);
                    } else if (!line.empty()) {
                        std::string shown = line.substr(0, 60);
                        // The line is cut to 60 characters and control characters become '?' so it
                        // cannot disturb the terminal; a signed char at or above 0x80 is negative
                        // and kept, so UTF-8 text survives.
                        std::replace_if(shown.begin(), shown.end(), [](char c) { return c >= 0 && c < 0x20; }, '?');
                        say("Standard input: ignored \"" + shown + "\" (expected \"scene NAME\")");
                    }
                });
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // nextViewFrame starts at the clock's epoch, so the first pass draws a frame at once.
        if (view && now >= nextViewFrame) {
            // At the terminal's pace; off a terminal the view keeps the peaks for its sparser frames.
            std::vector<ViewSnapshot> snapshots;
            for (auto& monitor : monitors)
                snapshots.push_back(monitor->snapshot(now));
            view->show(snapshots, now);
            nextViewFrame = now + LiveView::kTerminalPeriod;
        }
        for (std::size_t i = 0; i < vests.size(); ++i) {
            VestCore& core = *vests[i].core;
            // Clearing the state here makes a later stream of the same vest time its scripted
            // stops afresh.
            if (!core.streaming()) {
                streamStart[i].reset();
                askingStopped[i] = stopSent[i] = false;
                continue;
            }
            // The stream's start is the first pass that sees it streaming, so scripted times can
            // run late by up to one loop pass.
            if (!streamStart[i])
                streamStart[i] = now;
            const auto elapsed = now - *streamStart[i];
            // A zero duration turns the scripted stop off; otherwise it fires once the stream has
            // run that long.
            if (options.stopAskingAfter.count() > 0 && !askingStopped[i] && elapsed >= options.stopAskingAfter) {
                core.setAsking(false);
                askingStopped[i] = true;
                if (!options.quiet)
                    say("Vest " + std::to_string(core.config().serialNumber) + " stops asking for data");
            }
            if (options.stopAfter.count() > 0 && !stopSent[i] && elapsed >= options.stopAfter) {
                core.requestStop();
                stopSent[i] = true;
                if (!options.quiet)
                    say("Vest " + std::to_string(core.config().serialNumber) + " asks the host to stop");
            }
        }
        // One flush per pass pushes out whatever the view and the log wrote.
        std::fflush(stdout);
    }

    // The servers stop before the summary reads each core's counters.
    for (auto& vest : vests)
        vest.server->stop();
    // The terminal as it was before the summary.
    if (view)
        view->end();
    for (auto& vest : vests) {
        if (options.quiet)
            continue;
        const auto stats = vest.core->stats();
        const auto stream = vest.core->streamStats();
        // The counters are cast to unsigned long long to match %llu whatever type uint64_t is; the
        // last two fields add " (last: ERROR)" only when a stream error was recorded.
        std::printf("Vest %u: %llu received, %llu answered, %llu bad, %llu dropped; stream: %llu requests, %llu "
                    "answers, %llu late, %llu bad%s%s\n",
                    vest.core->config().serialNumber, static_cast<unsigned long long>(stats.received),
                    static_cast<unsigned long long>(stats.answered), static_cast<unsigned long long>(stats.badMessages),
                    static_cast<unsigned long long>(stats.dropped), static_cast<unsigned long long>(stream.requests),
                    static_cast<unsigned long long>(stream.answers), static_cast<unsigned long long>(stream.lateAnswers),
                    static_cast<unsigned long long>(stream.badMessages), stream.lastError.empty() ? "" : " (last: ",
                    stream.lastError.empty() ? "" : (stream.lastError + ")").c_str());
    }
    return 0;
}
