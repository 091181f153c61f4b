/*
 * Turns the value of --capture into a Choice and lists what --capture accepts. For the default, or
 * for a name the sound server knows, choose() reads the server's state from SoundServer and checks
 * through CaptureDeviceList that ALSA has its pulse device. It then returns a choice that records
 * that source through the pulse device. Any other value is passed through as an ALSA device name.
 * apply() sets PULSE_SOURCE from the choice, and printList() combines the server's sources with
 * the ALSA names.
 */
#include "tools/korvane/DesktopCapture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KorvaneSDK.h"
#include "tools/korvane/CaptureDeviceList.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/SdkSession.h"
#include "tools/korvane/SoundServer.h"

namespace {

// ALSA's device of the pulse plugin (libasound2-plugins): it records the
// source named by PULSE_SOURCE, else the server's default source.
constexpr const char* kPulseDevice = "pulse";

// Builds the message for a server that did not answer; the address is named only when PULSE_SERVER
// is set and not empty.
std::string noServer(const std::string& why)
{
    const char* address = std::getenv("PULSE_SERVER");
    const std::string where = address && *address ? std::string(" at PULSE_SERVER=") + address : "";
    return "no sound server answered" + where + " (" + why +
           "), so what the desktop plays cannot be heard.\n"
           "  Start the desktop's sound server:\n"
           "    PipeWire:   systemctl --user start pipewire-pulse\n"
           "    PulseAudio: pulseaudio --start\n"
           "  On a machine without a desktop, run a PulseAudio server of your own (see 'A\n"
           "  headless machine' in the SDK's audio-to-haptics guide), or name an ALSA\n"
           "  capture device: --capture NAME ('korvane ash-live --list' lists them).";
}

const std::string kNoPulseDevice = "ALSA offers no capture device \"pulse\", through which the sound server's\n"
                                   "  sources are heard: install ALSA's pulse plugin (Debian package\n"
                                   "  libasound2-plugins).";

// "pulseaudio 16.1"; pipewire-pulse names itself "PulseAudio (on PipeWire
// 0.3.65)" and gives the protocol's version, which says nothing more.
std::string serverName(const SoundServer::State& server)
{
    // PipeWire's name already carries its version, so the version field is left off.
    if (server.server.find("PipeWire") != std::string::npos)
        return server.server;
    return server.server + " " + server.version;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether ALSA's "pulse" device is there, as the SDK's lookup sees it.
bool pulseDeviceFound()
{
    // The lookup's code is not looked at: any failure simply means the pulse device is not found.
    int result = eNoError;
    return contains(CaptureDeviceList::names(result), kPulseDevice);
}

DesktopCapture::Choice sourceChoice(const SoundServer::State& server, const SoundServer::Source& source,
                                    const std::string& what)
{
    // device is always the pulse device; the server's source goes separately into pulseSource, for
    // apply() to put in PULSE_SOURCE.
    DesktopCapture::Choice choice;
    choice.device = kPulseDevice;
    choice.pulseSource = source.name;
    choice.label = source.name;
    choice.announcement = "Listening to " + what + ": " + source.name + " (" + source.description + "), on " +
                          serverName(server) + ".";
    return choice;
}

// "  # DESCRIPTION; the default output's monitor" and the like.
std::string note(const SoundServer::State& server, const SoundServer::Source& source)
{
    // Uses the name when there is no description. A monitor of the default sink that is also the
    // default source reads "DESC; the default output's monitor; the default source".
    std::string text = source.description.empty() ? source.name : source.description;
    if (!source.monitorOf.empty())
        text += source.monitorOf == server.defaultSink ? "; the default output's monitor" : "; a monitor";
    if (source.name == server.defaultSource)
        text += "; the default source";
    return text;
}

} // namespace

std::optional<DesktopCapture::Choice> DesktopCapture::choose(const std::string& capture, std::string& error)
{
    std::string why;
    // An empty value and "default" both mean the default output's monitor. Each missing step gives
    // its own error rather than falling back to ALSA's own "default".
    if (capture.empty() || capture == kDefault) {
        const auto server = SoundServer::query(why);
        if (!server) {
            error = noServer(why);
            return std::nullopt;
        }
        const SoundServer::Source* monitor = server->defaultMonitor();
        if (monitor == nullptr) {
            error = "the sound server (" + serverName(*server) +
                    ") has no default output whose monitor could be heard:\n"
                    "  name one of its sources with --capture NAME ('korvane ash-live --list' lists them).";
            return std::nullopt;
        }
        // Checked only once the server has a monitor to offer, so the message names the first
        // thing that is missing.
        if (!pulseDeviceFound()) {
            error = kNoPulseDevice;
            return std::nullopt;
        }
        return sourceChoice(*server, *monitor, "what the desktop plays");
    }
    // A source of the sound server by its exact name; PulseAudio's names are
    // letters, digits, '.', '_' and '-', unlike PortAudio's ALSA names.
    if (const auto server = SoundServer::query(why)) {
        // A name the server does not know, or no server at all, falls through to an ALSA device
        // name without an error.
        if (const SoundServer::Source* source = server->find(capture)) {
            if (!pulseDeviceFound()) {
                error = kNoPulseDevice;
                return std::nullopt;
            }
            return sourceChoice(*server, *source, "the sound server's source");
        }
    }
    // pulseSource and announcement stay empty, so apply() sets nothing for this choice.
    Choice choice;
    choice.device = capture;
    choice.label = capture;
    return choice;
}

void DesktopCapture::apply(const Choice& choice)
{
    // Read by libpulse when ALSA's pulse plugin opens its stream, which
    // happens once the vest is connected.
    if (!choice.pulseSource.empty())
        ::setenv("PULSE_SOURCE", choice.pulseSource.c_str(), 1);
}

int DesktopCapture::printList()
{
    int result = eNoError;
    // The ALSA names come first because they decide whether the server's sources can be recorded
    // at all; result is kept for the final message.
    const std::vector<std::string> alsa = CaptureDeviceList::names(result);
    std::string why;
    const auto server = SoundServer::query(why);
    bool listed = false;
    // Sources are listed only when the server answers and the pulse device exists, since without
    // that device they cannot be recorded.
    if (server && contains(alsa, kPulseDevice)) {
        std::vector<std::pair<std::string, std::string>> lines;
        if (const SoundServer::Source* monitor = server->defaultMonitor())
            lines.emplace_back(kDefault, "what the desktop plays: " + monitor->name);
        for (const SoundServer::Source& source : server->sources)
            lines.emplace_back(source.name, note(*server, source));
        // The width of the longest name, so the "#" notes line up: with "default" and
        // "speakers.monitor", names are padded to 16 characters.
        std::size_t width = 0;
        for (const auto& line : lines)
            width = std::max(width, line.first.size());
        std::printf("# The sound server's sources (%s):\n", serverName(*server).c_str());
        for (const auto& [name, text] : lines)
            std::printf("%-*s  # %s\n", static_cast<int>(width), name.c_str(), text.c_str());
        // A server with no sources and no default monitor counts as nothing listed.
        listed = !lines.empty();
    } else if (server) {
        std::fprintf(stderr, "The sound server's sources are not listed: %s\n", kNoPulseDevice.c_str());
    } else {
        std::fprintf(stderr,
                     "No sound server answered (%s): ALSA's capture devices only ('korvane ash-live\n"
                     "--help' says how to hear what the desktop plays).\n",
                     why.c_str());
    }
    // ALSA's "default" is not listed: --capture takes that name for the
    // desktop's output monitor.
    bool header = false;
    for (const std::string& name : alsa) {
        if (name == kDefault)
            continue;
        // The header is printed once, before the first name, so an empty ALSA list prints none.
        if (!header)
            std::printf("# ALSA capture devices (--capture takes the first whose name begins with NAME):\n");
        header = true;
        std::printf("%s\n", name.c_str());
        listed = true;
    }
    if (!listed) {
        // eOutputNotSupported only says that the list is empty.
        const bool failed = result != eNoError && result != eOutputNotSupported;
        // A reason is added only for a real SDK failure; otherwise the message just says that
        // nothing was found.
        const std::string reason = failed ? ": " + SdkSession::describe(result) : "";
        std::fprintf(stderr, "korvane ash-live: no capture device found%s\n", reason.c_str());
        // Fails only when neither section printed a single entry.
        return kExitFailed;
    }
    return kExitOk;
}
