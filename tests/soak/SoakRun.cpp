/*
 * Runs many short cycles, each with a freshly started emulated vest and a new SDK instance, and
 * checks that each connection's disconnected callback arrives within a budget that depends on the
 * back-end. run takes each cycle's fault from a FaultPlan. cycle starts the vest, creates the
 * instance, connects, plays, lets the fault strike or asks to disconnect, waits for the second
 * callback, frees the instance and stops the vest. checkResources compares descriptors, threads
 * and VmRSS with the figures after cycle 1. Every failure goes through fail into m_failures;
 * before each stage that can hang, the watchdog is told the stage's name.
 */
#include "soak/SoakRun.h"

#include <KorvaneSDK.h>
#include <KorvaneSDKExperimental.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "soak/ConnectionClock.h"
#include "soak/LogTail.h"
#include "soak/SoakVest.h"
#include "soak/Watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A sine (signal 123, 0.38 s) on the front of the chest, played again and
// again until the connection ends.
constexpr const char* kPattern =
    "{\"duration\": 0.4, \"tracks\": [{\"volume\": 100, \"samples\": [{"
    "\"timestamp\": 0, \"maxDuration\": 0.4, \"preDelay\": 0, \"postDelay\": 0,"
    " \"repeatCount\": 1, \"repeatSpat\": false, \"signalIndex\": 123,"
    " \"speed\": 1, \"startCrop\": 0, \"stopCrop\": 0, \"volumeKeyframes\": [],"
    " \"spatKeyframes\": [{\"timestamp\": 0, \"vicinities\": [{"
    "\"position\": [0.1, 0, 0], \"orientation\": [1, 0, 0, 0],"
    " \"scale\": [0.15, 0.15, 0.15], \"amplitude\": 100}]}]}]}]}";

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The value is formatted into a 64-byte buffer: "%.3f s" with 1.25 gives "1.250 s".
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The common codes get their enum names; any other code shows as its number plus the library's
// error text.
std::string errorName(int code)
{
    switch (code) {
    case eNoError:
        return "eNoError";
    case eNoDeviceConnected:
        return "eNoDeviceConnected";
    case eDeviceNotReachable:
        return "eDeviceNotReachable";
    case eInvalidMessage:
        return "eInvalidMessage";
    case eConnectionFailed:
        return "eConnectionFailed";
    case eInvalidParam:
        return "eInvalidParam";
    default:
        return std::to_string(code) + " (" + kvn_getErrorText(code) + ")";
    }
}

kvn_output_t output(Link link)
{
    return link == Link::Wifi ? eWifi : eUsb;
}

// Checks every 2 ms until `until`, then once more, so a condition met right at the limit still
// counts as done.
bool waitUntil(Clock::time_point until, const std::function<bool()>& done)
{
    while (Clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

} // namespace

SoakRun::SoakRun(Settings settings, SoakVest& vest, Watchdog& watchdog)
    : m_settings(std::move(settings)), m_vest(vest), m_watchdog(watchdog)
{
}

// Worked figures: Legacy gives 11 + 1 = 12 s and every other back-end 4 + 1 = 5 s, the extra
// second being margin.
double SoakRun::budgetSeconds(Backend backend)
{
    // Host rendering ends a stream after 4 s without a data request. The
    // legacy back-end sends the vest something at least once a second (the
    // slot status) and gives up on a command after ten sends a second apart:
    // 11 s from the moment the vest falls silent.
    return (backend == Backend::Legacy ? 11.0 : 4.0) + 1.0;
}

// Only sets the flag; run reads it between cycles, so a cycle already under way finishes and the
// summary is still printed.
void SoakRun::stopEarly()
{
    s_stopEarly = true;
}

void SoakRun::fail(int n, const std::string& why, bool showLog)
{
    m_failures.push_back("cycle " + std::to_string(n) + ": " + why);
    std::printf("FAIL cycle %d: %s\n", n, why.c_str());
    if (showLog) {
        const auto lines = LogTail::lines();
        const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
        std::printf("  the library's last log lines:\n");
        for (std::size_t i = from; i < lines.size(); ++i)
            std::printf("    %s\n", lines[i].c_str());
    }
    std::fflush(stdout);
}

void SoakRun::cycle(int n, const Fault& fault)
{
    const Link link = m_settings.plan.link;
    const double budget = budgetSeconds(m_settings.plan.backend);
    const std::string faultName = fault.name(link);
    const std::string where = "cycle " + std::to_string(n) + " " + fault.text(link);
    // The fault is counted as drawn even when the cycle fails before it can strike.
    ++m_faultCounts[faultName];
    // The log tail is cleared so the lines fail prints belong to this cycle only.
    LogTail::clear();

    m_watchdog.step(where + ": starting the vest");
    if (auto error = m_vest.start(fault); !error.empty()) {
        fail(n, error, false);
        m_vest.stop();
        return;
    }

    m_watchdog.step(where + ": creating the instance");
    const int sdk = kvn_createSDKInstance(nullptr);
    if (sdk < 0) {
        fail(n, "kvn_createSDKInstance returned " + errorName(sdk));
        m_vest.stop();
        return;
    }
    // The clock lives on this stack frame, and the instance whose callback writes to it is freed
    // before the function returns.
    ConnectionClock clock;
    kvn_setConnectionCallback(sdk, &ConnectionClock::record, &clock);
    int pattern = -1;
    if (m_settings.plan.backend == Backend::Legacy)
        kvn_exp_enableLegacyBackend(sdk, true);
    // The Ash back-end loads no pattern, so pattern stays -1 and the play step is skipped.
    if (m_settings.plan.backend != Backend::Ash) {
        pattern = kvn_loadPatternFromJSON(sdk, kPattern);
        if (pattern < 0)
            fail(n, "kvn_loadPatternFromJSON returned " + errorName(pattern));
    }

    m_watchdog.step(where + ": connecting");
    const auto connectAt = Clock::now();
    const int accepted =
        m_settings.plan.backend == Backend::Ash
            ? kvn_exp_connectAsh(sdk, output(link), m_settings.serialNumber, m_settings.captureDevice.c_str())
            : kvn_connectDevice(sdk, output(link), m_settings.serialNumber);
    std::string line;
    std::size_t expectedCalls = 0;
    // A refused connection request leaves expectedCalls at 0, so the callback count is not checked
    // after freeing.
    if (accepted != 0) {
        fail(n, "the connection call returned " + errorName(accepted));
    } else if (const auto first = clock.wait(1, connectAt + 30s); !first) {
        fail(n, "no connection callback within 30 s");
    } else if (first->state == eDisconnected) {
        // The fault stopped the connection: that too must be reported in time.
        expectedCalls = 1;
        // A failed connection is timed from the request and held to the same budget as a
        // disconnection.
        ++m_connectFailed;
        const double took = seconds(first->at - connectAt);
        line = "connect failed " + errorName(first->error) + " " + format("%.3f s", took) + " after the request";
        ++m_endings[faultName + ": connect failed " + errorName(first->error)];
        if (first->error == eNoError)
            fail(n, "a failed connection reported eNoError");
        if (took > m_worstSeconds) {
            m_worstSeconds = took;
            m_worstWhere = where + " (failed connection)";
        }
        m_worstByFault[faultName] = std::max(m_worstByFault[faultName], took);
        if (took > budget)
            fail(n, "the failed connection took " + format("%.3f s", took) + ", more than " + format("%.1f s", budget));
    } else if (first->state != eConnected || first->error != eNoError ||
               first->serialNumber != m_settings.serialNumber) {
        // An unexpected first callback also leaves expectedCalls at 0.
        fail(n, "unexpected first callback: state " + std::to_string(first->state) + ", " +
                    errorName(first->error) + ", serial " + std::to_string(first->serialNumber));
    } else {
        // A good connection must see exactly two callbacks: connected, then disconnected.
        expectedCalls = 2;
        ++m_connected;
        const auto connectedAt = first->at;
        line = "connected in " + format("%.3f s", seconds(connectedAt - connectAt));
        m_watchdog.step(where + ": playing");
        if (m_settings.plan.backend == Backend::Ash) {
            // The preset cycles through 0 to 3 with the cycle number: cycle 6 uses preset 2.
            if (const int set = kvn_exp_setAshPreset(sdk, n % 4); set != 0)
                fail(n, "kvn_exp_setAshPreset returned " + errorName(set));
        } else if (pattern >= 0) {
            kvn_effect_properties_t props;
            kvn_defaultEffectProperties(&props);
            // A repeat count of 0, as the pattern's comment describes, keeps the effect playing
            // until the connection ends.
            props.repeatCount = 0;
            const int effect = kvn_playEffect(sdk, pattern, props);
            if (effect < 0)
                fail(n, "kvn_playEffect returned " + errorName(effect));
            else if (const int state = kvn_effectState(sdk, effect); state != eEffectPlaying)
                fail(n, "a new effect reads state " + std::to_string(state));
        }

        // The connection has ended once a second callback has been recorded.
        auto ended = [&] { return clock.calls().size() >= 2; };
        std::optional<Clock::time_point> faultAt;
        std::string from;
        // The fault time is taken as the last look at which the strike had not been seen, which is
        // never later than the real strike, so a measured time can come out longer than the real
        // one but not shorter.
        if (fault.strikesDuringPlay() && m_vest.strikesByItself(fault)) {
            // The emulator strikes on its own clock and says so; the fault
            // is taken to have come at the last look that had not seen it.
            from = "the fault";
            auto unseenAt = Clock::now();
            const auto limit = connectedAt + std::chrono::milliseconds(fault.afterMs) + 10s;
            for (;;) {
                const auto lookAt = Clock::now();
                // The end is read before the strike, so an end seen with no strike yet gets 200 ms
                // for the strike to show.
                const bool endedBefore = ended();
                if (m_vest.struck()) {
                    faultAt = unseenAt;
                    break;
                }
                if (endedBefore) {
                    // The line may trail the end by a moment.
                    if (waitUntil(Clock::now() + 200ms, [&] { return m_vest.struck(); }))
                        faultAt = unseenAt;
                    break;
                }
                // The emulator is given up on 10 s past the planned fault time.
                if (lookAt > limit) {
                    fail(n, "the emulator never struck");
                    break;
                }
                unseenAt = lookAt;
                std::this_thread::sleep_for(2ms);
            }
        } else if (fault.strikesDuringPlay()) {
            // The harness strikes itself at afterMs unless the connection has already ended;
            // strike returns the moment used as the fault time.
            from = "the fault";
            if (!waitUntil(connectedAt + std::chrono::milliseconds(fault.afterMs), ended))
                faultAt = m_vest.strike(fault);
        } else {
            // Faults that do not strike during play are followed, after playMs, by a disconnection
            // request whose moment is the fault time.
            from = "the disconnect request";
            if (!waitUntil(connectedAt + std::chrono::milliseconds(fault.playMs), ended)) {
                faultAt = Clock::now();
                const int asked = kvn_disconnectDevice(sdk);
                // eNoDeviceConnected is accepted only when the connection had already ended, a
                // race with the vest.
                if (asked != 0 && !(asked == eNoDeviceConnected && ended()))
                    fail(n, "kvn_disconnectDevice returned " + errorName(asked));
            }
        }

        m_watchdog.step(where + ": waiting for the disconnected callback");
        // The wait runs for budget + 10 s from the fault, or from now when none was taken: 22 s on
        // Legacy.
        const auto limit = (faultAt ? *faultAt : Clock::now()) + std::chrono::duration_cast<Clock::duration>(
                                                                     std::chrono::duration<double>(budget + 10.0));
        const auto last = clock.wait(2, limit);
        if (!last) {
            fail(n, "no disconnected callback within " + format("%.0f s", budget + 10.0) + " of " + from);
            kvn_disconnectDevice(sdk);
        } else if (last->state != eDisconnected) {
            fail(n, "second callback with state " + std::to_string(last->state));
        } else {
            ++m_endings[faultName + ": " + errorName(last->error)];
            // An end with no fault time, or one recorded before it, counts as ended early and is
            // not held to the budget.
            if (!faultAt || *faultAt > last->at) {
                ++m_endedEarly;
                line += ", ended by itself " + errorName(last->error) + " " +
                        format("%.3f s", seconds(last->at - connectedAt)) + " after the connection";
            } else {
                const double took = seconds(last->at - *faultAt);
                line += ", ended " + errorName(last->error) + " " + format("%.3f s", took) + " after " + from;
                if (took > m_worstSeconds) {
                    m_worstSeconds = took;
                    m_worstWhere = where;
                }
                m_worstByFault[faultName] = std::max(m_worstByFault[faultName], took);
                if (took > budget)
                    fail(n, "the disconnected callback came " + format("%.3f s", took) + " after " + from +
                                ", more than " + format("%.1f s", budget));
                // A stream the vest ended, or one it stopped asking for,
                // ends normally.
                const bool normalEnd =
                    fault.kind == FaultKind::VestStops || (fault.kind == FaultKind::Silent && fault.keepsAnswering);
                // A stream the vest ended, or a silent fault where the vest keeps answering, must
                // end with eNoError.
                if (normalEnd && last->error != eNoError)
                    fail(n, "the stream ended with " + errorName(last->error) + " instead of eNoError");
            }
            // The status must already read disconnected once the callback has arrived.
            if (const auto state = kvn_connectionStatus(sdk); state != eDisconnected)
                fail(n, "the state reads " + std::to_string(state) + " after the disconnected callback");
        }
    }

    m_watchdog.step(where + ": freeing the instance");
    // Freeing is timed, and the worst time over all cycles is kept for the summary.
    const auto freeAt = Clock::now();
    kvn_freeSDKInstance(sdk);
    const double freeSeconds = seconds(Clock::now() - freeAt);
    m_worstFreeSeconds = std::max(m_worstFreeSeconds, freeSeconds);
    // Callbacks are counted after freeing, so one that arrives during the free is counted too.
    if (const auto calls = clock.calls(); expectedCalls != 0 && calls.size() != expectedCalls)
        fail(n, std::to_string(calls.size()) + " connection callbacks, " + std::to_string(expectedCalls) +
                    " expected");

    m_watchdog.step(where + ": stopping the vest");
    if (auto error = m_vest.stop(); !error.empty())
        fail(n, error, false);

    // Cycle 1, every 100th cycle and the last are reported; with quiet set, only these print their
    // line.
    const bool reported = n == 1 || n % 100 == 0 || n == m_settings.cycles;
    if (!m_settings.quiet || reported)
        std::printf("cycle %d: %s: %s, freed in %.3f s\n", n, fault.text(link).c_str(), line.c_str(), freeSeconds);
    checkResources(n, reported);
    std::fflush(stdout);
}

void SoakRun::checkResources(int n, bool reported)
{
    // Cycle 1 sets the baseline before the comparisons, so it never fails against itself.
    const auto now = ProcessGauge::read();
    if (n == 1)
        m_baseline = now;
    if (reported) {
        m_reported.emplace_back(n, now);
        std::printf("  resources at cycle %d: %s\n", n, now.text().c_str());
    }
    // What a cycle opens or starts must be gone once its instance is freed.
    if (now.fds > m_baseline.fds)
        fail(n, "open file descriptors: " + std::to_string(now.fds) + ", " + std::to_string(m_baseline.fds) +
                    " after cycle 1", false);
    // Descriptors and threads are checked after every cycle, but VmRSS only on reported cycles:
    // with a baseline of 50000 KiB and a slack of 4096 KiB, a reported cycle fails above 54096
    // KiB.
    if (now.threads > m_baseline.threads)
        fail(n, "threads: " + std::to_string(now.threads) + ", " + std::to_string(m_baseline.threads) +
                    " after cycle 1", false);
    if (reported && m_settings.rssSlackKiB >= 0 && now.rssKiB > m_baseline.rssKiB + m_settings.rssSlackKiB)
        fail(n, "VmRSS " + std::to_string(now.rssKiB) + " KiB, more than " + std::to_string(m_baseline.rssKiB) +
                    " KiB after cycle 1 + " + std::to_string(m_settings.rssSlackKiB) + " KiB",
             false);
}

int SoakRun::run()
{
    // Every kind in the plan starts at 0, so kinds never drawn still appear in the summary.
    FaultPlan plan(m_settings.plan);
    for (FaultKind kind : plan.kinds())
        m_faultCounts[faultKindName(kind, m_settings.plan.link)] = 0;
    std::printf("soak: back-end %s, link %s, %d cycles, seed %u, budget %.1f s to the disconnected callback\n",
                backendName(m_settings.plan.backend), linkName(m_settings.plan.link), m_settings.cycles, m_settings.plan.seed,
                budgetSeconds(m_settings.plan.backend));
    std::fflush(stdout);
    // The stop flag is read before each cycle, so the cycle under way finishes before the run
    // stops.
    for (int n = 1; n <= m_settings.cycles && !s_stopEarly; ++n) {
        cycle(n, plan.next());
        m_cyclesRun = n;
    }
    if (m_cyclesRun > 0 && m_cyclesRun < m_settings.cycles) {
        // Stopped early: the figures at the end too.
        std::printf("stopped on request after cycle %d\n", m_cyclesRun);
        // After an early stop, the last cycle's resources are read and printed unless that cycle
        // was already reported.
        if (m_reported.empty() || m_reported.back().first != m_cyclesRun)
            checkResources(m_cyclesRun, true);
    }
    m_watchdog.step("summary");
    printSummary();
    // The exit status is 1 when any cycle recorded a failure.
    return m_failures.empty() ? 0 : 1;
}

void SoakRun::printSummary()
{
    std::printf("\n=== soak summary: back-end %s, link %s, seed %u ===\n", backendName(m_settings.plan.backend),
                linkName(m_settings.plan.link), m_settings.plan.seed);
    std::printf("cycles: %d of %d (connected %d, connection failed %d, ended before the fault %d)\n", m_cyclesRun,
                m_settings.cycles, m_connected, m_connectFailed, m_endedEarly);
    std::printf("faults:");
    for (const auto& [name, count] : m_faultCounts)
        std::printf(" %s %d,", name.c_str(), count);
    std::printf("\n");
    std::printf("worst time to the disconnected callback: %.3f s (%s); budget %.1f s\n", m_worstSeconds,
                m_worstWhere.empty() ? "-" : m_worstWhere.c_str(), budgetSeconds(m_settings.plan.backend));
    std::printf("worst by fault:");
    for (const auto& [name, worst] : m_worstByFault)
        std::printf(" %s %.3f s,", name.c_str(), worst);
    std::printf("\nworst kvn_freeSDKInstance: %.3f s\n", m_worstFreeSeconds);
    std::printf("endings:\n");
    for (const auto& [ending, count] : m_endings)
        std::printf("  %-48s %d\n", ending.c_str(), count);
    std::printf("resources (fds, threads, VmRSS):\n");
    for (const auto& [n, reading] : m_reported)
        std::printf("  cycle %5d: %s\n", n, reading.text().c_str());
    if (m_settings.rssSlackKiB >= 0)
        std::printf("  limits: fds and threads at most the cycle-1 figure after every cycle; VmRSS at most %lld KiB "
                    "above it\n",
                    static_cast<long long>(m_settings.rssSlackKiB));
    else
        std::printf("  limits: fds and threads at most the cycle-1 figure after every cycle; VmRSS not limited "
                    "(AddressSanitizer keeps freed memory; LeakSanitizer looks for leaks at exit)\n");
    std::printf("failures: %zu\n", m_failures.size());
    for (const auto& failure : m_failures)
        std::printf("  %s\n", failure.c_str());
    std::printf("result: %s\n", m_failures.empty() ? "PASS" : "FAIL");
    std::fflush(stdout);
}
