/*
 * Runs `korvane validate`: it reads the command line into a list of files, opens one SDK session,
 * and for each file lets kvn_loadPatternFromJSON decide whether the file is valid. It then runs
 * PatternChecker over the same text to find where the problems are. The SDK's verdict rules both
 * the file's status line and, through printProblems, whether the checker's findings print as
 * errors or only as warnings. The session log is drained before and after each load, so only that
 * file's engine messages are shown. Two flags kept over all files give the exit status, and an
 * unreadable file outranks an invalid one.
 */
#include "tools/korvane/ValidateCommand.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quenra-core/src/korvane_capsule_positions.h"
#include "tools/korvane/ExitStatus.h"
#include "handlers/PatternChecker.h"
#include "tools/korvane/SdkSession.h"
#include "tools/korvane/TextFile.h"

namespace {

void help()
{
    std::printf("Usage: korvane validate PATTERN.json...\n"
                "\n"
                "Checks each pattern document and prints, for each file, 'valid' or 'INVALID':\n"
                "whether kvn_loadPatternFromJSON() accepts it. Below that come the SDK's own\n"
                "messages, prefixed with 'SDK:', then every problem found, each with its place\n"
                "in the document (e.g. tracks[1].samples[0].speed):\n"
                "  error:    why the SDK refuses the document\n"
                "  warning:  accepted, but probably a mistake (a weights array that does not\n"
                "            have one value per actuator, a key frame with both weights and\n"
                "            vicinities, an unknown key)\n"
                "A document that is not JSON is shown at the line and column of the error.\n"
                "\n"
                "  --help   this text\n"
                "\n"
                "Exit status: 0 every file valid (warnings allowed), 1 a file is invalid,\n"
                "2 a file could not be read, or a bad command line (no file, unknown option).\n");
}

// A syntax error is printed alone: its position, then the excerpt under its line number, then the
// caret line under a blank field of the same width so the caret lines up with the excerpt.
// Otherwise the problems are printed in two passes, errors first and then warnings. When the SDK
// accepted the document, every problem is shown as a warning, so the first pass prints nothing.
void printProblems(const PatternChecker::Report& report, bool accepted)
{
    if (report.syntaxError) {
        const JsonSyntaxError& error = *report.syntaxError;
        const std::string number = std::to_string(error.line);
        std::printf("  error: line %zu, column %zu: %s\n", error.line, error.column, error.reason.c_str());
        std::printf("  %5s | %s\n", number.c_str(), error.excerpt.c_str());
        std::printf("  %5s | %s\n", "", error.caret.c_str());
        return;
    }
    // Errors first; on a document the SDK accepts there should be none, and
    // any the tool finds are only warnings there: the SDK has the last word.
    for (const auto severity : {PatternChecker::Severity::Error, PatternChecker::Severity::Warning}) {
        for (const auto& problem : report.problems) {
            const auto shown = accepted ? PatternChecker::Severity::Warning : problem.severity;
            if (shown != severity)
                continue;
            const char* label = shown == PatternChecker::Severity::Error ? "error" : "warning";
            if (problem.path.empty())
                std::printf("  %s: %s\n", label, problem.message.c_str());
            else
                std::printf("  %s: %s: %s\n", label, problem.path.c_str(), problem.message.c_str());
        }
    }
    // The file was refused, but the checker found no error of its own, so this line gives the
    // INVALID status some reason. The count is taken from the report's own severities; here they
    // match what was shown, because nothing is downgraded on a refused file.
    if (!accepted && report.count(PatternChecker::Severity::Error) == 0)
        std::printf("  error: refused by the SDK, for a reason this tool does not know\n");
}

} // namespace

// Options may come anywhere among the files. --help wins at once, even after file names. Only
// arguments longer than one character that start with '-' are options, so a lone "-" is taken as a
// file name.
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
    // A negative id means there is no SDK instance, so nothing can be validated; this is reported
    // as a failure (1), not a usage error.
    if (session.id() < 0) {
        std::fprintf(stderr, "korvane validate: could not create an SDK instance\n");
        return kExitFailed;
    }
    // The SDK drives the built-in vest only.
    const PatternChecker checker(qnc::capsule::kActuatorCount);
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
        // Discards whatever the log already holds, so the log taken right after the load holds
        // only this file's messages.
        session.takeLog();
        const int patternId = kvn_loadPatternFromJSON(session.id(), text.c_str());
        const auto log = session.takeLog();
        const bool accepted = patternId >= 0;
        // An accepted pattern is unloaded at once, so the single session starts each file with
        // nothing loaded from the one before.
        if (accepted)
            kvn_unloadPattern(session.id(), patternId);
        else
            invalid = true;
        // The checker runs on every readable file, accepted or not; it only supplies the places of
        // the problems, not the verdict.
        const auto report = checker.check(text.c_str());

        // Only an accepted file counts its problems, as warnings, in its status line. A refused
        // file shows INVALID with no count.
        const std::size_t warnings = accepted ? report.problems.size() : 0;
        if (!accepted)
            std::printf("%s: INVALID\n", file.c_str());
        else if (warnings == 0)
            std::printf("%s: valid\n", file.c_str());
        else
            std::printf("%s: valid, %zu warning%s\n", file.c_str(), warnings, warnings == 1 ? "" : "s");

        // The engine's own messages; the SDK's summary line after them adds
        // nothing for an author, and the engine's syntax error message
        // repeats the whole document, which the excerpt below replaces.
        for (const auto& line : log) {
            // Only lines tagged QuenraCore are shown; lines with other tags are skipped.
            if (line.tag != "QuenraCore")
                continue;
            std::string_view message = line.message;
            constexpr std::string_view kNotJson = "Invalid json format";
            // Any message that starts with the not-JSON text is cut down to just that text.
            if (message.substr(0, kNotJson.size()) == kNotJson)
                message = kNotJson;
            // %.*s with the view's size is used because a string_view need not end in a null
            // character.
            std::printf("  SDK: %.*s\n", static_cast<int>(message.size()), message.data());
        }
        printProblems(report, accepted);
    }
    // The loop has gone on past any unreadable file; such a file gives 2 even when another file is
    // invalid.
    if (unreadable)
        return kExitUsage;
    return invalid ? kExitFailed : kExitOk;
}
