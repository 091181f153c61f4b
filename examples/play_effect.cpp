// play_effect (C++): find a vest, connect to it, play a pattern file on it and
// stop cleanly. The same program as play_effect.c, written on the SDK's C++
// layer (KorvaneSDK.hpp): the instance, the pattern and the effect are
// objects, a failure is a korvane::Error with the library's code, its text
// and why, and times are std::chrono durations. Leaving run() by any path,
// exceptions included, unloads the pattern and frees the instance, which
// stops the stream and disconnects the vest.
//
// usage: play_effect_cpp [OPTIONS] PATTERN.json
//        play_effect_cpp --version | --help
//
// Exit status: 0 played to the end, 1 failed, 2 bad command line or
// unreadable file, 130 stopped by Ctrl-C.
//
// Build against an installed SDK (C++17 or later):
//   c++ -std=c++17 $(pkg-config --cflags korvanesdk) play_effect.cpp
//       $(pkg-config --libs korvanesdk) -pthread -o play_effect_cpp   (one line)
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <signal.h>

#include <KorvaneSDK.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using korvane::Seconds;
using namespace std::chrono_literals;

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int)
{
    g_interrupted = 1;
}

const char* linkName(korvane::Link link)
{
    switch (link) {
    case eUsb: return "USB";
    case eWifi: return "WiFi";
    case eBluetooth: return "Bluetooth";
    default: return "any link";
    }
}

constexpr Seconds kStopFade{0.25};

struct Options {
    std::string patternPath;
    std::string logFile = "KorvaneLogs/play_effect.log";
    korvane::Link output = eAutodetect;
    std::optional<uint32_t> serialNumber;
    float volume = 100.0f;
    float heading = 0.0f;
    int repeat = 1;
    Seconds maxDuration{0.0};
    Seconds scanTimeout{30.0};
    Seconds connectTimeout{10.0};
};

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: play_effect_cpp [OPTIONS] PATTERN.json\n"
                 "       play_effect_cpp --version | --help\n"
                 "\n"
                 "Scans for a vest, connects to it, plays PATTERN.json and disconnects.\n"
                 "Ctrl-C stops the effect with a %.2f s fade.\n"
                 "\n"
                 "  --output LINK       auto (USB, WiFi, then Bluetooth; default), usb, wifi or bt\n"
                 "  --serial N          the vest's serial number (decimal or 0x...); default: the first found\n"
                 "  --volume PERCENT    0 to 250 (default 100)\n"
                 "  --heading DEGREES   turn the effect around the body (default 0)\n"
                 "  --repeat N          number of plays, 0 repeats until Ctrl-C (default 1)\n"
                 "  --max SECONDS       stop the effect after this time, 0 for no limit (default 0)\n"
                 "  --scan-timeout S    give up scanning after S seconds (default 30)\n"
                 "  --connect-timeout S give up connecting after S seconds (default 10)\n"
                 "  --log FILE          the SDK's log file (default KorvaneLogs/play_effect.log)\n"
                 "  --version           print the SDK version\n"
                 "\n"
                 "Exit status: 0 played, 1 failed, 2 bad command line or file, 130 interrupted.\n",
                 kStopFade.count());
}

// A whole number or a decimal number within [low, high]; nothing else.
std::optional<double> number(const std::string& text, double low, double high)
{
    std::istringstream in(text);
    double value = 0.0;
    if (!(in >> value) || !in.eof() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> serialNumber(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const bool hex = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0;
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used, hex ? 16 : 10);
        if (used != text.size() || value > 0xFFFFFFFFull)
            return std::nullopt;
        return static_cast<uint32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<korvane::Link> outputLink(std::string_view text)
{
    if (text == "auto")
        return eAutodetect;
    if (text == "usb")
        return eUsb;
    if (text == "wifi")
        return eWifi;
    if (text == "bt" || text == "bluetooth")
        return eBluetooth;
    return std::nullopt;
}

// Fills options from argv. Returns nothing to go on, or the exit status.
std::optional<int> parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage(stdout);
            return kExitOk;
        }
        if (option == "--version") {
            std::printf("play_effect_cpp, Korvane SDK %s\n", korvane::Sdk::version().c_str());
            return kExitOk;
        }
        if (option.empty() || option[0] != '-' || option == "-") {
            if (!options.patternPath.empty()) {
                std::fprintf(stderr, "play_effect_cpp: one pattern file only (see --help)\n");
                return kExitUsage;
            }
            options.patternPath = option;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "play_effect_cpp: %s needs a value (see --help)\n", option.c_str());
            return kExitUsage;
        }
        const std::string value = argv[++i];
        bool ok = true;
        auto set = [&ok](auto parsed, auto& target) {
            if (parsed)
                target = static_cast<std::remove_reference_t<decltype(target)>>(*parsed);
            ok = parsed.has_value();
        };
        if (option == "--output") {
            set(outputLink(value), options.output);
        } else if (option == "--serial") {
            const auto parsed = serialNumber(value);
            options.serialNumber = parsed;
            ok = parsed.has_value();
        } else if (option == "--volume") {
            set(number(value, 0.0, 250.0), options.volume);
        } else if (option == "--heading") {
            set(number(value, -3600.0, 3600.0), options.heading);
        } else if (option == "--repeat") {
            const auto parsed = number(value, 0.0, 1e6);
            ok = parsed && *parsed == static_cast<int>(*parsed);
            if (ok)
                options.repeat = static_cast<int>(*parsed);
        } else if (option == "--max") {
            if (const auto parsed = number(value, 0.0, 1e6))
                options.maxDuration = Seconds(*parsed);
            else
                ok = false;
        } else if (option == "--scan-timeout") {
            if (const auto parsed = number(value, 0.1, 3600.0))
                options.scanTimeout = Seconds(*parsed);
            else
                ok = false;
        } else if (option == "--connect-timeout") {
            if (const auto parsed = number(value, 0.1, 3600.0))
                options.connectTimeout = Seconds(*parsed);
            else
                ok = false;
        } else if (option == "--log") {
            options.logFile = value;
        } else {
            std::fprintf(stderr, "play_effect_cpp: unknown option %s (see --help)\n", option.c_str());
            return kExitUsage;
        }
        if (!ok) {
            std::fprintf(stderr, "play_effect_cpp: bad value '%s' for %s (see --help)\n", value.c_str(),
                         option.c_str());
            return kExitUsage;
        }
    }
    if (options.patternPath.empty()) {
        usage(stderr);
        return kExitUsage;
    }
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// The vest the options ask for among those a scan found, or nothing.
const korvane::Device* choose(const std::vector<korvane::Device>& devices, const Options& options)
{
    const korvane::Device* chosen = nullptr;
    for (const korvane::Device& device : devices) {
        std::printf("  found on %-9s serial %lu (%s), firmware %s\n", linkName(device.link),
                    static_cast<unsigned long>(device.serialNumber),
                    korvane::Sdk::formatSerialNumber(device.serialNumber).c_str(), device.firmwareVersion.c_str());
        if (!chosen && (!options.serialNumber || device.serialNumber == *options.serialNumber))
            chosen = &device;
    }
    return chosen;
}

int run(const Options& options, const std::string& json)
{
    // How the connection ended, told by the connection handler. Declared
    // before the Sdk, so that they outlive it: the handler may run until the
    // Sdk's destructor has dropped it.
    std::atomic<bool> connectionEnded{false};
    std::atomic<int> endError{eNoError};

    korvane::Sdk sdk(options.logFile);
    std::printf("Korvane SDK %s; log file %s\n", korvane::Sdk::version().c_str(), options.logFile.c_str());
    // Runs on the SDK's worker thread: it records the event, the loops below act on it.
    sdk.onConnection([&](korvane::ConnectionState state, korvane::ErrorCode error, uint32_t) {
        if (state == eDisconnected) {
            endError = error;
            connectionEnded = true;
        }
    });

    // Load first: a bad document fails before any scan (the error says where).
    const korvane::Pattern pattern = sdk.loadPattern(json);

    // Scan without blocking, so that Ctrl-C is seen.
    std::printf("Scanning %s...\n", linkName(options.output));
    sdk.startScan(options.output);
    const auto scanDeadline = Clock::now() + options.scanTimeout;
    while (sdk.scanning()) {
        if (g_interrupted) {
            std::printf("Interrupted; waiting for the scan to end.\n");
            return kExitInterrupted;
        }
        if (Clock::now() > scanDeadline) {
            std::fprintf(stderr, "play_effect_cpp: the scan did not end within %g s\n", options.scanTimeout.count());
            return kExitFailed;
        }
        std::this_thread::sleep_for(20ms);
    }
    const std::vector<korvane::Device> devices = sdk.devices();
    const korvane::Device* chosen = choose(devices, options);
    if (!chosen) {
        std::fprintf(stderr, "play_effect_cpp: %s on %s\n",
                     options.serialNumber ? "that vest was not found" : "no vest found", linkName(options.output));
        return kExitFailed;
    }

    std::printf("Connecting to vest %lu on %s...\n", static_cast<unsigned long>(chosen->serialNumber),
                linkName(chosen->link));
    sdk.connect(*chosen);
    const auto connectDeadline = Clock::now() + options.connectTimeout;
    while (!sdk.waitConnected(50ms)) { // throws when the connection failed
        if (g_interrupted) {
            std::printf("Interrupted.\n");
            return kExitInterrupted;
        }
        if (Clock::now() > connectDeadline) {
            std::fprintf(stderr, "play_effect_cpp: no connection within %g s\n", options.connectTimeout.count());
            return kExitFailed;
        }
    }
    std::printf("Connected to vest %s, firmware %s\n", sdk.serialNumberText().c_str(), sdk.firmwareVersion().c_str());

    korvane::EffectProperties properties; // the library's defaults
    properties.volume = options.volume;
    properties.heading = options.heading;
    properties.repeatCount = options.repeat;
    properties.maxDuration = options.maxDuration;
    korvane::Effect effect = pattern.play(properties);
    std::printf("Playing %s: volume %g %%, heading %g degrees, %d play(s)%s; Ctrl-C stops it\n",
                options.patternPath.c_str(), static_cast<double>(options.volume),
                static_cast<double>(options.heading), options.repeat, options.repeat == 0 ? " (endless)" : "");

    std::optional<Clock::time_point> stopDeadline;
    while (effect.playing()) {
        if (connectionEnded) {
            if (endError == eNoError)
                std::fprintf(stderr, "play_effect_cpp: the vest ended the connection\n");
            else
                std::fprintf(stderr, "play_effect_cpp: the connection was lost: %s (%d)\n",
                             korvane::Sdk::errorText(endError).c_str(), endError.load());
            return kExitFailed;
        }
        if (g_interrupted && !stopDeadline) {
            std::printf("Stopping with a %.2f s fade...\n", kStopFade.count());
            effect.stop(kStopFade);
            stopDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(kStopFade + 2s);
        }
        if (stopDeadline && Clock::now() > *stopDeadline) {
            effect.stop(0s); // the fade did not end: cut it
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::printf(stopDeadline ? "Stopped.\n" : "The effect ended.\n");

    // The Sdk's destructor would disconnect too; this waits for the vest to
    // be told (bounded, and deaf to Ctrl-C, which is what led here).
    sdk.disconnect();
    if (sdk.waitDisconnected(5s))
        std::printf("Disconnected.\n");
    return stopDeadline ? kExitInterrupted : kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress lines in order with errors
    Options options;
    if (const auto status = parseOptions(argc, argv, options))
        return *status;
    const auto json = readFile(options.patternPath);
    if (!json) {
        std::fprintf(stderr, "play_effect_cpp: cannot read %s\n", options.patternPath.c_str());
        return kExitUsage;
    }

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        return run(options, *json);
    } catch (const korvane::Error& error) {
        // "FUNCTION: TEXT (CODE): DETAIL", the detail being the library's reason.
        std::fprintf(stderr, "play_effect_cpp: %s\n", error.what());
        return kExitFailed;
    }
}
