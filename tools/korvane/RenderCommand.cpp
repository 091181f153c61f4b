#include "tools/korvane/RenderCommand.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quenra-core/src/log.h"
#include "tools/korvane/CsvWriter.h"
#include "tools/korvane/EffectOptions.h"
#include "tools/korvane/EnergyTimeline.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/TextFile.h"
#include "tools/korvane/OfflineRenderer.h"
#include "tools/korvane/VestPicture.h"
#include "tools/korvane/WavWriter.h"

namespace {

constexpr long kDefaultRate = 2000;
constexpr long kMinRate = 100;
constexpr long kMaxRate = 96000;
// Without --length, a render stops here even if the effect plays on.
constexpr double kDefaultLimit = 60.0;
constexpr double kMaxLength = 3600.0;

enum class Format { Unknown, Wav, Csv, Png };

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

std::atomic<bool> g_stop{false};
std::vector<std::string> g_engineMessages;

void onSignal(int)
{
    g_stop = true;
}

// The engine's warnings and errors: why a pattern was refused.
void onEngineLog(int level, const char*, const char* message)
{
    if (level >= qnc::log::kWarning)
        g_engineMessages.emplace_back(message ? message : "");
}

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
                kMinRate, kMaxRate, kDefaultRate, kMaxLength, kDefaultLimit, EffectOptions::help());
}

Format formatNamed(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "wav")
        return Format::Wav;
    if (name == "csv")
        return Format::Csv;
    if (name == "png")
        return Format::Png;
    return Format::Unknown;
}

Format formatOfPath(const std::string& path)
{
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return Format::Unknown;
    return formatNamed(path.substr(dot + 1));
}

bool readRate(const char* text, long& rate)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < kMinRate || value > kMaxRate)
        return false;
    rate = value;
    return true;
}

bool readLength(const char* text, double& length)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > kMaxLength)
        return false;
    length = value;
    return true;
}

// Removes what a failed or interrupted render left, but never anything
// that is not a plain file (such as /dev/null).
void removePartial(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(path.c_str());
}

int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane render: %s\n", message.c_str());
    return status;
}

} // namespace

int RenderCommand::run(int argc, char** argv)
{
    std::string patternPath;
    std::string outputPath;
    Format format = Format::Unknown;
    bool formatGiven = false;
    long rate = kDefaultRate;
    double length = 0.0;
    EffectOptions effects;
    std::string effectsGiven; // as typed, for the picture's title

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const std::string got = std::string(", got '") + (value ? value : "") + "'";
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        if (option == "-o" || option == "--output") {
            if (!value || !*value)
                return fail(kExitUsage, option + ": expected a file name");
            outputPath = value;
            ++i;
            continue;
        }
        if (option == "--format") {
            format = value ? formatNamed(value) : Format::Unknown;
            if (format == Format::Unknown)
                return fail(kExitUsage, "--format: expected wav, csv or png" + got);
            formatGiven = true;
            ++i;
            continue;
        }
        if (option == "--rate") {
            if (!readRate(value, rate))
                return fail(kExitUsage, "--rate: expected samples per second from " + std::to_string(kMinRate) +
                                            " to " + std::to_string(kMaxRate) + got);
            ++i;
            continue;
        }
        if (option == "--length") {
            if (!readLength(value, length))
                return fail(kExitUsage, "--length: expected seconds, more than 0 and at most " +
                                            std::to_string(static_cast<int>(kMaxLength)) + got);
            ++i;
            continue;
        }
        bool consumed = false;
        std::string error;
        if (effects.parse(option, value, consumed, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            effectsGiven += (effectsGiven.empty() ? "" : " ") + option;
            if (consumed) {
                effectsGiven += std::string(" ") + value;
                ++i;
            }
            continue;
        }
        if (option.size() > 1 && option[0] == '-')
            return fail(kExitUsage, "unknown option '" + option + "' (see --help)");
        if (!patternPath.empty())
            return fail(kExitUsage, "one pattern at a time: got '" + patternPath + "' and '" + option + "'");
        patternPath = option;
    }

    if (patternPath.empty())
        return fail(kExitUsage, "no pattern file given (see --help)");
    if (outputPath.empty())
        return fail(kExitUsage, "no output file given: use -o FILE (see --help)");
    if (!formatGiven)
        format = formatOfPath(outputPath);
    if (format == Format::Unknown)
        return fail(kExitUsage, "cannot tell the format of '" + outputPath +
                                    "' from its extension: name it .wav, .csv or .png, or give --format");
    const kvn_effect_properties_t& properties = effects.properties();
    if (properties.repeatCount == 0 && properties.maxDuration == 0.0f && length == 0.0)
        return fail(kExitUsage, "--repeat 0 plays without end: give --length SECONDS (or --max SECONDS)");

    std::string document;
    std::string readError;
    if (!TextFile::read(patternPath, document, readError))
        return fail(kExitUsage, "cannot read '" + patternPath + "': " + readError);

    qnc::set_log_level(qnc::log::kWarning);
    qnc::set_log_callback(&onEngineLog);
    OfflineRenderer renderer(static_cast<double>(rate));
    if (!renderer.load(document)) {
        std::fprintf(stderr, "korvane render: '%s' is not a valid pattern:\n", patternPath.c_str());
        for (const std::string& message : g_engineMessages)
            std::fprintf(stderr, "  %s\n", message.c_str());
        return kExitFailed;
    }
    g_engineMessages.clear();
    for (const std::string& idle : effects.idleOptions(document))
        std::fprintf(stderr, "korvane render: %s\n", idle.c_str());

    // From here on Ctrl-C stops the render and removes what was written.
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const unsigned channels = renderer.channelCount();
    WavWriter wav;
    CsvWriter csv;
    EnergyTimeline timeline(channels, static_cast<double>(rate));
    std::unique_ptr<FILE, FileCloser> picture;
    IRenderSink* sink = &timeline;
    std::string openError;
    if (format == Format::Wav) {
        if (!wav.open(outputPath, channels, static_cast<int>(rate)))
            openError = wav.error();
        sink = &wav;
    } else if (format == Format::Csv) {
        if (!csv.open(outputPath, channels, static_cast<double>(rate)))
            openError = csv.error();
        sink = &csv;
    } else {
        picture.reset(std::fopen(outputPath.c_str(), "wb"));
        if (!picture)
            openError = std::strerror(errno);
    }
    if (!openError.empty())
        return fail(kExitUsage, "cannot write '" + outputPath + "': " + openError);

    OfflineRenderer::Request request;
    request.properties = properties;
    request.length = length;
    request.limit = kDefaultLimit;
    const OfflineRenderer::Outcome outcome = renderer.render(request, *sink, &g_stop);

    std::string writeError;
    if (outcome.sinkFailed) {
        writeError = sink->error();
    } else if (!outcome.interrupted && !outcome.playRefused) {
        if (!sink->finish()) {
            writeError = sink->error();
        } else if (picture) {
            VestPicture::Title title;
            title.pattern = patternPath.substr(patternPath.find_last_of('/') + 1);
            title.options = effectsGiven.empty() ? "default effect options" : effectsGiven;
            char render[64];
            std::snprintf(render, sizeof render, "%.3f s at %ld Hz", static_cast<double>(outcome.frames) / rate, rate);
            title.render = render;
            // On failure writePng sets writeError itself.
            if (VestPicture::draw(timeline, title).writePng(picture.get(), writeError) &&
                std::fclose(picture.release()) != 0)
                writeError = std::strerror(errno);
        }
    }
    picture.reset();
    if (outcome.interrupted || outcome.playRefused || !writeError.empty()) {
        removePartial(outputPath);
        if (outcome.interrupted)
            return fail(kExitInterrupted, "interrupted; '" + outputPath + "' not written");
        if (outcome.playRefused) {
            std::string reasons;
            for (const std::string& message : g_engineMessages)
                reasons += "\n  " + message;
            return fail(kExitFailed, "the engine refused to play the pattern" + reasons);
        }
        return fail(kExitUsage, "cannot write '" + outputPath + "': " + writeError);
    }

    const double seconds = static_cast<double>(outcome.frames) / static_cast<double>(rate);
    if (outcome.limited)
        std::fprintf(stderr,
                     "korvane render: the effect was still playing after %.0f s; rendered the first %.0f s "
                     "(use --length for more)\n",
                     kDefaultLimit, kDefaultLimit);
    const std::string what = format == Format::Wav   ? "WAV, " + std::to_string(channels) + " channels of float"
                             : format == Format::Csv ? "CSV, " + std::to_string(outcome.frames) + " rows"
                                                     : std::string("PNG picture");
    std::printf("korvane render: wrote %s (%s, %.3f s at %ld Hz)\n", outputPath.c_str(), what.c_str(), seconds,
                rate);
    return kExitOk;
}
