// korvane: scan for vests, play, validate, render and preview haptic patterns, and turn
// sound into haptics (from a file, or live on a vest), from the command line.
// Every subcommand has --help; exit statuses are in ExitStatus.h and in the
// help text.
#include <cstdio>
#include <cstring>

#include "KorvaneSDK.h"
#include "tools/korvane/AshCommand.h"
#include "tools/korvane/AshLiveCommand.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/OscCommand.h"
#include "tools/korvane/PlayCommand.h"
#include "tools/korvane/PreviewCommand.h"
#include "tools/korvane/RenderCommand.h"
#include "tools/korvane/ScanCommand.h"
#include "tools/korvane/ValidateCommand.h"

namespace {

// The SDK version fills in the Options line. out is stdout when help was asked for and stderr
// after a bad command line.
void usage(FILE* out)
{
    std::fprintf(out,
                 "Usage: korvane COMMAND [OPTIONS]\n"
                 "\n"
                 "Commands:\n"
                 "  scan       list the vests found on USB, WiFi and Bluetooth\n"
                 "  play       play a pattern on a vest\n"
                 "  validate   check pattern documents and print every problem\n"
                 "  render     render a pattern to a WAV, CSV or PNG file, without a vest\n"
                 "  preview    render a pattern to a web page that shows it moving over the body\n"
                 "  ash        turn an audio file into its haptic signal, as WAV, CSV or PNG\n"
                 "  ash-live   turn the sound of a capture device into haptics on a vest, live\n"
                 "  osc        drive a vest live from OSC messages (avatars, creative tools)\n"
                 "\n"
                 "Run 'korvane COMMAND --help' for a command's options.\n"
                 "\n"
                 "Exit status: 0 done, 1 failed (invalid pattern, no vest, refused play),\n"
                 "2 bad command line or unreadable file, 130 interrupted.\n"
                 "Options: --help, --version (SDK %s)\n",
                 kvn_getSDKVersion());
}

} // namespace

int main(int argc, char** argv)
{
    // Giving no command at all is a usage error, and the help goes to stderr.
    if (argc < 2) {
        usage(stderr);
        return kExitUsage;
    }
    const char* command = argv[1];
    // These count as top-level only as the first argument; after a command name they go to that
    // command.
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "help") == 0) {
        usage(stdout);
        return kExitOk;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::printf("korvane %s\n", kvn_getSDKVersion());
        return kExitOk;
    }
    // Every command's run has main's signature, so dispatch is a lookup in a table of name and
    // function.
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    static const Entry commands[] = {
        {"scan", &ScanCommand::run},
        {"play", &PlayCommand::run},
        {"validate", &ValidateCommand::run},
        {"render", &RenderCommand::run},
        {"preview", &PreviewCommand::run},
        {"ash", &AshCommand::run},
        {"ash-live", &AshLiveCommand::run},
        {"osc", &OscCommand::run},
    };
    // Looks for an exact name. The command gets argv shifted by one, so its own argv[0] is its
    // name, such as "validate".
    for (const Entry& entry : commands)
        if (std::strcmp(command, entry.name) == 0)
            return entry.run(argc - 1, argv + 1);
    // An unknown command prints its name, then the full help, on stderr.
    std::fprintf(stderr, "korvane: unknown command '%s'\n\n", command);
    usage(stderr);
    return kExitUsage;
}
