#include "tools/korvane/ValidateCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/SdkSession.h"
#include "tools/korvane/TextFile.h"

namespace {

void help()
{
    std::printf("Usage: korvane validate PATTERN.json...\n"
                "\n"
                "Loads each pattern document as the SDK would and prints, for each file,\n"
                "'valid' or 'INVALID' followed by every message the validation logged.\n"
                "\n"
                "  --help   this text\n"
                "\n"
                "Exit status: 0 every file valid, 1 a file is invalid, 2 a file could not be\n"
                "read or no file was given.\n");
}

} // namespace

int ValidateCommand::run(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            help();
            return kExitOk;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "korvane validate: unknown option '%s' (see --help)\n", argument.c_str());
            return kExitUsage;
        }
        files.push_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "korvane validate: no pattern file given (see --help)\n");
        return kExitUsage;
    }

    SdkSession session(false);
    if (session.id() < 0) {
        std::fprintf(stderr, "korvane validate: could not create an SDK instance\n");
        return kExitFailed;
    }
    bool unreadable = false;
    bool invalid = false;
    for (const std::string& file : files) {
        std::string text;
        std::string readError;
        if (!TextFile::read(file, text, readError)) {
            std::printf("%s: cannot be read (%s)\n", file.c_str(), readError.c_str());
            unreadable = true;
            continue;
        }
        session.takeLog();
        const int patternId = kvn_loadPatternFromJSON(session.id(), text.c_str());
        const auto log = session.takeLog();
        if (patternId >= 0) {
            std::printf("%s: valid\n", file.c_str());
            kvn_unloadPattern(session.id(), patternId);
        } else {
            std::printf("%s: INVALID\n", file.c_str());
            invalid = true;
        }
        // The engine's own messages say what is wrong; the SDK's summary
        // line after them adds nothing for an author.
        for (const auto& line : log)
            if (line.tag == "QuenraCore")
                std::printf("  %s\n", line.message.c_str());
    }
    if (unreadable)
        return kExitUsage;
    return invalid ? kExitFailed : kExitOk;
}
