/*
 * Runs `korvane play`: parses the command line, reads the pattern, creates an SDK session, loads
 * the pattern, connects to a vest, plays the effect once and polls its state until it ends. An
 * InterruptFlag created before the session turns Ctrl-C into a fading stop instead of ending the
 * process. The vest is disconnected explicitly after a refused play and after the effect ends.
 * Each failure returns an ExitStatus value, as the help text lists.
 */
#include "tools/korvane/PlayCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <KorvaneSDKExperimental.h>

#include "tools/korvane/EffectLength.h"
#include "tools/korvane/EffectOptions.h"
#include "tools/korvane/PatternLookup.h"
#include "tools/korvane/ProgressLine.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/InterruptFlag.h"
#include "tools/korvane/SdkSession.h"
#include "tools/korvane/TextFile.h"
#include "tools/korvane/VestOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

// The length of the fade kvn_stopEffect gets when the user interrupts.
constexpr float kInterruptFade = 0.3f; // seconds

void help()
{
    std::printf("Usage: korvane play PATTERN.json|NAME [--serial N] [--link LINK] [--legacy] [effect options]\n"
                "\n"
                "PATTERN.json is a pattern file; a NAME without a '/' that is no file is an\n"
                "example pattern installed with korvane (korvane play heartbeat).\n"
                "\n"
                "Connects to a vest, plays the pattern once with the given properties, waits\n"
                "for the end and disconnects. Ctrl-C stops the effect with a short fade and\n"
                "disconnects cleanly.\n"
                "\n"
                "  --serial N          the vest's serial number (decimal or 0x hex, as\n"
                "                      'korvane scan' prints it); 0 or absent: the first vest\n"
                "  --link LINK         auto (default), usb, wifi or bt (--output is the same)\n"
                "  --legacy            play through the legacy command back-end: the vest's\n"
                "                      firmware plays the effect in its slots\n"
                "  --timeout SECONDS   give up connecting after this long (default 15)\n"
                "  --quiet             no progress line\n"
                "  --verbose           show the SDK's log on stderr\n"
                "  --help              this text\n"
                "\n"
                "Effect options:\n"
                "%s"
                "\n"
                "Exit status: 0 played to the end, 1 invalid pattern, no vest, refused play or\n"
                "lost vest, 2 bad command line or unreadable file, 130 interrupted.\n",
                EffectOptions::help());
}

} // namespace

int PlayCommand::run(int argc, char** argv)
{
    EffectOptions effect;
    std::string patternPath;
    VestOptions vest;
    double timeout = 15.0;
    bool quiet = false;
    bool verbose = false;
    bool legacy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The next argument is offered to every option parser; each one tells whether it took it,
        // so that i can skip it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        bool consumed = false;
        std::string error;
        if (effect.parse(option, value, consumed, error)) {
            if (!error.empty()) {
                std::fprintf(stderr, "korvane play: %s\n", error.c_str());
                return kExitUsage;
            }
            // Effect options may or may not take a value, and consumed tells which.
            i += consumed ? 1 : 0;
        } else if (vest.parse(option, value, error)) {
            if (!error.empty()) {
                std::fprintf(stderr, "korvane play: %s\n", error.c_str());
                return kExitUsage;
            }
            // A recognised vest option always takes the value.
            ++i;
        } else if (option == "--timeout" && value) {
            char* end = nullptr;
            timeout = std::strtod(value, &end);
            // The whole value must be a number: "15s" stops at 's' and "" gives 0, and both are
            // rejected. The negated range test also rejects NaN.
            if (*end != '\0' || !(timeout > 0.0 && timeout <= 600.0)) {
                std::fprintf(stderr, "korvane play: --timeout: expected seconds from 0 to 600, got '%s'\n", value);
                return kExitUsage;
            }
            ++i;
        } else if (option == "--legacy") {
            legacy = true;
        } else if (option == "--quiet") {
            quiet = true;
        } else if (option == "--verbose") {
            verbose = true;
        } else if (option[0] != '-' && patternPath.empty()) {
            patternPath = PatternLookup::resolve(option);
        } else {
            std::fprintf(stderr, "korvane play: unexpected argument '%s' (see --help)\n", option.c_str());
            return kExitUsage;
        }
    }
    if (patternPath.empty()) {
        std::fprintf(stderr, "korvane play: no pattern file given (see --help)\n");
        return kExitUsage;
    }
    std::string json;
    std::string readError;
    if (!TextFile::read(patternPath, json, readError)) {
        std::fprintf(stderr, "korvane play: cannot read '%s': %s\n", patternPath.c_str(), readError.c_str());
        // An unreadable file exits with 2, like a bad command line, before any SDK instance
        // exists.
        return kExitUsage;
    }

    InterruptFlag interrupt;
    SdkSession session(verbose);
    if (session.id() < 0) {
        std::fprintf(stderr, "korvane play: could not create an SDK instance\n");
        return kExitFailed;
    }
    // Selected before connecting; the loaded pattern moves to it then.
    if (legacy)
        kvn_exp_enableLegacyBackend(session.id(), true);
    // The pattern first: an invalid one is reported without touching a vest.
    const int patternId = kvn_loadPatternFromJSON(session.id(), json.c_str());
    if (patternId < 0) {
        std::fprintf(stderr, "korvane play: '%s' is not a valid pattern: %s\n", patternPath.c_str(),
                     session.explain(patternId).c_str());
        session.printLog();
        return kExitFailed;
    }
    for (const std::string& idle : effect.idleOptions(json))
        std::fprintf(stderr, "korvane play: %s\n", idle.c_str());

    // The callback count before connecting, so that awaitConnection can tell callbacks after this
    // connect from earlier ones.
    const int seen = session.callbackCount();
    kvn_connectDevice(session.id(), vest.output(), vest.serial());
    // Returns its own status on a timeout, a failure or a Ctrl-C while connecting.
    if (const int status = session.awaitConnection("play", seen, timeout, interrupt.flag()); status != kExitOk)
        return status;
    session.printConnected();

    const int effectId = kvn_playEffect(session.id(), patternId, effect.properties());
    if (effectId < 0) {
        std::fprintf(stderr, "korvane play: the play was refused: %s\n", session.explain(effectId).c_str());
        session.printLog();
        // The vest is already connected here, so it is released before returning.
        session.disconnect();
        return kExitFailed;
    }

    // Without a known length (nullopt), the progress line shows only the elapsed time, such as "
    // 2.4 s". With 5 s it reads "  2.4 / 5.0 s".
    const auto total = EffectLength::of(json, effect.properties());
    char totalText[32] = "";
    if (total)
        std::snprintf(totalText, sizeof totalText, " / %.1f", *total);
    ProgressLine progress(quiet, verbose);
    const auto start = Clock::now();
    bool stopping = false;
    int status = kExitOk;
    // Polled every 50 ms. After a stop, the loop keeps going until the fade ends and the state
    // leaves playing.
    while (kvn_effectState(session.id(), effectId) == eEffectPlaying) {
        // stopping makes the stop request happen only once, even though the flag stays raised.
        if (interrupt.raised() && !stopping) {
            kvn_stopEffect(session.id(), effectId, kInterruptFade);
            stopping = true;
            status = kExitInterrupted;
        }
        // Checked every round, so a lost vest ends the command with status 1 instead of waiting on
        // an effect that never finishes.
        if (kvn_connectionStatus(session.id()) != eConnected) {
            progress.breakLine();
            std::fprintf(stderr, "korvane play: the vest went away: %s\n",
                         SdkSession::describe(session.lastError()).c_str());
            session.printLog();
            return kExitFailed;
        }
        char line[64];
        std::snprintf(line, sizeof line, "  %.1f%s s%s", std::chrono::duration<double>(Clock::now() - start).count(),
                      totalText, stopping ? "  stopping" : "");
        progress.show("playing " + patternPath + line);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    char ending[64];
    // Reads, for example, "Stopped after 1.3 s." when interrupted.
    std::snprintf(ending, sizeof ending, "%s after %.1f s.", stopping ? "Stopped" : "Played to the end",
                  std::chrono::duration<double>(Clock::now() - start).count());
    progress.finish(ending);
    // Let the vest fetch the last rendered samples before the stream stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.disconnect();
    // 0, or 130 when Ctrl-C stopped the effect.
    return status;
}
