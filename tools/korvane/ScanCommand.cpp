/*
 * Implements the scan subcommand: parses the link and verbosity options, opens an SdkSession,
 * starts a device scan and polls it to completion under a 60 s limit, then prints one table row
 * per device in the SDK's scanned list. Usage errors return kExitUsage before any SDK call; later
 * failures return kExitFailed, and an empty result also prints the warnings and errors the session
 * kept.
 */
#include "tools/korvane/ScanCommand.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/SdkSession.h"

namespace {

// Upper bound on how long the poll loop waits for kvn_scanStatus to leave 1.
constexpr auto kScanLimit = std::chrono::seconds(60);

void help()
{
    std::printf("Usage: korvane scan [--link auto|usb|wifi|bt] [--verbose]\n"
                "\n"
                "Looks for vests and prints a table: the link, the serial number (the value\n"
                "to give 'korvane play --serial'), the model, the SDK's text for the serial\n"
                "number (what kvn_serialNumberToString returns) and the firmware version.\n"
                "\n"
                "  --link LINK     where to look: auto (USB, then WiFi, then Bluetooth; the\n"
                "                  default), usb, wifi or bt (--output is the same)\n"
                "  --verbose       show the SDK's log on stderr\n"
                "  --help          this text\n"
                "\n"
                "Exit status: 0 vests found, 1 none found or the scan failed, 2 bad command line.\n");
}

} // namespace

int ScanCommand::run(int argc, char** argv)
{
    kvn_output_t output = eAutodetect;
    bool verbose = false;
    // argv[0] is the subcommand name, so options start at 1; --help returns at once even after
    // other options.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        if (option == "--verbose") {
            verbose = true;
        } else if ((option == "--link" || option == "--output") && i + 1 < argc) {
            const auto parsed = SdkSession::outputFromText(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "korvane scan: %s: expected auto, usb, wifi or bt, got '%s'\n", option.c_str(),
                             argv[i]);
                return kExitUsage;
            }
            output = *parsed;
        } else {
            std::fprintf(stderr, "korvane scan: unexpected argument '%s' (see --help)\n", option.c_str());
            return kExitUsage;
        }
    }

    SdkSession session(verbose);
    if (session.id() < 0) {
        std::fprintf(stderr, "korvane scan: could not create an SDK instance\n");
        return kExitFailed;
    }
    const int started = kvn_scanDevices(session.id(), output);
    if (started != eNoError) {
        std::fprintf(stderr, "korvane scan: the scan did not start: %s\n", session.explain(started).c_str());
        return kExitFailed;
    }
    const auto deadline = std::chrono::steady_clock::now() + kScanLimit;
    // Status 1 means still scanning; any other value ends the wait and the list is read either
    // way. Polling every 20 ms keeps the deadline check close.
    while (kvn_scanStatus(session.id()) == 1) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "korvane scan: the scan did not end within %lld s\n",
                         static_cast<long long>(kScanLimit.count()));
            return kExitFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const kvn_device_info_t* first = kvn_getFirstScannedDevice(session.id());
    // An empty list reports the link that was requested, the instance's refusal reason when there
    // is one, and then the kept log lines.
    if (!first) {
        // The links' reason when they gave one, e.g. no network interface.
        const std::string reason = session.refusalReason();
        if (reason.empty())
            std::printf("No vest found (%s).\n", SdkSession::outputName(output));
        else
            std::printf("No vest found (%s): %s\n", SdkSession::outputName(output), reason.c_str());
        session.printLog();
        return kExitFailed;
    }
    // The serial number as --serial takes it, then the SDK's text for it (at
    // most nine characters) as a labelled extra.
    std::printf("%-5s %-11s %-11s %-10s %s\n", "LINK", "SERIAL", "MODEL", "SDK TEXT", "FIRMWARE");
    int count = 0;
    // count rises in the loop's step expression, so it ends equal to the number of nodes walked
    // along next.
    for (const kvn_device_info_t* d = first; d; d = d->next, ++count) {
        // kvn_serialNumberToString returns a buffer reused by the next call: copy it.
        const std::string printed = kvn_serialNumberToString(d->serialNumber);
        std::printf("%-5s %-11u %-11s %-10s %s\n", SdkSession::outputName(d->outputType), d->serialNumber,
                    SdkSession::deviceTypeText(d->deviceType).c_str(), printed.c_str(),
                    d->deviceVersion ? d->deviceVersion : "");
    }
    // The s is dropped only for exactly one vest.
    std::printf("%d vest%s found.\n", count, count == 1 ? "" : "s");
    return kExitOk;
}
