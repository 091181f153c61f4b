/*
 * Runs `korvane render`. It first parses the command line among the output, range and effect
 * option parsers, then reads and loads the pattern into an OfflineRenderer. The render goes either
 * into the output file's own sink or, for a picture, into an EnergyTimeline that VestPicture
 * draws. Engine messages are collected before loading, so a failed load or a refused play can list
 * them. Each failure maps to an exit status: 2 for usage and file errors, 1 for an invalid or
 * refused pattern, 130 when interrupted.
 */
#include "tools/korvane/RenderCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/korvane/EffectOptions.h"
#include "tools/korvane/EngineMessages.h"
#include "tools/korvane/EnergyTimeline.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/TextFile.h"
#include "tools/korvane/OfflineRenderer.h"
#include "tools/korvane/OutputFile.h"
#include "tools/korvane/RenderRange.h"
#include "tools/korvane/VestPicture.h"

namespace {

using Range = RenderRange;

void help()
{
    std::printf("Usage: korvane render PATTERN.json -o FILE [options] [effect options]\n"
                "\n"
                "Plays the pattern once, without a vest, through the same rendering engine\n"
                "and the same effect properties as the SDK, and writes what the 20 actuators\n"
                "would receive.\n"
                "\n"
                "  -o, --output FILE   the file to write (required)\n"
                "  --format FORMAT     wav, csv or png (default: from FILE's extension)\n"
                "                        wav: 20 channels of 32-bit float samples,\n"
                "                             channel i = actuator i\n"
                "                        csv: a header line (time,a0,...,a19), then one row\n"
                "                             per sample: time in seconds, then the values\n"
                "                        png: each actuator's level over time, and the vest\n"
                "                             from the front and the back with every\n"
                "                             actuator coloured by its highest level\n"
                "  --rate HZ           sample rate, %ld to %ld (default %ld)\n"
                "  --length SECONDS    render exactly this long, up to %.0f: the effect is\n"
                "                      cut, or followed by silence. Without it the render\n"
                "                      ends with the effect, or after %.0f s if it is still\n"
                "                      playing then\n"
                "  --help              this text\n"
                "\n"
                "Effect options:\n"
                "%s"
                "\n"
                "Endless repetition (--repeat 0) needs --length or --max.\n"
                "\n"
                "Exit status: 0 written, 1 invalid pattern, 2 bad command line or a file that\n"
                "cannot be read or written, 130 interrupted (the partial file is removed).\n",
                Range::kMinRate, Range::kMaxRate, Range::kDefaultRate, Range::kMaxLength, Range::kDefaultLimit,
                EffectOptions::help());
}

// Prints "korvane render: message" on stderr and hands back status, so callers can return it
// directly.
int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane render: %s\n", message.c_str());
    return status;
}

} // namespace

int RenderCommand::run(int argc, char** argv)
{
    std::string patternPath;
    OutputFile output;
    RenderRange range;
    EffectOptions effects;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The next argument is offered to every parser, even if it looks like an option; the
        // parser that claims the option decides whether it is used.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        std::string error;
        // Output and range options always take a value, so a claimed option skips it.
        if (output.parse(option, value, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            ++i;
            continue;
        }
        if (range.parse(option, value, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            ++i;
            continue;
        }
        bool consumed = false;
        // Effect options may be flags, so only a consumed value is skipped.
        if (effects.parse(option, value, consumed, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            if (consumed)
                ++i;
            continue;
        }
        // A lone "-" is not an option and is taken as the pattern path.
        if (option.size() > 1 && option[0] == '-')
            return fail(kExitUsage, "unknown option '" + option + "' (see --help)");
        if (!patternPath.empty())
            return fail(kExitUsage, "one pattern at a time: got '" + patternPath + "' and '" + option + "'");
        patternPath = option;
    }

    if (patternPath.empty())
        return fail(kExitUsage, "no pattern file given (see --help)");
    std::string error;
    if (!output.resolve(error))
        return fail(kExitUsage, error);
    const kvn_effect_properties_t& properties = effects.properties();
    // Endless repetition is refused unless --length or --max bounds it; the default limit on its
    // own is not enough.
    if (properties.repeatCount == 0 && properties.maxDuration == 0.0f && range.length == 0.0)
        return fail(kExitUsage, "--repeat 0 plays without end: give --length SECONDS (or --max SECONDS)");

    std::string document;
    // A read failure exits with status 2, as --help states for unreadable files.
    if (!TextFile::read(patternPath, document, error))
        return fail(kExitUsage, "cannot read '" + patternPath + "': " + error);

    // Starts collecting engine messages before load, so its complaints can be printed below.
    EngineMessages::collect();
    const long rate = range.rate;
    OfflineRenderer renderer(static_cast<double>(rate));
    if (!renderer.load(document)) {
        std::fprintf(stderr, "korvane render: '%s' is not a valid pattern:\n", patternPath.c_str());
        for (const std::string& message : EngineMessages::take())
            std::fprintf(stderr, "  %s\n", message.c_str());
        return kExitFailed;
    }
    // The messages of a successful load are taken and dropped, so the list read after a refused
    // play holds only what came later.
    EngineMessages::take();
    // Each line idleOptions returns for this document is a warning only; the render goes on.
    for (const std::string& idle : effects.idleOptions(document))
        std::fprintf(stderr, "korvane render: %s\n", idle.c_str());

    // From here on Ctrl-C stops the render, and what was written goes.
    const unsigned channels = renderer.channelCount();
    std::vector<std::string> actuators;
    // Column names a0, a1, and so on, one per channel the pattern's renderer reports.
    for (unsigned c = 0; c < channels; ++c)
        actuators.push_back("a" + std::to_string(c));
    if (!output.open(rate, "time", actuators, error))
        return fail(kExitUsage, error);
    EnergyTimeline timeline(channels, static_cast<double>(rate));
    // When the output has no sink of its own, as for a picture, samples go to timeline, which the
    // PNG branch draws afterwards.
    IRenderSink& sink = output.sink() ? *output.sink() : timeline;

    OfflineRenderer::Request request;
    request.properties = properties;
    request.length = range.length;
    // With length 0 the render runs until the effect ends, but never past this limit.
    request.limit = Range::kDefaultLimit;
    const OfflineRenderer::Outcome outcome = renderer.render(request, sink, output.interruption());

    // On failure or interruption, output removes the file when it goes.
    if (outcome.interrupted)
        return fail(kExitInterrupted, "interrupted; '" + output.path() + "' not written");
    if (outcome.playRefused) {
        std::string reasons;
        for (const std::string& message : EngineMessages::take())
            reasons += "\n  " + message;
        return fail(kExitFailed, "the engine refused to play the pattern" + reasons);
    }
    // A write failure of the sink counts as a file error (status 2), not an invalid pattern.
    if (outcome.sinkFailed)
        return fail(kExitUsage, output.cannotWrite(sink.error()));
    if (output.format() != OutputFile::Format::Png) {
        if (!output.finish(error))
            return fail(kExitUsage, error);
    } else {
        VestPicture::Title title;
        // find_last_of gives npos when there is no '/', and npos + 1 wraps to 0, so the whole path
        // is used.
        title.name = patternPath.substr(patternPath.find_last_of('/') + 1);
        title.settings = effects.given().empty() ? "default effect options" : effects.given();
        title.render = range.describe(outcome.frames);
        if (!output.writePicture(VestPicture::draw(timeline, title), error))
            return fail(kExitUsage, error);
    }

    // The file has been written by now; this only warns that it was cut at the default limit.
    if (outcome.limited)
        std::fprintf(stderr,
                     "korvane render: the effect was still playing after %.0f s; rendered the first %.0f s "
                     "(use --length for more)\n",
                     Range::kDefaultLimit, Range::kDefaultLimit);
    using Format = OutputFile::Format;
    // For example "WAV, 20 channels of float" or "CSV, 2400 rows", followed by range.describe,
    // such as "1.200 s at 2000 Hz".
    const std::string what = output.format() == Format::Wav   ? "WAV, " + std::to_string(channels) + " channels of float"
                             : output.format() == Format::Csv ? "CSV, " + std::to_string(outcome.frames) + " rows"
                                                              : std::string("PNG picture");
    std::printf("korvane render: wrote %s (%s, %s)\n", output.path().c_str(), what.c_str(),
                range.describe(outcome.frames).c_str());
    return kExitOk;
}
