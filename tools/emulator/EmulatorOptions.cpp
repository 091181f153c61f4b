/*
 * Turns the emulator's command line into option fields, walking argv once. Options that take a
 * value consume the next argument through the value, integer and fault helpers, which check the
 * range with NumberText::parse. The first mistake stops parsing and leaves a message in error. For
 * a scalar option given twice the last value wins, while --serial, --discovery-port and the fault
 * options add to a list. After the loop it fills in what depends on the whole line: a default
 * serial number, the discovery ports, and the address of a named interface. usage() is the
 * matching help text.
 */
#include "tools/emulator/EmulatorOptions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <limits>
#include <optional>

#include "core/NumberText.h"

namespace korvane::emulator {

namespace {

// "0x08" or "all" (-1).
std::optional<int> parseCommand(const std::string& text)
{
    // -1 lies outside 0..255, so "all" cannot be taken for a real identifier.
    if (text == "all")
        return -1;
    // Text that does not parse, or that falls outside 0..255, gives nullopt and becomes an "not a
    // request identifier" error.
    auto value = NumberText::parse(text, 0, 255);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// The IPv4 address of a network interface.
std::optional<std::string> interfaceAddress(const std::string& name)
{
    ifaddrs* interfaces = nullptr;
    // On failure no address is found, and parse then tells a missing interface from one without
    // IPv4.
    if (::getifaddrs(&interfaces) < 0)
        return std::nullopt;
    std::optional<std::string> found;
    // Stops at the interface's first IPv4 entry and skips entries that have no address or a
    // different family.
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && name == entry->ifa_name) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            found = text;
        }
    }
    ::freeifaddrs(interfaces);
    return found;
}

} // namespace

std::string EmulatorOptions::usage()
{
    return R"(Usage: korvane-vest-emulator [OPTIONS]

Emulates one or more Korvane vests on the local network (WiFi link, UDP), so
that applications using the SDK can be developed and tested without a vest.
Each vest answers discovery, binding, serial number, version, device type,
streaming status and stream start/stop exactly as a vest does, and plays the
legacy firmware's slot commands. It runs until interrupted (Ctrl-C) and then
prints what it received.

Vests:
  --serial N              add a vest with this serial number (decimal or 0x hex);
                          repeat for several vests (default: one vest, 16909060)
  --firmware TEXT         the vest's firmware version text (default "KVN-EMU 1.0.0")
  --type VALUE            device type value (default 0x0122FFFF)
  --actuators N           actuator count in the streaming status (default 20)
  --status CODE           error code of the streaming status, -128..127 (default 0)
  --discovery-flags N     flag byte of the discovery answer (default 0x02; the SDK
                          ignores answers with any bit but bit 1 set)

Streaming (once a host starts a stream, the vest asks for data on its own clock):
  --request-us LIST       durations it asks for, in microseconds, cycled
                          (default 10000; e.g. 10000,20000,5000)
  --interval-us N         time between requests (default: each request's own duration)
  --record FILE           write every sample row the vest plays to FILE (CSV text)
  --stop-asking-after MS  stop asking for data MS ms into a stream (the host times out)
  --stop-after MS         send the vest's stop request MS ms into a stream

Legacy firmware (play commands 0x01 to 0x07: 10 slots that play effects on
the vest's clock, shown and recorded like stream data; a slot status report
0xA0 goes to the last host that sent such a command when a slot ends):
  --fill-slots N          hold N of the 10 slots from the start, silent and
                          without end, as another host's effects would (a stop
                          frees them)
  --no-free-slot          answer every play command "no free slot" (255)

Network:
  --interface NAME        answer discovery only on this interface, from its IPv4 address
  --address A.B.C.D       local address the vests answer from (default: any)
  --port P                port the first vest answers from; the next vests use
                          P+1, P+2, ... (default 0: chosen by the system)
  --discovery-port P      listen for discovery on this port; repeat for several
                          (default 33624; the SDK tries 33624, 42192, 17956, 2601, 555)

Misbehaving on purpose (CMD is a request identifier such as 0x08, or "all"):
  --no-answer CMD         never answer CMD
  --late CMD:MS           answer CMD after MS milliseconds
  --bad-crc CMD           answer CMD with a wrong CRC
  --bad-length CMD        answer CMD one byte short
  --error-report CMD:CODE answer CMD with an 0xFF error report carrying CODE (-128..127)
  --split CMD             answer CMD in two datagrams
  --drop FRACTION         drop this fraction (0 to 1) of everything received
  --seed N                seed of the random drops (default 1)

Output:
  --verbose               print every datagram received
  --quiet                 print nothing but errors
  --view                  show the actuators live on a front and a back torso
                          map (one pair per vest): each actuator's number after
                          two glyphs of " .:-=+*#%@" for its peak level, on the
                          scale of korvane render's pictures (blank: -40 dB or
                          less, @: full scale), under the time of day and the
                          scene playing, with the vest's state, the last
                          answer's format and the counts of answers, late and
                          bad ones. On a terminal it redraws in place 20 times a
                          second with the latest log lines under the maps (compact
                          maps when room is short; it says what size it needs
                          when even those do not fit). Otherwise it prints
                          the log lines as they come and a plain frame at the
                          start, then one whenever something was felt or a
                          vest's state changed, with each actuator's peak
                          since the previous frame: when the scene ends (under
                          its name), when the view ends, and every 10 s while
                          it goes on; nothing while nothing is felt.
                          "scene NAME" lines on standard input (a pipe or a
                          FIFO) name what plays. --quiet turns it off.
  --version               print this program's version
  --help                  show this text
)";
}

// Fields not named on the command line keep their initialised defaults.
bool EmulatorOptions::parse(int argc, char** argv, std::string& error)
{
    std::string interfaceName;
    bool addressGiven = false;
    std::vector<uint16_t> discoveryPorts;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Advancing i here stops the value from being read as an option; "--firmware" given last
        // yields "--firmware needs a value".
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = option + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // For example, "--actuators 300" yields "--actuators: not a number in 0..255: 300".
        auto integer = [&](long long min, long long max, long long& out) {
            std::string text;
            if (!value(text))
                return false;
            auto parsed = NumberText::parse(text, min, max);
            if (!parsed) {
                error = option + ": not a number in " + std::to_string(min) + ".." + std::to_string(max) + ": " + text;
                return false;
            }
            out = *parsed;
            return true;
        };
        // CMD or CMD:ARG
        auto fault = [&](FaultType type, bool withArgument, long long min, long long max) {
            std::string text;
            if (!value(text))
                return false;
            const auto colon = text.find(':');
            // With --late 0x08, which has no colon, this gives "expected CMD:VALUE, got 0x08";
            // with --split 0x08:5, which has one, it gives "expected CMD".
            if (withArgument != (colon != std::string::npos)) {
                error = option + ": expected " + (withArgument ? "CMD:VALUE" : "CMD") + ", got " + text;
                return false;
            }
            // When there is no colon, colon is npos and substr takes the whole text.
            auto command = parseCommand(text.substr(0, colon));
            if (!command) {
                error = option + ": not a request identifier: " + text.substr(0, colon);
                return false;
            }
            Fault f{type, *command, -1, {}, -7};
            // "0x08:250" under --late gives a 250 ms delay; under --error-report the value is
            // instead the int8 error code.
            if (withArgument) {
                auto argument = NumberText::parse(text.substr(colon + 1), min, max);
                if (!argument) {
                    error = option + ": bad value: " + text.substr(colon + 1);
                    return false;
                }
                if (type == FaultType::Late)
                    f.delay = std::chrono::milliseconds(*argument);
                else
                    f.errorCode = static_cast<int8_t>(*argument);
            }
            // Faults accumulate, so one command can carry several and "all" can sit beside
            // specific ones.
            faults.push_back(f);
            return true;
        };

        long long number = 0;
        std::string text;
        bool ok = true;
        // The help and version flags only set fields; they do not stop the parse of the remaining
        // arguments.
        if (option == "--help" || option == "-h") {
            help = true;
        } else if (option == "--serial") {
            ok = integer(0, std::numeric_limits<uint32_t>::max(), number);
            // Each --serial adds one vest: "--serial 1 --serial 2" emulates two.
            serialNumbers.push_back(static_cast<uint32_t>(number));
        } else if (option == "--version") {
            showVersion = true;
        } else if (option == "--firmware") {
            ok = value(vest.version);
        } else if (option == "--type") {
            ok = integer(0, std::numeric_limits<uint32_t>::max(), number);
            vest.deviceType = static_cast<uint32_t>(number);
        } else if (option == "--actuators") {
            ok = integer(0, 255, number);
            vest.actuatorCount = static_cast<uint8_t>(number);
        } else if (option == "--status") {
            ok = integer(-128, 127, number);
            vest.statusCode = static_cast<int8_t>(number);
        } else if (option == "--discovery-flags") {
            ok = integer(0, 255, number);
            vest.discoveryFlags = static_cast<uint8_t>(number);
        } else if (option == "--request-us") {
            ok = value(text);
            // Clearing first makes the list replace the default, and a second --request-us replace
            // the first.
            vest.stream.durations.clear();
            // "10000,20000" yields the item "10000", then start 6, no comma, "20000" and break. A
            // trailing comma leaves an empty last item, which fails to parse and is rejected.
            for (std::size_t start = 0; ok && start <= text.size();) {
                const auto comma = text.find(',', start);
                const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                auto duration = NumberText::parse(item, 1, 10'000'000);
                if (!duration) {
                    error = "--request-us: not a duration in 1..10000000: " + item;
                    ok = false;
                    break;
                }
                vest.stream.durations.push_back(static_cast<uint32_t>(*duration));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (option == "--interval-us") {
            ok = integer(0, 10'000'000, number);
            vest.stream.interval = std::chrono::microseconds(number);
        } else if (option == "--record") {
            ok = value(recordPath);
        } else if (option == "--stop-asking-after") {
            // 1 to 86,400,000 ms is up to 24 hours; 0 is refused here because 0 in the field means
            // never.
            ok = integer(1, 86'400'000, number);
            stopAskingAfter = std::chrono::milliseconds(number);
        } else if (option == "--stop-after") {
            ok = integer(1, 86'400'000, number);
            stopAfter = std::chrono::milliseconds(number);
        } else if (option == "--interface") {
            ok = value(interfaceName);
        } else if (option == "--address") {
            ok = value(network.address);
            addressGiven = true;
        } else if (option == "--port") {
            ok = integer(0, 65535, number);
            network.dataPort = static_cast<uint16_t>(number);
        } else if (option == "--discovery-port") {
            // Collected separately so that given ports replace the default list instead of adding
            // to it; port 0 is refused.
            ok = integer(1, 65535, number);
            discoveryPorts.push_back(static_cast<uint16_t>(number));
        } else if (option == "--no-answer") {
            ok = fault(FaultType::NoAnswer, false, 0, 0);
        } else if (option == "--late") {
            ok = fault(FaultType::Late, true, 0, 60000);
        } else if (option == "--bad-crc") {
            ok = fault(FaultType::WrongCrc, false, 0, 0);
        } else if (option == "--bad-length") {
            ok = fault(FaultType::WrongLength, false, 0, 0);
        } else if (option == "--error-report") {
            ok = fault(FaultType::ErrorReport, true, -128, 127);
        } else if (option == "--split") {
            ok = fault(FaultType::Split, false, 0, 0);
        } else if (option == "--no-free-slot") {
            // Takes no value; it records a fault on request 0x01 with every other Fault field left
            // at its default.
            faults.push_back({.type = FaultType::NoFreeSlot, .command = 0x01});
        } else if (option == "--fill-slots") {
            // 0..10, the number of legacy slots the help text describes.
            ok = integer(0, 10, number);
            filledSlots = static_cast<int>(number);
        } else if (option == "--drop") {
            ok = value(text);
            char* end = nullptr;
            dropFraction = ok ? std::strtod(text.c_str(), &end) : 0.0;
            // The text is rejected when it has no number (end did not move), has trailing text
            // such as "0.5x", or lies outside [0, 1]; the negated form also rejects NaN, since
            // every comparison with NaN is false.
            if (ok && (end == text.c_str() || *end != '\0' || !(dropFraction >= 0.0 && dropFraction <= 1.0))) {
                error = "--drop: expected a fraction between 0 and 1, got " + text;
                ok = false;
            }
        } else if (option == "--seed") {
            ok = integer(0, std::numeric_limits<uint32_t>::max(), number);
            seed = static_cast<uint32_t>(number);
        } else if (option == "--verbose") {
            verbose = true;
        } else if (option == "--quiet") {
            quiet = true;
        } else if (option == "--view") {
            view = true;
        } else {
            error = "unknown option: " + option;
            ok = false;
        }
        // The first error ends parsing, and the arguments after it are never looked at.
        if (!ok)
            return false;
    }

    // With no --serial, a single vest gets VestConfig's default serial number.
    if (serialNumbers.empty())
        serialNumbers.push_back(VestConfig{}.serialNumber);
    if (!discoveryPorts.empty())
        network.discoveryPorts = discoveryPorts;
    if (!interfaceName.empty()) {
        network.interfaceName = interfaceName;
        // An explicit --address wins, and the interface then only limits where discovery is
        // answered.
        if (!addressGiven) {
            auto address = interfaceAddress(interfaceName);
            if (!address) {
                // if_nametoindex returning 0 means the name matches no interface; otherwise the
                // interface exists but has no IPv4 address.
                error = ::if_nametoindex(interfaceName.c_str()) == 0
                            ? "no such interface: " + interfaceName + " (ip -brief address lists them)"
                            : "interface " + interfaceName + " has no IPv4 address";
                return false;
            }
            network.address = *address;
        }
    }
    return true;
}

} // namespace korvane::emulator
