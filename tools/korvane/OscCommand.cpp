/*
 * Runs the osc subcommand: it parses the command line, then either checks mapping documents and
 * exits, or loads a mapping (the built-in one unless --map is given), opens the UDP socket,
 * creates an SDK session and drives an OscBridge from a polling loop until Ctrl-C. Each loop turn
 * drains the waiting datagrams into the bridge, lets it release silent levels, polls the
 * Connection object that reconnects the vest with growing waits, prints notices when verbose and
 * refreshes the progress line. On interrupt every effect is stopped, a summary is printed and the
 * session is disconnected after a short pause if the vest is still connected.
 */
#include "tools/korvane/OscCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/InterruptFlag.h"
#include "tools/korvane/OscBridge.h"
#include "tools/korvane/OscMapping.h"
#include "tools/korvane/OscSocket.h"
#include "tools/korvane/ProgressLine.h"
#include "tools/korvane/SdkSession.h"
#include "tools/korvane/SdkVestOutput.h"
#include "tools/korvane/TextFile.h"
#include "tools/korvane/VestOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultPort = 9001; // where social VR applications send avatar parameters
// Seconds of silence before a level is released. Avatar parameters and most
// faders are sent only when they change: a value held is silence too.
constexpr double kDefaultTimeout = 30.0;
// Only the first receive of a loop turn waits this long, so with no traffic tick and poll still
// run about every 10 ms.
constexpr auto kWait = std::chrono::milliseconds(10);
// The loop turns far more often than this; the progress line is rebuilt only when this much time
// has passed since it was last shown.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
// Waits between reconnection attempts: doubled each time, up to the last.
constexpr double kBackoffFirst = 0.5;
// With 0.5 and 10, the successive waits are 0.5, 1, 2, 4, 8, then 10 seconds for every further
// failure.
constexpr double kBackoffLast = 10.0;

// The usage text takes its port and timeout defaults from the constants through %d and %g, so it
// follows them if they change.
void help()
{
    std::printf(
        "Usage: korvane osc [--map FILE] [--listen HOST:PORT] [--serial N] [--link LINK] [--timeout SECONDS]\n"
        "       korvane osc --check FILE...\n"
        "\n"
        "Listens for OSC messages on UDP and turns them into vibration on a vest:\n"
        "levels that follow a value (avatar contacts, faders) and patterns played on a\n"
        "trigger. Without --map, the built-in addresses:\n"
        "  /korvane/actuator/N  LEVEL       a sine on actuator N (0 to 19), LEVEL 0 to 1\n"
        "  /korvane/point  X Y Z LEVEL      a sine around a point of the body (metres)\n"
        "  /korvane/play  NAME [VOLUME]     a pattern file or installed example, once\n"
        "  /korvane/stop                    everything stops\n"
        "  /avatar/parameters/KorvaneA00 ... KorvaneA19  LEVEL   as /korvane/actuator/N\n"
        "\n"
        "Stays connected: a vest that goes away is reconnected, its levels restored.\n"
        "Ctrl-C stops every effect and disconnects.\n"
        "\n"
        "  --map FILE          a mapping document (JSON, see docs/osc.md) instead\n"
        "  --listen HOST:PORT  where to listen (default 127.0.0.1:%d); another address\n"
        "                      than 127.0.0.1 lets the machines of that network drive\n"
        "                      the vest\n"
        "  --serial N          the vest's serial number; 0 or absent: the first vest\n"
        "  --link LINK         auto (default), usb, wifi or bt\n"
        "  --timeout SECONDS   a level whose sender is silent this long fades out\n"
        "                      over its release time (default %g)\n"
        "  --check FILE...     check mapping documents and exit, no vest needed\n"
        "  --quiet             no progress line\n"
        "  --verbose           name each unknown address and bad message once, and\n"
        "                      show the SDK's log on stderr\n"
        "  --help              this text\n"
        "\n"
        "Exit status: 0 stopped by Ctrl-C, or every mapping valid with --check;\n"
        "1 invalid mapping, port in use, no SDK; 2 bad command line or unreadable file.\n",
        kDefaultPort, kDefaultTimeout);
}

// Gives the folder used to find pattern files beside the mapping: "maps/a.json" gives "maps",
// "a.json" gives ".", and "/a.json" gives an empty string because the slash is at position 0.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Reads a mapping document; kExitOk, kExitFailed (its problems printed) or
// kExitUsage (unreadable).
int readMapping(const std::string& path, OscMapping& mapping, bool checkOnly)
{
    std::string json, error;
    if (!TextFile::read(path, json, error)) {
        std::fprintf(stderr, "korvane osc: cannot read '%s': %s\n", path.c_str(), error.c_str());
        return kExitUsage;
    }
    std::vector<std::string> problems;
    mapping = OscMapping::parse(json, folderOf(path), problems);
    if (problems.empty()) {
        if (checkOnly)
            std::printf("%s: OK (%zu bindings)\n", path.c_str(), mapping.bindings().size());
        return kExitOk;
    }
    std::printf("%s: INVALID\n", path.c_str());
    for (const std::string& problem : problems)
        std::printf("  error: %s\n", problem.c_str());
    return kExitFailed;
}

// Splits at the last colon, so a host holding colons keeps them: "::1:9001" gives host "::1" and
// port 9001. ":9001", "host:", "host:90x" and ports outside 1 to 65535 return false and leave host
// and port untouched.
bool splitListen(const std::string& text, std::string& host, int& port)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || value < 1 || value > 65535)
        return false;
    host = text.substr(0, colon);
    port = static_cast<int>(value);
    return true;
}

// Keeps the vest connected: connects, and after a loss tries again with a
// growing wait. One object per run, polled from the main loop.
class Connection {
public:
    Connection(SdkSession& session, kvn_output_t output, std::uint32_t serial)
        : m_session(session), m_output(output), m_serial(serial)
    {
    }

    // Starts, follows and restarts the connection; returns the status text
    // for the progress line.
    std::string poll(Clock::time_point now, ProgressLine& progress)
    {
        // A changed callback count means the session reported a new connection event since the
        // last poll, so each connection or loss is printed once, however often poll is called.
        const int calls = m_session.callbackCount();
        if (calls != m_seen) {
            m_seen = calls;
            if (m_session.lastState() == eConnected) {
                progress.breakLine();
                m_session.printConnected();
                m_serialNumber = kvn_getKorvaneSerialNumber(m_session.id());
                // A successful connection resets the wait, so the next loss starts again from half
                // a second.
                m_backoff = kBackoffFirst;
                m_connected = true;
            } else {
                progress.breakLine();
                std::fprintf(stderr, "korvane osc: %s: %s; trying again in %g s\n",
                             m_connected ? "the vest went away" : "no vest",
                             SdkSession::describe(m_session.lastError()).c_str(), m_backoff);
                m_session.printLog();
                m_connected = false;
                // The next attempt is scheduled after the current wait, and the wait then doubles
                // for the failure after that.
                m_next = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_backoff));
                m_backoff = std::min(m_backoff * 2.0, kBackoffLast);
            }
        }
        const kvn_connection_state_t state = kvn_connectionStatus(m_session.id());
        // m_next starts at the clock's epoch, so the first poll connects at once; setting it to
        // max afterwards keeps a single attempt under way until the next failure event schedules
        // another.
        if (state == eDisconnected && now >= m_next) {
            kvn_connectDevice(m_session.id(), m_output, m_serial);
            m_next = Clock::time_point::max();
        }
        if (state == eConnected) {
            char text[48];
            std::snprintf(text, sizeof text, "vest %u", m_serialNumber);
            return text;
        }
        return state == eDisconnected ? "waiting to reconnect" : "connecting";
    }

    bool connected() const { return kvn_connectionStatus(m_session.id()) == eConnected; }

private:
    SdkSession& m_session;
    kvn_output_t m_output;
    std::uint32_t m_serial;
    std::uint32_t m_serialNumber = 0; // the connected vest's
    int m_seen = 0;
    bool m_connected = false;
    double m_backoff = kBackoffFirst;
    Clock::time_point m_next{}; // when to try next; max while an attempt is under way
};

} // namespace

int OscCommand::run(int argc, char** argv)
{
    std::string mapPath;
    std::vector<std::string> checks;
    std::string host = "127.0.0.1";
    int port = kDefaultPort;
    VestOptions vest;
    double timeout = kDefaultTimeout;
    bool quiet = false;
    bool verbose = false;
    bool check = false;
    // value is the following argument or null; every option that takes a value consumes it by
    // advancing i, and one missing its value falls through to the unexpected-argument error.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        // After --check, each argument not starting with '-' is taken as a mapping file, so
        // "--check a.json b.json" collects both while later options are still parsed.
        if (option == "--check") {
            check = true;
        } else if (check && option[0] != '-') {
            checks.push_back(option);
        } else if (option == "--map" && value) {
            mapPath = value;
            ++i;
        } else if (option == "--listen" && value) {
            if (!splitListen(value, host, port)) {
                std::fprintf(stderr, "korvane osc: --listen: expected HOST:PORT (port 1 to 65535), got '%s'\n", value);
                return kExitUsage;
            }
            ++i;
        } else if (std::string error; vest.parse(option, value, error)) {
            if (!error.empty()) {
                std::fprintf(stderr, "korvane osc: %s\n", error.c_str());
                return kExitUsage;
            }
            ++i;
        } else if (option == "--timeout" && value) {
            char* end = nullptr;
            timeout = std::strtod(value, &end);
            // Written as a negated range so that a NaN timeout fails as well; values up to 3600
            // seconds and above 0 pass.
            if (*end != '\0' || !(timeout > 0.0 && timeout <= 3600.0)) {
                std::fprintf(stderr, "korvane osc: --timeout: expected seconds from 0 to 3600, got '%s'\n", value);
                return kExitUsage;
            }
            ++i;
        } else if (option == "--quiet") {
            quiet = true;
        } else if (option == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr, "korvane osc: unexpected argument '%s' (see --help)\n", option.c_str());
            return kExitUsage;
        }
    }

    if (check) {
        if (checks.empty()) {
            std::fprintf(stderr, "korvane osc: --check needs mapping files (see --help)\n");
            return kExitUsage;
        }
        // std::max keeps the worst status among the files, relying on the order the help text
        // gives: 0 valid, 1 invalid, 2 unreadable.
        int status = kExitOk;
        for (const std::string& path : checks) {
            OscMapping ignored;
            status = std::max(status, readMapping(path, ignored, true));
        }
        return status;
    }

    // A --map document replaces the built-in bindings entirely rather than adding to them.
    OscMapping mapping = OscMapping::defaults();
    if (!mapPath.empty()) {
        if (const int status = readMapping(mapPath, mapping, false); status != kExitOk)
            return status;
    }

    std::string error;
    const std::unique_ptr<OscSocket> socket = OscSocket::open(host, port, error);
    if (!socket) {
        std::fprintf(stderr, "korvane osc: cannot listen on %s:%d: %s\n", host.c_str(), port, error.c_str());
        return kExitFailed;
    }
    const std::string where = host + ":" + std::to_string(port);
    // Only a socket bound to a loopback address stays silent; any other address prints the warning
    // before the vest is involved.
    if (!socket->loopback())
        std::fprintf(stderr,
                     "korvane osc: listening on %s: anyone who can reach this machine on that network can drive "
                     "the vest\n",
                     where.c_str());

    InterruptFlag interrupt;
    SdkSession session(verbose);
    if (session.id() < 0) {
        std::fprintf(stderr, "korvane osc: could not create an SDK instance\n");
        return kExitFailed;
    }
    SdkVestOutput sdkOutput(session.id());
    // The bridge keeps references to mapping and sdkOutput, which are declared before it and so
    // outlive it.
    OscBridge bridge(mapping, sdkOutput);
    Connection connection(session, vest.output(), vest.serial());
    ProgressLine progress(quiet, verbose);
    std::vector<unsigned char> datagram;
    // Starting at the clock's epoch makes the first loop turn show the progress line at once.
    Clock::time_point lastProgress{};

    while (!interrupt.raised()) {
        // Every datagram that waits, acted on as it is read; then the rest.
        for (auto wait = kWait; std::size_t size = socket->receive(datagram, wait); wait = std::chrono::milliseconds(0))
            bridge.handleDatagram(datagram.data(), size, Clock::now());
        // now is taken after the datagrams are drained, so the timeouts in tick count from after
        // the latest messages were handled.
        const Clock::time_point now = Clock::now();
        bridge.tick(now, timeout);
        const std::string vestText = connection.poll(now, progress);
        // Notices are taken on every turn even when not printed, so that each is handled once and
        // they do not pile up.
        for (const std::string& notice : bridge.takeNotices()) {
            if (verbose) {
                progress.breakLine();
                std::fprintf(stderr, "korvane osc: %s\n", notice.c_str());
            }
        }
        if (now - lastProgress >= kProgressEvery) {
            lastProgress = now;
            const OscBridge::Counters& c = bridge.counters();
            char counts[160];
            std::snprintf(counts, sizeof counts, "  messages %llu  levels %d active  triggers %llu  unknown %llu  bad %llu",
                          static_cast<unsigned long long>(c.messages), bridge.activeLevels(),
                          static_cast<unsigned long long>(c.triggers), static_cast<unsigned long long>(c.unknown),
                          static_cast<unsigned long long>(c.bad));
            progress.show("listening on " + where + "  " + vestText + counts);
        }
    }

    // Effects are stopped before the summary, and the summary reads the counters as they stand
    // after the stop.
    bridge.stopAll();
    const OscBridge::Counters& c = bridge.counters();
    char ending[160];
    std::snprintf(ending, sizeof ending, "Stopped after %llu messages (%llu %s played, %llu unknown, %llu bad).",
                  static_cast<unsigned long long>(c.messages), static_cast<unsigned long long>(c.triggers),
                  c.triggers == 1 ? "pattern" : "patterns", static_cast<unsigned long long>(c.unknown),
                  static_cast<unsigned long long>(c.bad));
    progress.finish(ending);
    // Disconnecting is skipped when no vest is connected, so a run that never found a vest ends
    // without the pause.
    if (connection.connected()) {
        // Let the vest fetch the silence before the stream stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.disconnect();
    }
    return kExitOk;
}
