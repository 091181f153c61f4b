/*
 * Runs one long connected session through SessionSdk against an emulated vest while game threads,
 * a marker probe and a fault injector load it, then reports and judges it. run() wires the vest's
 * observer into the StreamLedger and BodyProbe, connects, and then loops every kLook:
 * watchConnection reconnects after losses, the ledger judges requests, and takeRow stores one row
 * per report interval. After the loop it stops the load, takes a last row, disconnects, frees the
 * instance and hands over to printVerdict. Rows hold differences of cumulative Totals, with
 * m_taken as the latest snapshot.
 */
#include "soak/SessionRun.h"

#include <KorvaneSDK.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/BenchFigures.h"
#include "soak/FaultInjector.h"
#include "soak/GameLoad.h"
#include "soak/SessionSdk.h"
#include "soak/SessionVest.h"
#include "soak/Watchdog.h"

using namespace std::chrono_literals;

namespace {

// Each supervisor pass sleeps this long, so losses, stuck calls and due rows are seen up to about
// 200 ms late.
constexpr auto kLook = 200ms;         // the supervisor's pace
// Serves both as the wait for the first connection and as the spacing between reconnection
// attempts in watchConnection.
constexpr auto kConnectLimit = 30s;   // for a connection callback
constexpr auto kCallLimit = 10s;      // an SDK call longer than this is stuck
// The final disconnection counts as good only within this limit; run() waits 10 s longer so that a
// late callback is still reported with its time.
constexpr auto kDisconnectLimit = 5s; // to the disconnected callback: the stream's stop and the release exchange

// Total over all codes; an empty map gives 0.
uint64_t sum(const std::map<int, uint64_t>& counts)
{
    uint64_t total = 0;
    for (const auto& [code, n] : counts)
        total += n;
    return total;
}

} // namespace

// m_origin is taken here: every printed time, the row schedule and the end of the run are measured
// from construction.
SessionRun::SessionRun(Settings settings, SessionVest& vest, Watchdog& watchdog)
    : m_settings(settings), m_vest(vest), m_watchdog(watchdog), m_origin(Clock::now())
{
}

// Only sets the flag; the loop reads it once per pass, and the run still takes its last row,
// disconnects and prints the verdict.
void SessionRun::stopEarly()
{
    s_stopEarly = true;
}

double SessionRun::since(Clock::time_point t) const
{
    return std::chrono::duration<double>(t - m_origin).count();
}

// Waits for the callback one past those already seen; a time-out returns false without counting
// it, and any state other than connected counts as seen, is printed with its error and returns
// false.
bool SessionRun::waitConnected(SessionSdk& sdk, Clock::time_point limit)
{
    const auto call = sdk.connection().wait(m_callsSeen + 1, limit);
    if (!call)
        return false;
    ++m_callsSeen;
    if (call->state != eConnected)
        std::printf("FAIL connection at %.3f s: %s\n", since(call->at), kvn_getErrorText(call->error));
    return call->state == eConnected;
}

// Follows the connection callbacks: a disconnection nobody asked for is a
// lost connection; the run connects again until it is back.
void SessionRun::watchConnection(SessionSdk& sdk)
{
    // Walks only callbacks not yet seen and advances m_callsSeen past each, so every callback is
    // handled once across passes and waitConnected; states other than connected or disconnected
    // are just passed over.
    const auto calls = sdk.connection().calls();
    for (; m_callsSeen < calls.size(); ++m_callsSeen) {
        const auto& call = calls[m_callsSeen];
        if (call.state == eConnected) {
            m_up = true;
            std::printf("connected again at %.3f s\n", since(call.at));
        } else if (call.state == eDisconnected && !m_disconnecting) {
            // A disconnection while up is a loss, counted and kept for the summary; while down, it
            // is a failed reconnection attempt and adds no loss.
            if (m_up) {
                ++m_losses;
                char line[160];
                std::snprintf(line, sizeof line, "connection lost at %.3f s: %s (%d)", since(call.at),
                              kvn_getErrorText(call.error), static_cast<int>(call.error));
                m_lossLines.push_back(line);
                std::printf("FAIL %s; connecting again\n", line);
            } else {
                std::printf("FAIL connecting again at %.3f s: %s\n", since(call.at), kvn_getErrorText(call.error));
            }
            // Again at once after a loss, a second after a failed attempt.
            m_connectAsked = Clock::now() - kConnectLimit + (m_up ? 0s : 1s);
            m_up = false;
            m_streaming = false;
        }
    }
    const auto now = Clock::now();
    // Also retries when an attempt brought no callback within 30 s; connect's return value is not
    // looked at here.
    if (!m_up && !m_disconnecting && now - m_connectAsked >= kConnectLimit) {
        m_connectAsked = now;
        sdk.connect(m_settings.link == Link::Wifi ? eWifi : eUsb, m_settings.serialNumber);
    }
    // Streaming counts only while connected and the emulated core reports a stream.
    m_streaming = m_up && m_vest.core().streaming();
    std::fflush(stdout);
}

// Reads cumulative figures from the ledger, vest core, SDK, injector and loss count, stores their
// difference from m_taken, then makes them the new snapshot. For example, with 1200 requests at
// the previous row and 1500 now, the row shows 300. Probe figures are taken per interval and
// summed into m_probeTotal instead.
SessionRun::Row SessionRun::takeRow(int index, const ProcessGauge::Reading& gauge, SessionSdk& sdk,
                                    StreamLedger& ledger, BodyProbe& probe, FaultInjector& faults)
{
    Totals now;
    now.stream = ledger.counts();
    now.badData = m_vest.core().streamStats().badMessages;
    now.plays = sdk.plays();
    const auto refused = sdk.refusedPlays();
    now.refused = sum(refused);
    now.refusedByCode = refused;
    now.faults = faults.count();
    now.losses = m_losses;

    Row row;
    // Assigns only the Totals part of the row; the remaining fields are filled below.
    static_cast<Totals&>(row) = now.since(m_taken);
    row.index = index;
    row.endSeconds = since(Clock::now());
    row.gauge = gauge;
    row.probe = probe.take();
    m_probeTotal.add(row.probe);
    m_taken = now;
    return row;
}

// Field-by-field difference. A refusal code appears in the result only when its count rose: was
// {-3: 2}, now {-3: 2, -5: 1} gives {-5: 1}, with -3 absent rather than 0.
SessionRun::Totals SessionRun::Totals::since(const Totals& was) const
{
    Totals d;
    d.stream.requests = stream.requests - was.stream.requests;
    d.stream.answered = stream.answered - was.stream.answered;
    d.stream.late = stream.late - was.stream.late;
    d.stream.lateInFault = stream.lateInFault - was.stream.lateInFault;
    d.stream.missed = stream.missed - was.stream.missed;
    d.stream.missedInFault = stream.missedInFault - was.stream.missedInFault;
    d.stream.unmatched = stream.unmatched - was.stream.unmatched;
    d.badData = badData - was.badData;
    d.plays = plays - was.plays;
    d.refused = refused - was.refused;
    for (const auto& [code, n] : refusedByCode)
        if (const auto before = was.refusedByCode.find(code); before == was.refusedByCode.end() || before->second < n)
            d.refusedByCode[code] = n - (before == was.refusedByCode.end() ? 0 : before->second);
    d.faults = faults - was.faults;
    d.losses = losses - was.losses;
    return d;
}

void SessionRun::printHeader() const
{
    // Column widths match those of printRow; change both together.
    std::printf("%4s %8s | %9s %4s %4s | %7s %7s %9s %9s %4s | %6s %5s | %6s %6s %6s %6s %6s | %6s %6s %4s\n", "int",
                "end s", "RSS KiB", "fds", "thr", "req", "answer", "late o/f", "miss o/f", "bad", "plays", "refus",
                "probes", "p50 ms", "p99 ms", "max ms", "f/lost", "faults", "pauses", "lost");
}

void SessionRun::printRow(const Row& r) const
{
    // These columns are preformatted as "outside/within fault" pairs, such as "3/1", so each fits
    // one string column.
    char late[24], missed[24], probes[24];
    std::snprintf(late, sizeof late, "%llu/%llu", static_cast<unsigned long long>(r.stream.late),
                  static_cast<unsigned long long>(r.stream.lateInFault));
    std::snprintf(missed, sizeof missed, "%llu/%llu", static_cast<unsigned long long>(r.stream.missed),
                  static_cast<unsigned long long>(r.stream.missedInFault));
    std::snprintf(probes, sizeof probes, "%llu/%llu", static_cast<unsigned long long>(r.probe.inFault),
                  static_cast<unsigned long long>(r.probe.lost));
    const auto& b = r.probe.bodyMs;
    std::printf("%4d %8.1f | %9lld %4d %4d | %7llu %7llu %9s %9s %4llu | %6llu %5llu | %6zu %6.2f %6.2f %6.2f %6s | "
                "%6llu %6llu %4d\n",
                r.index, r.endSeconds, static_cast<long long>(r.gauge.rssKiB), r.gauge.fds, r.gauge.threads,
                static_cast<unsigned long long>(r.stream.requests), static_cast<unsigned long long>(r.stream.answered),
                late, missed, static_cast<unsigned long long>(r.badData), static_cast<unsigned long long>(r.plays),
                static_cast<unsigned long long>(r.refused), b.size(), percentile(b, 0.50), percentile(b, 0.99),
                percentile(b, 1.0), probes, static_cast<unsigned long long>(r.faults),
                static_cast<unsigned long long>(r.probe.pauses), r.losses);
    // Lists codes only for refusals that rose in this interval, since the row holds differences.
    for (const auto& [code, n] : r.refusedByCode)
        std::printf("       plays refused in interval %d with %d (%s): %llu\n", r.index, code, kvn_getErrorText(code),
                    static_cast<unsigned long long>(n));
    std::fflush(stdout);
}

// The order matters: the observer is attached before connecting, the load starts only once
// connected, and the instance is freed only after the disconnection has been awaited.
int SessionRun::run()
{
    const auto& s = m_settings;
    std::printf("session soak: link %s, streaming back-end, %lld s, a row every %lld s, seed %u, %d game threads, "
                "a fault every %.0f s on average\n",
                linkName(s.link), static_cast<long long>(s.duration.count()),
                static_cast<long long>(s.reportEvery.count()), s.seed, s.gameThreads,
                std::chrono::duration<double>(s.faultEvery).count());
    std::fflush(stdout);

    // Held by pointer so the instance can be freed at a chosen point, under its own watchdog step.
    auto sdk = std::make_unique<SessionSdk>();
    if (!sdk->created()) {
        std::printf("FAIL kvn_createSDKInstance refused\n");
        return 1;
    }
    // Derives distinct yet reproducible seeds from one setting: seed 1 gives the injector 36 and
    // the probe 20.
    FaultInjector faults(m_vest, s.seed * 31u + 5u, s.faultEvery, m_origin);
    StreamLedger ledger(faults);
    BodyProbe probe(*sdk, faults, m_streaming, s.seed * 17u + 3u);
    GameLoad game(*sdk, s.gameThreads, s.seed);
    // The vest reports each data request's send time to the ledger and each decoded block to both
    // the ledger and the probe.
    if (auto error = m_vest.start({[&](Clock::time_point sent, uint32_t) { ledger.onRequest(sent); },
                                   [&](const korvane::emulator::DecodedBlock& block, Clock::time_point arrival) {
                                       ledger.onBlock(block, arrival);
                                       probe.onBlock(block, arrival);
                                   }});
        !error.empty()) {
        std::printf("FAIL the emulated vest did not start: %s\n", error.c_str());
        return 1;
    }
    // The observer points into the ledger and the probe: detached before they go, on every path.
    struct Detach {
        SessionVest& vest;
        ~Detach() { vest.detach(); }
    } detach{m_vest};
    // Patterns are loaded before connecting; a refusal ends the run before any connection is made.
    if (!probe.load() || !game.load()) {
        std::printf("FAIL a pattern was refused\n");
        return 1;
    }

    m_watchdog.step("connecting");
    // Starts the clock for watchConnection's retry spacing from this first request.
    m_connectAsked = Clock::now();
    const int asked = sdk->connect(s.link == Link::Wifi ? eWifi : eUsb, s.serialNumber);
    // A nonzero return fails at once, without waiting for a callback.
    if (asked != 0 || !waitConnected(*sdk, Clock::now() + kConnectLimit)) {
        std::printf("FAIL no connection (kvn_connectDevice returned %d)\n", asked);
        return 1;
    }
    m_up = true;
    std::printf("connected after %.3f s\n\n", since(Clock::now()));
    printHeader();
    std::fflush(stdout);

    game.start();
    probe.start();
    faults.start();
    const auto end = m_origin + s.duration;
    // Rows are scheduled from m_origin and advance by whole intervals, so they do not drift with
    // the pass timing; the first interval includes setup and connection.
    auto nextRow = m_origin + s.reportEvery;
    int index = 0;
    bool stuckReported = false;
    while (!s_stopEarly && Clock::now() < end) {
        std::this_thread::sleep_for(kLook);
        watchConnection(*sdk);
        const auto now = Clock::now();
        ledger.judge(now);
        // While a call has run past kCallLimit, the watchdog step is not renewed, so the
        // watchdog's own limit ends the process if the call never returns; the failure is printed
        // once.
        if (const auto call = sdk->callUnderWay(); call && now - call->since > kCallLimit) {
            // No step: the watchdog ends the run if it does not return.
            if (!stuckReported)
                std::printf("FAIL %s has not returned for %.0f s\n", call->name.c_str(),
                            std::chrono::duration<double>(now - call->since).count());
            stuckReported = true;
        } else {
            char step[64];
            std::snprintf(step, sizeof step, "interval %d at %.1f s", index + 1, since(now));
            m_watchdog.step(step);
        }
        // now < end leaves a row due exactly at the end to the final row: with 600 s and a row
        // every 60 s, nine rows come from here and the tenth comes after the loop.
        if (now >= nextRow && now < end) {
            m_rows.push_back(takeRow(++index, ProcessGauge::read(), *sdk, ledger, probe, faults));
            printRow(m_rows.back());
            nextRow += s.reportEvery;
        }
    }

    if (s_stopEarly)
        std::printf("stopped on request at %.1f s\n", since(Clock::now()));
    // The last row: the process as the load left it, the stream once every
    // request of the run can be judged.
    const auto lastGauge = ProcessGauge::read();
    m_watchdog.step("stopping the load");
    game.stop();
    probe.stop();
    faults.stop();
    // Collected after stopping so the figures are final.
    m_game = game.counts();
    m_garbledSent = faults.garbledSent();
    m_garbledAnswered = faults.garbledAnswered();
    // Lets every request sent before the stop age past kJudgeAfter so that it can be judged, with
    // one pass to spare.
    std::this_thread::sleep_for(StreamLedger::kJudgeAfter + kLook);
    // One more look so that a loss during the wait lands in the last row.
    watchConnection(*sdk);
    ledger.judge(Clock::now());
    m_rows.push_back(takeRow(++index, lastGauge, *sdk, ledger, probe, faults));
    printRow(m_rows.back());

    m_watchdog.step("disconnecting");
    // Set before the request so that watchConnection, if called, would neither count this
    // disconnection as a loss nor reconnect.
    m_disconnecting = true;
    const auto askedAt = Clock::now();
    const int stopped = sdk->disconnect();
    // Takes the next unseen callback; it passes only as disconnected, with no error, within
    // kDisconnectLimit of the request.
    if (const auto last = sdk->connection().wait(m_callsSeen + 1, askedAt + kDisconnectLimit + 10s); !last)
        m_ending = "no disconnected callback (kvn_disconnectDevice returned " + std::to_string(stopped) + ")";
    else {
        const double took = std::chrono::duration<double>(last->at - askedAt).count();
        m_endedWell = last->state == eDisconnected && last->error == eNoError &&
                      took <= std::chrono::duration<double>(kDisconnectLimit).count();
        char text[160];
        std::snprintf(text, sizeof text, "%s with %s %.3f s after the request",
                      last->state == eDisconnected ? "disconnected" : "unexpected state", kvn_getErrorText(last->error),
                      took);
        m_ending = text;
    }
    // Copied before the instance is freed on the next step.
    m_otherRefusals = sdk->otherRefusals();
    m_watchdog.step("freeing the instance");
    sdk.reset();

    m_watchdog.step("summary");
    const bool pass = printVerdict();
    return pass ? 0 : 1;
}

// Reprints every row and the run's totals, then checks each limit; lines marked "--" are not
// judged, and the result is PASS only if every check holds.
bool SessionRun::printVerdict()
{
    const auto& s = m_settings;
    std::printf("\n=== session soak summary: link %s, %.0f s, seed %u ===\n", linkName(s.link),
                m_rows.empty() ? 0.0 : m_rows.back().endSeconds, s.seed);
    printHeader();
    for (const auto& r : m_rows)
        printRow(r);
    // The rows are the differences of the run's totals, whose latest are
    // those of the whole run.
    const Totals& total = m_taken;
    std::printf("columns: int = interval; RSS, fds, thr = VmRSS, open descriptors, threads at its end; req, answer = "
                "data requests judged (each %lld s after it was sent) and those answered; late, miss = answered after "
                "the next request was due, never answered: o outside faults / f within %lld ms of one; bad = stream "
                "data the vest refused; plays, refus = kvn_playEffect calls and negative results; probes = markers "
                "timed outside faults, play to body p50/p99/max; f/lost = markers that met a fault / never arrived "
                "outside one; faults, pauses, lost = faults injected, kvn_pauseAll pauses, connections lost\n",
                static_cast<long long>(StreamLedger::kJudgeAfter.count()),
                static_cast<long long>(FaultInjector::kMargin.count()));
    std::printf("game: %llu one-shot plays, %llu endless effects started, %llu stopped with a fade, %llu volume or "
                "speed changes\n",
                static_cast<unsigned long long>(m_game.oneShots),
                static_cast<unsigned long long>(m_game.endlessStarted),
                static_cast<unsigned long long>(m_game.endlessStopped),
                static_cast<unsigned long long>(m_game.changes));
    const auto& body = m_probeTotal.bodyMs;
    std::printf("play to body over the run: %zu markers, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", body.size(),
                percentile(body, 0.50), percentile(body, 0.99), percentile(body, 1.0));
    std::printf("plays refused by code:");
    for (const auto& [code, n] : total.refusedByCode)
        std::printf(" %d (%s) %llu,", code, kvn_getErrorText(code), static_cast<unsigned long long>(n));
    std::printf("%s\nother calls refused:", total.refusedByCode.empty() ? " none" : "");
    for (const auto& [what, n] : m_otherRefusals)
        std::printf(" %s %llu,", what.c_str(), static_cast<unsigned long long>(n));
    std::printf("%s\n", m_otherRefusals.empty() ? " none" : "");
    for (const auto& line : m_lossLines)
        std::printf("%s\n", line.c_str());
    std::printf("final disconnection: %s\n", m_ending.c_str());

    std::printf("\nverdict:\n");
    bool pass = true;
    auto check = [&](bool ok, const std::string& text) {
        std::printf("  %-4s %s\n", ok ? "ok" : "FAIL", text.c_str());
        pass = pass && ok;
    };
    // At least two rows are needed, because the first interval, which holds the connection and
    // load set-up, is the reference for the others.
    if (m_rows.size() < 2) {
        check(false, "fewer than two intervals: nothing to compare the first one with");
    } else {
        const auto& first = m_rows.front().gauge;
        // No later row may exceed the descriptor or thread count at the end of interval 1: with 14
        // there, a later 15 fails.
        int maxFds = first.fds, maxThreads = first.threads;
        for (std::size_t i = 1; i < m_rows.size(); ++i) {
            maxFds = std::max(maxFds, m_rows[i].gauge.fds);
            maxThreads = std::max(maxThreads, m_rows[i].gauge.threads);
        }
        check(maxFds <= first.fds, "open descriptors after interval 1: at most " + std::to_string(maxFds) + ", " +
                                       std::to_string(first.fds) + " at its end");
        check(maxThreads <= first.threads, "threads after interval 1: at most " + std::to_string(maxThreads) + ", " +
                                               std::to_string(first.threads) + " at its end");
        // The reference: the end of the first interval that ends after the warm-up.
        std::size_t ref = 0;
        // The RSS reference is the first row ending at or after the warm-up: with a 120 s warm-up
        // and rows ending at 60, 120 and 180 s, it is the second row.
        while (ref < m_rows.size() && m_rows[ref].endSeconds < static_cast<double>(s.rssWarmUp.count()))
            ++ref;
        // A negative slack turns the RSS check off.
        if (s.rssSlackKiB < 0) {
            std::printf("  --   VmRSS not judged (AddressSanitizer keeps freed memory, or --rss-slack-kib -1)\n");
        } else if (ref + 1 >= m_rows.size()) {
            std::printf("  --   VmRSS not judged: no interval ends after one that ends %lld s into the run\n",
                        static_cast<long long>(s.rssWarmUp.count()));
        } else {
            int64_t maxRss = 0;
            for (std::size_t i = ref + 1; i < m_rows.size(); ++i)
                maxRss = std::max(maxRss, m_rows[i].gauge.rssKiB);
            const int64_t base = m_rows[ref].gauge.rssKiB;
            // With a base of 15000 KiB and 4096 KiB of slack, any later row above 19096 KiB fails.
            check(maxRss <= base + s.rssSlackKiB,
                  "VmRSS after interval " + std::to_string(ref + 1) + ": at most " + std::to_string(maxRss) + " KiB, " +
                      std::to_string(base) + " KiB at its end + " + std::to_string(s.rssSlackKiB) +
                      " KiB allowed for allocator noise");
        }
    }
    // Requires requests as well, so a run whose stream never ran fails rather than passing with
    // nothing missed.
    check(total.stream.requests > 0 && total.stream.missed == 0,
          "missed answers outside faults: " + std::to_string(total.stream.missed) + " of " +
              std::to_string(total.stream.requests) + " requests (" + std::to_string(total.stream.missedInFault) +
              " within faults)");
    check(total.badData == 0, "stream data the vest refused: " + std::to_string(total.badData));
    check(total.losses == 0, "connections lost: " + std::to_string(total.losses));
    // Over USB the answer to a garbled request would reach the vest, which
    // refuses it (the line above); over WiFi it goes back to its sender.
    check(m_garbledAnswered == 0, "garbled data requests answered to their sender: " +
                                      std::to_string(m_garbledAnswered) + " of " + std::to_string(m_garbledSent) +
                                      (s.link == Link::Wifi ? "" : " (USB: seen as refused stream data)"));
    // Any refused play or other refused call fails the run.
    check(total.refused == 0 && m_otherRefusals.empty(),
          "plays refused: " + std::to_string(total.refused) + " of " + std::to_string(total.plays) +
              "; other calls refused: " + std::to_string(m_otherRefusals.size()) + " kinds");
    // Requires at least one timed marker, for the same reason as the request check.
    check(!m_probeTotal.bodyMs.empty() && m_probeTotal.lost == 0,
          "markers that never reached the body outside faults: " + std::to_string(m_probeTotal.lost) + " (" +
              std::to_string(m_probeTotal.lostInFault) + " within faults)");
    check(m_probeTotal.strayBlocks == 0 && m_probeTotal.notSilenced == 0,
          "actuator 19 loud with no marker playing: " + std::to_string(m_probeTotal.strayBlocks) +
              " blocks; stops not followed by a silent block within 1 s outside faults: " +
              std::to_string(m_probeTotal.notSilenced));
    check(m_probeTotal.loudWhilePaused == 0, "blocks rendered while paused that were not silent: " +
                                                std::to_string(m_probeTotal.loudWhilePaused) + " (" +
                                                std::to_string(m_probeTotal.pauses) + " pauses)");
    check(m_endedWell, "final disconnection: " + m_ending);
    // Late answers, unmatched blocks and fault counts are printed for information and do not
    // affect the result.
    std::printf("  info late answers outside faults: %llu (%llu within faults); blocks answering no open request: "
                "%llu; faults injected: %llu\n",
                static_cast<unsigned long long>(total.stream.late),
                static_cast<unsigned long long>(total.stream.lateInFault),
                static_cast<unsigned long long>(total.stream.unmatched),
                static_cast<unsigned long long>(total.faults));
    std::printf("result: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass;
}
