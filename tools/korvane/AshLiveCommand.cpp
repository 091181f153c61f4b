/*
 * Runs live audio-to-haptics: it parses the command line, picks a capture source through
 * DesktopCapture, starts an ash connection on an SdkSession, then watches it until Ctrl-C,
 * --seconds, a lost vest or a logged capture error. The order of steps matters. The capture choice
 * is applied before the session exists. The volume and preset are set between the connect call and
 * the wait for the connection. Each failure after the connect call prints the SDK log, and the
 * later ones also disconnect.
 */
#include "tools/korvane/AshLiveCommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "KorvaneSDKExperimental.h"
#include "tools/korvane/AshPresetNames.h"
#include "tools/korvane/DesktopCapture.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/InterruptFlag.h"
#include "tools/korvane/ProgressLine.h"
#include "tools/korvane/SdkSession.h"
#include "tools/korvane/VestOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the library reports a capture that could not start.
constexpr const char* kCaptureTag = "AshLoopback";

// The three printf arguments are the joined preset names, the highest preset number and the first
// preset's name, all taken from what the SDK listed.
void help(const AshPresetNames& presets)
{
    std::printf("Usage: korvane ash-live [--capture NAME] [--serial N] [--link LINK] [options]\n"
                "       korvane ash-live --list\n"
                "\n"
                "Turns sound into haptics on a vest, live: the SDK's audio-to-haptics back-end\n"
                "listens to a capture device and streams the haptic signal it makes of the\n"
                "sound to every actuator. Runs until Ctrl-C (or --seconds), then disconnects\n"
                "cleanly.\n"
                "\n"
                "Without --capture it listens to what the desktop plays: the monitor of the\n"
                "default output of the sound server (PipeWire through pipewire-pulse, or\n"
                "PulseAudio), found by asking the server and heard through ALSA's pulse plugin\n"
                "(Debian package libasound2-plugins); no ALSA configuration is needed. With no\n"
                "sound server running, start one, or name an ALSA capture device:\n"
                "  PipeWire:   systemctl --user start pipewire-pulse\n"
                "  PulseAudio: pulseaudio --start\n"
                "\n"
                "  --capture NAME      what to listen to: default (the same as no --capture),\n"
                "                      a source of the sound server by its name (for example\n"
                "                      a monitor, NAME.monitor), or else the first ALSA capture\n"
                "                      device whose name begins with NAME\n"
                "  --list              list what --capture takes, one a line, and exit: the\n"
                "                      sound server's sources (the name, then '  # ' and what\n"
                "                      it is), then ALSA's capture devices\n"
                "  --serial N          the vest's serial number (decimal or 0x hex, as\n"
                "                      'korvane scan' prints it); 0 or absent: the first vest\n"
                "  --link LINK         auto (default), usb, wifi or bt (--output is the same)\n"
                "  --preset PRESET     how the haptics feel: %s,\n"
                "                      or its number, 0 to %d (default: %s; 'korvane ash\n"
                "                      --help' describes them)\n"
                "  --volume PERCENT    level of the haptic signal, 0 to 250 (default 100: as\n"
                "                      the sound makes it; louder clips sooner)\n"
                "  --seconds S         stop after S seconds (default: run until Ctrl-C)\n"
                "  --timeout SECONDS   give up connecting after this long (default 15)\n"
                "  --quiet             no progress line\n"
                "  --verbose           show the SDK's log on stderr\n"
                "  --help              this text\n"
                "\n"
                "Exit status: 0 stopped by Ctrl-C or after --seconds, 1 no sound server (for\n"
                "what the desktop plays), no such capture device, no vest, a capture that could\n"
                "not start or a lost vest, 2 bad command line, 130 interrupted while connecting.\n",
                presets.list().c_str(), presets.count() - 1, presets.name(0).c_str());
}

// Prints the message to stderr and returns the status, so a caller can fail in one return; callers
// that still have to print the log or disconnect ignore the return value.
int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane ash-live: %s\n", message.c_str());
    return status;
}

// A number from min to max, or nothing.
std::optional<double> number(const char* text, double min, double max)
{
    // A missing or empty value has no number.
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Trailing text such as "50%" stops end short of the terminator, and "inf" or "nan" fail
    // isfinite; "1e3" parses, but as 1000 it is above the 250 that --volume allows.
    if (*end != '\0' || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

int AshLiveCommand::run(int argc, char** argv)
{
    const AshPresetNames presets;
    std::string capture;
    VestOptions vest;
    int preset = 0;
    double volume = 100.0;  // percent
    double seconds = 0.0;   // 0: until Ctrl-C
    double timeout = 15.0;
    bool list = false;
    bool quiet = false;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The next argument is taken whatever it looks like, so "--capture --quiet" names a
        // capture source called "--quiet".
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const std::string got = std::string(", got '") + (value ? value : "") + "'";
        // These options consume the following argument; the step at the bottom of the loop skips
        // over it.
        const bool takesValue = option == "--capture" || option == "--serial" || option == "--link" ||
                                option == "--output" || option == "--preset" || option == "--volume" ||
                                option == "--seconds" || option == "--timeout";
        // --help wins over options after it, but an earlier option that already failed has
        // returned first.
        if (option == "--help" || option == "-h") {
            help(presets);
            return kExitOk;
        }
        if (takesValue && !value)
            return fail(kExitUsage, option + ": a value is missing (see --help)");
        if (option == "--capture") {
            capture = value;
        } else if (std::string error; vest.parse(option, value, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
        } else if (option == "--preset") {
            const auto found = presets.find(value);
            if (!found)
                return fail(kExitUsage, "--preset: expected " + presets.list() + ", or 0 to " +
                                            std::to_string(presets.count() - 1) + got);
            preset = *found;
        } else if (option == "--volume") {
            const auto parsed = number(value, 0.0, 250.0);
            if (!parsed)
                return fail(kExitUsage, "--volume: expected a percentage from 0 to 250" + got);
            volume = *parsed;
        } else if (option == "--seconds") {
            const auto parsed = number(value, 0.0, 1e9);
            // Zero is refused separately because seconds == 0.0 means "run until Ctrl-C" in the
            // loop below.
            if (!parsed || *parsed == 0.0)
                return fail(kExitUsage, "--seconds: expected a number of seconds above 0" + got);
            seconds = *parsed;
        } else if (option == "--timeout") {
            const auto parsed = number(value, 0.0, 600.0);
            if (!parsed || *parsed == 0.0)
                return fail(kExitUsage, "--timeout: expected seconds from 0 to 600" + got);
            timeout = *parsed;
        } else if (option == "--list") {
            list = true;
        } else if (option == "--quiet") {
            quiet = true;
        } else if (option == "--verbose") {
            verbose = true;
        } else {
            return fail(kExitUsage, "unexpected argument '" + option + "' (see --help)");
        }
        // For "--volume 50" at i=1 this makes i=2, and the loop's ++i moves on to 3.
        i += takesValue ? 1 : 0;
    }
    // The listing is printed before any SDK session or vest is touched.
    if (list)
        return DesktopCapture::printList();
    std::string refusal;
    const auto choice = DesktopCapture::choose(capture, refusal);
    if (!choice)
        return fail(kExitFailed, refusal);
    // Applied before the SDK session is created and before choice->device is handed to the connect
    // call.
    DesktopCapture::apply(*choice);
    if (!choice->announcement.empty())
        std::printf("%s\n", choice->announcement.c_str());

    // Created before the session so that Ctrl-C during the connection wait reaches awaitConnection
    // through flag().
    InterruptFlag interrupt;
    SdkSession session(verbose);
    if (session.id() < 0)
        return fail(kExitFailed, "could not create an SDK instance");
    // The callback count as it stood before the connect call; awaitConnection receives it together
    // with the timeout.
    const int seen = session.callbackCount();
    // An unknown device is refused here; the library has said why on stderr.
    if (const int started = kvn_exp_connectAsh(session.id(), vest.output(), vest.serial(), choice->device.c_str());
        started != eNoError) {
        // The message goes out first, then the session log; no disconnect, since the connection
        // never started.
        fail(kExitFailed, "the connection did not start: " + SdkSession::describe(started));
        session.printLog();
        return kExitFailed;
    }
    // Set before the connection is made, so that the first block streamed has them.
    kvn_exp_setAshVolume(session.id(), static_cast<float>(volume / 100.0));
    // The volume call's status is not checked, the preset's is. A refused preset disconnects,
    // because the connection has already been started. The volume went in as a gain: 100 % as 1.0,
    // 250 % as 2.5.
    if (const int set = kvn_exp_setAshPreset(session.id(), preset); set != eNoError) {
        fail(kExitFailed, "the preset was refused: " + SdkSession::describe(set));
        session.printLog();
        session.disconnect();
        return kExitFailed;
    }
    // A non-zero status from the wait, such as 130 for Ctrl-C while connecting, is returned as it
    // is.
    if (const int status = session.awaitConnection("ash-live", seen, timeout, interrupt.flag()); status != kExitOk)
        return status;
    session.printConnected();

    ProgressLine progress(quiet, verbose);
    // Filled only for a time limit: --seconds 30 gives " / 30.0", so the line reads "  12.3 / 30.0
    // s".
    char total[32] = "";
    if (seconds > 0.0)
        std::snprintf(total, sizeof total, " / %.1f", seconds);
    const auto start = Clock::now();
    double elapsed = 0.0;
    // With --seconds 2 and a 50 ms sleep the loop makes about 40 passes; elapsed is updated after
    // the sleep, so the last line shown can be just under the limit.
    while (!interrupt.raised() && (seconds == 0.0 || elapsed < seconds)) {
        // Polled on every pass; a lost connection ends the command with the session's last error
        // described.
        if (kvn_connectionStatus(session.id()) != eConnected) {
            progress.breakLine();
            fail(kExitFailed, "the vest went away: " + SdkSession::describe(session.lastError()));
            session.printLog();
            return kExitFailed;
        }
        // Warnings and errors as they come: they say why a vest stays still.
        if (const auto log = session.takeLog(); !log.empty()) {
            // Breaking the progress line first keeps the log lines from being written over the
            // progress text.
            progress.breakLine();
            SdkSession::print(log);
        }
        // Checked after the pending log has been printed, so the library's reason for the capture
        // failure appears above this message.
        if (session.errorLogged(kCaptureTag)) {
            fail(kExitFailed, "the capture from '" + choice->label + "' did not start or stopped (the log says why)");
            session.printLog();
            session.disconnect();
            return kExitFailed;
        }
        // The preset and volume as the back-end holds them.
        char line[160];
        // Preset and volume are read back from the SDK on each pass rather than taken from the
        // parsed options; a preset number outside the known names prints as "?", and snprintf cuts
        // the text at 159 characters.
        std::snprintf(line, sizeof line, "  %.1f%s s  connected, preset %s, volume %.0f %%", elapsed, total,
                      presets.name(kvn_exp_getAshPreset(session.id())).c_str(),
                      100.0 * kvn_exp_getAshVolume(session.id()));
        progress.show("listening to " + choice->label + line);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Elapsed time comes from the steady clock, so changing the system clock does not shorten
        // or lengthen the run.
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    char ending[64];
    std::snprintf(ending, sizeof ending, "Stopped after %.1f s.", elapsed);
    progress.finish(ending);
    // Reached on Ctrl-C or when the time is up; both end with status 0.
    session.disconnect();
    return kExitOk;
}
