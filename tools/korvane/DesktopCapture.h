#pragma once

#include <optional>
#include <string>

// What `korvane ash-live` listens to, from the value of --capture:
// - none, or "default": what the desktop plays, the monitor of the sound
//   server's default output;
// - the name of one of the sound server's sources (e.g. "speakers.monitor");
// - anything else: the first ALSA capture device whose name begins with it,
//   found by the SDK's own lookup (kvn_exp_connectAsh()).
// A sound server's source is captured through ALSA's "pulse" device (ALSA's
// pulse plugin), which records the source named by PULSE_SOURCE in this
// process's environment: no ALSA configuration is written or needed.
class DesktopCapture {
public:
    struct Choice {
        std::string device;       // the name given to kvn_exp_connectAsh()
        std::string pulseSource;  // the sound server's source recorded; empty for an ALSA device
        std::string label;        // what the progress line names
        std::string announcement; // a line on what is heard, for a sound server's source
    };

    // The name --capture takes for what the desktop plays.
    static constexpr const char* kDefault = "default";

    // The choice for --capture's value ("" without --capture), or nothing
    // with the reason, ready to print (lines after the first are indented),
    // in `error`.
    static std::optional<Choice> choose(const std::string& capture, std::string& error);
    // Points ALSA's "pulse" device at the choice's source (PULSE_SOURCE), for
    // this process; nothing for an ALSA device. Call before the SDK instance
    // is created: the environment must not change under its threads.
    static void apply(const Choice& choice);
    // Prints what --capture takes, one a line (the sound server's sources
    // first, each followed by "  # " and what it is; '#' lines are headers),
    // with notes on stderr. Returns an ExitStatus.
    static int printList();
};
