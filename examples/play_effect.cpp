// play_effect (C++): find a vest, connect to it, play a pattern file on it and
// stop cleanly. The same program as play_effect.c, written with small RAII
// wrappers around the C interface: each SDK resource (instance, pattern,
// connection, effect) is an object whose destructor releases it, so every
// exit path, exceptions included, stops the effect, disconnects the vest and
// frees the instance in the right order.
//
// usage: play_effect_cpp [OPTIONS] PATTERN.json
//        play_effect_cpp --version | --help
//
// Exit status: 0 played to the end, 1 failed, 2 bad command line or
// unreadable file, 130 stopped by Ctrl-C.
//
// Build against an installed SDK:
//   c++ -std=c++20 $(pkg-config --cflags korvanesdk) play_effect.cpp
//       $(pkg-config --libs korvanesdk) -pthread -o play_effect_cpp   (one line)
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <signal.h>

#include <KorvaneSDK.h>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int)
{
    g_interrupted = 1;
}

} // namespace

// ---------------------------------------------------------------------------
// The wrappers
// ---------------------------------------------------------------------------
namespace korvane {

// A failed SDK call with its kvn_error_t, or a time-out (code eNoError).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, int code = eNoError)
        : std::runtime_error(code == eNoError
                                 ? what
                                 : what + ": " + kvn_getErrorText(code) + " (" + std::to_string(code) + ")"),
          m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code;
};

// Ctrl-C while waiting for the SDK.
struct Interrupted {};

// One vest of a scan, copied out of the instance's list (which lives only
// until the next scan).
struct Device {
    kvn_output_t link;
    uint32_t serialNumber;
    kvn_device_type_t type;
    std::string firmware;
};

inline const char* linkName(kvn_output_t link)
{
    switch (link) {
    case eUsb: return "USB";
    case eWifi: return "WiFi";
    case eBluetooth: return "Bluetooth";
    default: return "any link";
    }
}

// One SDK instance. Not copyable or movable: the connection callback holds
// its address. The destructor frees the instance, which stops the stream,
// disconnects the vest and joins the worker thread, so the callback never
// runs after it.
class Instance {
public:
    struct Event {
        kvn_connection_state_t state;
        kvn_error_t error;
    };

    explicit Instance(const std::string& logFile) : m_id(kvn_createSDKInstance(logFile.c_str()))
    {
        if (m_id < 0)
            throw Error("could not create an SDK instance", m_id);
        kvn_setConnectionCallback(m_id, &Instance::onConnection, this);
    }
    ~Instance() { kvn_freeSDKInstance(m_id); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int id() const { return m_id; }

    // Scans a link and copies the result. Throws Error, or Interrupted on
    // Ctrl-C (the scan itself then ends in the background).
    std::vector<Device> scan(kvn_output_t link, Seconds timeout)
    {
        if (const int started = kvn_scanDevices(m_id, link); started != eNoError)
            throw Error("the scan did not start", started);
        const auto deadline = Clock::now() + timeout;
        while (kvn_scanStatus(m_id) == 1) {
            if (g_interrupted)
                throw Interrupted{};
            if (Clock::now() > deadline)
                throw Error("the scan did not end in time");
            std::this_thread::sleep_for(20ms);
        }
        std::vector<Device> devices;
        for (const kvn_device_info_t* d = kvn_getFirstScannedDevice(m_id); d != nullptr; d = d->next)
            devices.push_back({d->outputType, d->serialNumber, d->deviceType, d->deviceVersion});
        return devices;
    }

    // Number of connection events so far; pass it to waitEvent().
    int eventCount() const
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

    // The last connection event.
    Event lastEvent() const
    {
        std::lock_guard lock(m_lock);
        return m_last;
    }

    // The first connection event after `seen` events, or nothing after the
    // timeout. Ctrl-C throws Interrupted when `interruptible`.
    std::optional<Event> waitEvent(int seen, Seconds timeout, bool interruptible = true) const
    {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(m_lock);
        while (m_events <= seen) {
            if (interruptible && g_interrupted)
                throw Interrupted{};
            if (Clock::now() > deadline)
                return std::nullopt;
            // Short slices: a signal does not wake a condition variable.
            m_changed.wait_for(lock, 50ms);
        }
        return m_last;
    }

private:
    // Runs on the instance's worker thread.
    static void onConnection(kvn_connection_state_t state, kvn_error_t error, uint32_t, void* userData)
    {
        auto* self = static_cast<Instance*>(userData);
        {
            std::lock_guard lock(self->m_lock);
            self->m_last = {state, error};
            ++self->m_events;
        }
        self->m_changed.notify_all();
    }

    int m_id;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    int m_events = 0;
    Event m_last{eDisconnected, eNoError};
};

// A loaded pattern, unloaded by the destructor (effects still playing it go on).
class Pattern {
public:
    Pattern(Instance& sdk, const std::string& json) : m_sdk(sdk), m_id(kvn_loadPatternFromJSON(sdk.id(), json.c_str()))
    {
        if (m_id < 0)
            throw Error("the pattern was refused (the log file says why)", m_id);
    }
    ~Pattern() { kvn_unloadPattern(m_sdk.id(), m_id); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    int id() const { return m_id; }

private:
    Instance& m_sdk;
    int m_id;
};

// A connection to one vest, made by the constructor (which waits for the
// callback) and ended by the destructor (which waits for it again, briefly).
class Connection {
public:
    Connection(Instance& sdk, kvn_output_t link, uint32_t serialNumber, Seconds timeout) : m_sdk(sdk)
    {
        const int seen = sdk.eventCount();
        kvn_connectDevice(sdk.id(), link, serialNumber); // the outcome comes through the callback
        const auto event = sdk.waitEvent(seen, timeout);
        if (!event)
            throw Error("no connection in time");
        if (event->state != eConnected)
            throw Error("the connection failed", event->error);
        m_events = sdk.eventCount();
    }
    ~Connection()
    {
        const int seen = m_sdk.eventCount();
        if (kvn_disconnectDevice(m_sdk.id()) == eNoError)
            m_sdk.waitEvent(seen, 5s, false);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The vest went away since the connection was made.
    bool lost() const { return m_sdk.eventCount() > m_events; }

private:
    Instance& m_sdk;
    int m_events = 0;
};

// A playing effect. The destructor cuts it if it still plays.
class Effect {
public:
    Effect(Instance& sdk, const Pattern& pattern, const kvn_effect_properties_t& properties)
        : m_sdk(sdk), m_id(kvn_playEffect(sdk.id(), pattern.id(), properties))
    {
        if (m_id < 0)
            throw Error("the play was refused", m_id);
    }
    ~Effect()
    {
        if (playing())
            kvn_stopEffect(m_sdk.id(), m_id, 0.0f);
    }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    bool playing() const { return kvn_effectState(m_sdk.id(), m_id) == eEffectPlaying; }
    void stop(Seconds fade) { kvn_stopEffect(m_sdk.id(), m_id, static_cast<float>(fade.count())); }

private:
    Instance& m_sdk;
    int m_id;
};

} // namespace korvane

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------
namespace {

constexpr Seconds kStopFade{0.25};

struct Options {
    std::string patternPath;
    std::string logFile = "KorvaneLogs/play_effect.log";
    kvn_output_t output = eAutodetect;
    std::optional<uint32_t> serialNumber;
    float volume = 100.0f;
    float heading = 0.0f;
    int repeat = 1;
    float maxDuration = 0.0f;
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
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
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

std::optional<kvn_output_t> outputLink(std::string_view text)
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
            std::printf("play_effect_cpp, Korvane SDK %s\n", kvn_getSDKVersion());
            return kExitOk;
        }
        if (!option.starts_with("-") || option == "-") {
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
            set(number(value, 0.0, 1e6), options.maxDuration);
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

int run(const Options& options, const std::string& json)
{
    korvane::Instance sdk(options.logFile);
    std::printf("Korvane SDK %s; log file %s\n", kvn_getSDKVersion(), options.logFile.c_str());

    // Load first: a bad document fails before any scan.
    korvane::Pattern pattern(sdk, json);

    std::printf("Scanning %s...\n", korvane::linkName(options.output));
    const std::vector<korvane::Device> devices = sdk.scan(options.output, options.scanTimeout);
    const korvane::Device* chosen = nullptr;
    for (const korvane::Device& device : devices) {
        std::printf("  found on %-9s serial %lu (%s), firmware %s\n", korvane::linkName(device.link),
                    static_cast<unsigned long>(device.serialNumber), kvn_serialNumberToString(device.serialNumber),
                    device.firmware.c_str());
        if (!chosen && (!options.serialNumber || device.serialNumber == *options.serialNumber))
            chosen = &device;
    }
    if (!chosen) {
        std::fprintf(stderr, "play_effect_cpp: %s on %s\n",
                     options.serialNumber ? "that vest was not found" : "no vest found",
                     korvane::linkName(options.output));
        return kExitFailed;
    }

    std::printf("Connecting to vest %lu on %s...\n", static_cast<unsigned long>(chosen->serialNumber),
                korvane::linkName(chosen->link));
    korvane::Connection connection(sdk, chosen->link, chosen->serialNumber, options.connectTimeout);
    std::printf("Connected to vest %s, firmware %s\n", kvn_getKorvaneSerialNumberAsString(sdk.id()),
                kvn_getKorvaneVersion(sdk.id()));

    kvn_effect_properties_t properties;
    kvn_defaultEffectProperties(&properties);
    properties.volume = options.volume;
    properties.heading = options.heading;
    properties.repeatCount = options.repeat;
    properties.maxDuration = options.maxDuration;
    korvane::Effect effect(sdk, pattern, properties);
    std::printf("Playing %s: volume %g %%, heading %g degrees, %d play(s)%s; Ctrl-C stops it\n",
                options.patternPath.c_str(), static_cast<double>(options.volume),
                static_cast<double>(options.heading), options.repeat, options.repeat == 0 ? " (endless)" : "");

    std::optional<Clock::time_point> stopDeadline;
    while (effect.playing()) {
        if (connection.lost()) {
            if (const kvn_error_t error = sdk.lastEvent().error; error == eNoError)
                std::fprintf(stderr, "play_effect_cpp: the vest ended the connection\n");
            else
                std::fprintf(stderr, "play_effect_cpp: the connection was lost: %s (%d)\n",
                             kvn_getErrorText(error), error);
            return kExitFailed;
        }
        if (g_interrupted && !stopDeadline) {
            std::printf("Stopping with a %.2f s fade...\n", kStopFade.count());
            effect.stop(kStopFade);
            stopDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(kStopFade + 2s);
        }
        if (stopDeadline && Clock::now() > *stopDeadline)
            break; // the fade did not end: the Effect destructor cuts it
        std::this_thread::sleep_for(20ms);
    }
    std::printf(stopDeadline ? "Stopped.\n" : "The effect ended.\n");
    // Leaving the scope releases the effect, the connection, the pattern and
    // the instance, in that order.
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
    } catch (const korvane::Interrupted&) {
        std::printf("Interrupted.\n");
        return kExitInterrupted;
    } catch (const korvane::Error& error) {
        std::fprintf(stderr, "play_effect_cpp: %s\n", error.what());
        return kExitFailed;
    }
}
