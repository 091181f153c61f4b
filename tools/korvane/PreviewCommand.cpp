/*
 * Runs `korvane preview`: renders a pattern offline with the SDK's engine and writes a
 * self-contained HTML page of the result, or of the pattern's problems. run() parses the command
 * line into Settings. writePage() reads the pattern, build() checks and renders it into a
 * PreviewPage, and writeWhole() puts the page on disk. With --watch, watch() polls the pattern
 * file and calls writePage() again after each settled change, and each write also puts a script
 * with a fresh stamp beside the page. An InterruptFlag's flag reaches the renderer, so Ctrl-C ends
 * a render early.
 */
#include "tools/korvane/PreviewCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quenra-core/src/korvane_capsule_positions.h"
#include "tools/korvane/EffectOptions.h"
#include "tools/korvane/EngineMessages.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/InterruptFlag.h"
#include "tools/korvane/LevelFrames.h"
#include "tools/korvane/OfflineRenderer.h"
#include "handlers/PatternChecker.h"
#include "tools/korvane/PreviewPage.h"
#include "tools/korvane/RenderRange.h"
#include "tools/korvane/TextFile.h"

namespace {

using Range = RenderRange;

// How often --watch looks at the pattern file, and how long its size and
// time must stay the same before it is read (an editor may still be writing).
constexpr auto kWatchPoll = std::chrono::milliseconds(200);

void help()
{
    std::printf("Usage: korvane preview PATTERN.json -o PAGE.html [options] [effect options]\n"
                "\n"
                "Plays the pattern once, without a vest, through the same rendering engine and\n"
                "the same effect properties as the SDK (the samples of 'korvane render'), and\n"
                "writes one web page with everything inside (no network access) that shows\n"
                "the effect moving over the body: the vest from the front and the back with\n"
                "each actuator lit by its level at the current time, each actuator's level\n"
                "over time with a cursor, play and pause, a scrubber and the speed (0.25x to\n"
                "2x). Open it in a browser; PAGE.html#t=0.50 opens it at 0.5 s, so a link can\n"
                "point at a moment. The page also lists the pattern's problems; for an invalid\n"
                "pattern it shows only them.\n"
                "\n"
                "  -o, --output PAGE   the page to write (required)\n"
                "  --rate HZ           sample rate of the render, %ld to %ld (default %ld)\n"
                "  --length SECONDS    render exactly this long, up to %.0f. Without it the\n"
                "                      render ends with the effect, or after %.0f s\n"
                "  --watch             keep running and write the page again whenever the\n"
                "                      pattern file changes; an open page reloads itself (it\n"
                "                      checks a small script written beside it every second:\n"
                "                      the page's name followed by .watch.js). Ctrl-C stops\n"
                "  --help              this text\n"
                "\n"
                "Effect options:\n"
                "%s"
                "\n"
                "Endless repetition (--repeat 0) needs --length or --max.\n"
                "\n"
                "Exit status: 0 written, 1 invalid pattern (a page showing its problems is\n"
                "written), 2 bad command line or a file that cannot be read or written, 130\n"
                "interrupted. With --watch: 0 when stopped with Ctrl-C.\n",
                Range::kMinRate, Range::kMaxRate, Range::kDefaultRate, Range::kMaxLength, Range::kDefaultLimit,
                EffectOptions::help());
}

// Prints the message under the command's name and hands back status, so callers can write return
// fail(...).
int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane preview: %s\n", message.c_str());
    return status;
}

std::string baseName(const std::string& path)
{
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0: "a.json" stays whole,
    // while "dir/a.json" gives "a.json".
    return path.substr(path.find_last_of('/') + 1);
}

struct Settings {
    std::string patternPath;
    std::string pagePath;
    RenderRange range;
    EffectOptions effects;
    bool watch = false;
};

// What a page is built from, and how it went.
struct Outcome {
    // kExitOk; kExitFailed for a pattern the engine refused; or kExitInterrupted when no page
    // should be written.
    int status = kExitOk;
    PreviewPage page;
};

void addCheckerProblems(const PatternChecker::Report& report, bool accepted, PreviewPage& page)
{
    // A syntax error is the only problem added: the function returns before the report's other
    // problems.
    if (report.syntaxError) {
        const JsonSyntaxError& e = *report.syntaxError;
        page.problems.push_back({true, "line " + std::to_string(e.line) + ", column " + std::to_string(e.column),
                                 e.reason + " (near \"" + e.excerpt + "\")"});
        return;
    }
    // On a document the engine accepts, what the checker finds are warnings:
    // the engine has the last word.
    for (const auto& problem : report.problems)
        page.problems.push_back(
            {!accepted && problem.severity == PatternChecker::Severity::Error, problem.path, problem.message});
}

Outcome build(const Settings& settings, const std::string& document, const std::atomic<bool>* stop)
{
    Outcome outcome;
    PreviewPage& page = outcome.page;
    page.name = baseName(settings.patternPath);
    page.options = settings.effects.given();

    // The checker runs on every document, whether or not the engine accepts it, so the page can
    // list its findings either way.
    const PatternChecker checker(qnc::capsule::kActuatorCount);
    const auto report = checker.check(document.c_str());
    OfflineRenderer renderer(static_cast<double>(settings.range.rate));
    // Empties the message queue, so that the messages left after the load come from this document
    // alone.
    EngineMessages::take();
    if (!renderer.load(document)) {
        addCheckerProblems(report, false, page);
        const auto engine = EngineMessages::take();
        // The engine's messages are shown only when the checker found nothing. If the engine said
        // nothing either, a generic line is added, so a refused pattern always has at least one
        // problem listed.
        if (page.problems.empty()) {
            for (const std::string& message : engine)
                page.problems.push_back({true, "", message});
            if (engine.empty())
                page.problems.push_back({true, "", "refused by the rendering engine"});
        }
        // page.render stays unset, which writePage takes as an invalid pattern.
        outcome.status = kExitFailed;
        return outcome;
    }
    addCheckerProblems(report, true, page);
    for (const std::string& idle : settings.effects.idleOptions(document))
        page.problems.push_back({false, "", idle});

    // Sized for the longest render the range allows.
    LevelFrames frames(renderer.channelCount(), static_cast<double>(settings.range.rate), settings.range.longest());
    OfflineRenderer::Request request;
    request.properties = settings.effects.properties();
    request.length = settings.range.length;
    // Without --length, the render stops when the effect ends or at this limit, whichever comes
    // first.
    request.limit = Range::kDefaultLimit;
    const OfflineRenderer::Outcome rendered = renderer.render(request, frames, stop);
    // No page is built from part of a render.
    if (rendered.interrupted) {
        outcome.status = kExitInterrupted;
        return outcome;
    }
    if (rendered.playRefused) {
        // The checker's warnings are dropped; the refusal and the engine's reasons replace them.
        page.problems.clear();
        for (const std::string& message : EngineMessages::take())
            page.problems.push_back({true, "", message});
        page.problems.push_back({true, "", "the engine refused to play the pattern with these options"});
        outcome.status = kExitFailed;
        return outcome;
    }
    // Added as a warning (false), so the page still renders what was played.
    if (rendered.limited)
        page.problems.push_back({false, "",
                                 "the effect was still playing after " + std::to_string(int(Range::kDefaultLimit)) +
                                     " s; the page shows the first " + std::to_string(int(Range::kDefaultLimit)) +
                                     " s (use --length for more)"});

    page.settings = settings.range.describe(rendered.frames);
    // Setting render is what marks the page as showing a valid pattern.
    page.render = PreviewPage::Render{frames.channelCount(), settings.range.seconds(rendered.frames),
                                      frames.frameSeconds(), frames.quantised()};
    return outcome;
}

// Writes text to path through a temporary file renamed over it, so that a
// browser reloading the page never reads half of it.
bool writeWhole(const std::string& path, const std::string& text, std::string& error)
{
    // The temporary file sits beside the page on the same filesystem, so the rename below replaces
    // the page in one step.
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved before fclose, which may change errno. fwrite's reason is used when the write fell
    // short, and fclose's reason otherwise.
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write '" + path + "': " + std::strerror(written ? errno : savedErrno);
        std::remove(temporary.c_str());
        return false;
    }
    // rename replaces an existing page in one step, so a reader sees either the old page or the
    // new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string watchScriptPath(const std::string& pagePath)
{
    // For example, "out/page.html" gives "out/page.html.watch.js".
    return pagePath + ".watch.js";
}

// One build and write of the page. Returns the build's status, or
// kExitUsage when a file could not be read or written.
int writePage(const Settings& settings, const std::string& stamp, const std::atomic<bool>* stop)
{
    std::string document;
    std::string error;
    // The pattern is read again on every call, so a watched file's latest contents are used.
    if (!TextFile::read(settings.patternPath, document, error))
        return fail(kExitUsage, "cannot read '" + settings.patternPath + "': " + error);
    Outcome outcome = build(settings, document, stop);
    if (outcome.status == kExitInterrupted)
        return fail(kExitInterrupted, "interrupted; '" + settings.pagePath + "' not written");
    if (settings.watch)
        outcome.page.watch = PreviewPage::Watch{baseName(watchScriptPath(settings.pagePath)), stamp};
    if (!writeWhole(settings.pagePath, outcome.page.html(), error))
        return fail(kExitUsage, error);
    // An open page reloads itself through this script. Writing the page first means the reload
    // finds the new page already there.
    if (settings.watch && !writeWhole(watchScriptPath(settings.pagePath), PreviewPage::watchScript(stamp), error))
        return fail(kExitUsage, error);

    const PreviewPage& page = outcome.page;
    // No render means the pattern was invalid; the page with its problems was still written, and
    // the status is kExitFailed.
    if (!page.render) {
        std::fprintf(stderr, "korvane preview: '%s' is not a valid pattern; wrote %s with its problems:\n",
                     settings.patternPath.c_str(), settings.pagePath.c_str());
        for (const auto& problem : page.problems)
            std::fprintf(stderr, "  %s%s%s\n", problem.where.c_str(), problem.where.empty() ? "" : ": ",
                         problem.message.c_str());
    } else {
        std::printf("korvane preview: wrote %s (%s)\n", settings.pagePath.c_str(), page.settings.c_str());
        std::fflush(stdout);
    }
    return outcome.status;
}

// The file's identity and state, to see it change.
struct FileState {
    // False when stat fails, such as while the file is missing; the other fields then stay 0.
    bool exists = false;
    dev_t device = 0;
    // Device and inode change when an editor saves by renaming a new file over the old one, even
    // if size and time match.
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0; // nanoseconds

    static FileState of(const std::string& path)
    {
        FileState s;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return s;
        // st_mtim carries nanoseconds, so two saves within the same second still differ.
        s = {true, st.st_dev, st.st_ino, st.st_size,
             static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
        return s;
    }
    bool operator==(const FileState&) const = default;
};

// Milliseconds since the epoch joined with the generation: 123456 ms and generation 3 give
// "123456-3". The generation keeps two writes within one millisecond apart.
std::string newStamp(unsigned generation)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + "-" +
           std::to_string(generation);
}

int watch(const Settings& settings)
{
    InterruptFlag interrupt;
    unsigned generation = 0;
    FileState seen = FileState::of(settings.patternPath);
    // Ctrl-C during the first render ends the watch with status 0, as the help says.
    if (writePage(settings, newStamp(++generation), &interrupt.flag()) == kExitInterrupted)
        return kExitOk;
    std::fprintf(stderr, "korvane preview: watching %s; Ctrl-C to stop\n", settings.patternPath.c_str());
    while (!interrupt.raised()) {
        std::this_thread::sleep_for(kWatchPoll);
        const FileState now = FileState::of(settings.patternPath);
        // A missing file, such as during a save that deletes before writing, keeps the last page
        // and waits.
        if (now == seen || !now.exists)
            continue;
        // Read once the file has stopped changing for one more look.
        std::this_thread::sleep_for(kWatchPoll);
        // If the file changed again during the wait, seen is not updated, so the next round sees
        // the change and waits once more.
        if (!(FileState::of(settings.patternPath) == now))
            continue;
        seen = now;
        // Its status is dropped: a bad pattern or a failed write is reported, and watching goes
        // on.
        writePage(settings, newStamp(++generation), &interrupt.flag());
    }
    // Only the script is removed; the last page stays.
    std::remove(watchScriptPath(settings.pagePath).c_str());
    return kExitOk;
}

} // namespace

int PreviewCommand::run(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        // -o takes the next argument even when it starts with '-'.
        if (option == "-o" || option == "--output") {
            if (!value || !*value)
                return fail(kExitUsage, option + ": expected the page's file name");
            settings.pagePath = value;
            ++i;
            continue;
        }
        if (option == "--watch") {
            settings.watch = true;
            continue;
        }
        std::string error;
        // A recognised range option always takes the value.
        if (settings.range.parse(option, value, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            ++i;
            continue;
        }
        bool consumed = false;
        if (settings.effects.parse(option, value, consumed, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            if (consumed)
                ++i;
            continue;
        }
        // A lone "-" is not treated as an option and is taken as the pattern path.
        if (option.size() > 1 && option[0] == '-')
            return fail(kExitUsage, "unknown option '" + option + "' (see --help)");
        if (!settings.patternPath.empty())
            return fail(kExitUsage, "one pattern at a time: got '" + settings.patternPath + "' and '" + option + "'");
        settings.patternPath = option;
    }
    if (settings.patternPath.empty())
        return fail(kExitUsage, "no pattern file given (see --help)");
    if (settings.pagePath.empty())
        return fail(kExitUsage, "no page given: -o PAGE.html (see --help)");
    const kvn_effect_properties_t& properties = settings.effects.properties();
    // --repeat 0 with neither --max nor --length is refused before any render.
    if (properties.repeatCount == 0 && properties.maxDuration == 0.0f && settings.range.length == 0.0)
        return fail(kExitUsage, "--repeat 0 plays without end: give --length SECONDS (or --max SECONDS)");

    // Called once before any build; build() reads the engine's messages through
    // EngineMessages::take().
    EngineMessages::collect();
    if (settings.watch)
        return watch(settings);
    InterruptFlag interrupt;
    // An empty stamp, since no script is written without --watch. The flag lets Ctrl-C end the
    // render with status 130 and no page.
    return writePage(settings, "", &interrupt.flag());
}
