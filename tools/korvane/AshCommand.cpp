/*
 * Runs the "korvane ash" command, which turns an audio file into a haptic signal. It parses the
 * options, opens the audio, and resamples it by linear interpolation to the nearest accepted
 * analysis rate when needed. It then pushes one second at a time through HapticConverter. The
 * haptic samples go straight to a WAV or CSV sink; for PNG, the audio, band values and haptic
 * signal are gathered in an AshTimeline and drawn once at the end. OutputFile notices interruption
 * and removes the partial file. Exit statuses follow ExitStatus.h: usage or file errors, library
 * failure, interruption.
 */
#include "tools/korvane/AshCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KorvaneASH.h"
#include "tools/korvane/AshPicture.h"
#include "tools/korvane/AshRates.h"
#include "tools/korvane/AshTimeline.h"
#include "tools/korvane/AudioFile.h"
#include "tools/korvane/ExitStatus.h"
#include "tools/korvane/HapticConverter.h"
#include "tools/korvane/LinearResampler.h"
#include "tools/korvane/OutputFile.h"

namespace {

// One row of the table that both parses --preset names and prints a preset back by name.
struct PresetName {
    const char* name;
    ash_preset_t preset;
};
constexpr PresetName kPresets[] = {{"default", ASH_PRESET_DEFAULT},
                                   {"sharp", ASH_PRESET_SHARP},
                                   {"crunchy", ASH_PRESET_CRUNCHY},
                                   {"smooth", ASH_PRESET_SMOOTH}};

void help()
{
    std::printf("Usage: korvane ash AUDIO -o FILE [options]\n"
                "\n"
                "Turns a sound into the haptic signal the SDK's audio-to-haptics library makes\n"
                "of it. AUDIO is any file libsndfile reads (WAV, FLAC, OGG, ...); its channels\n"
                "are mixed to mono (their mean), as the live capture does. The analysis measures,\n"
                "every 20 ms, how strongly four bands rise above their recent level: rumble\n"
                "(low-mids, < 1 kHz), kick (bass, < 150 Hz), snare (5.5-7.5 kHz) and hats\n"
                "(> 10 kHz); the synthesis turns those values into pulses and a rumble.\n"
                "\n"
                "  -o, --output FILE   the file to write (required)\n"
                "  --format FORMAT     wav, csv or png (default: from FILE's extension)\n"
                "                        wav: the haptic signal, mono 32-bit float\n"
                "                        csv: a header line (time_s,haptic), then one row\n"
                "                             per sample: time in seconds, then the value\n"
                "                        png: the audio, the four band values and the haptic\n"
                "                             signal, one above the other on one time axis\n"
                "  --preset PRESET     how the haptic signal feels (default: default)\n"
                "                        default: smooth pulses, a rumble that deepens as\n"
                "                                 the low-mids grow\n"
                "                        sharp:   punchy, bouncing pulses, a strong fixed\n"
                "                                 80 Hz rumble that steps back for them\n"
                "                        crunchy: longer, grainy pulses\n"
                "                        smooth:  short, clean pulses, no rumble\n"
                "  --rate HZ           sample rate of the haptic signal, one of the rates\n"
                "                      below (default: the rate of the analysis)\n"
                "  --help              this text\n"
                "\n"
                "Rates: the library takes 500, 1000, 2000, 4000, 8000, 16000, 32000, 44100,\n"
                "48000, 88200 and 96000 Hz. A file at one of them is analysed at its own rate.\n"
                "A file at another rate is resampled first, by linear interpolation, to the\n"
                "next of them above its rate (to 96000 Hz from a higher rate), and a note on\n"
                "standard error says so.\n"
                "Below 32000 Hz the hats band is not heard, below 16000 Hz the snare band\n"
                "neither, and below 2000 Hz only the kick band is.\n"
                "\n"
                "Exit status: 0 written, 1 the library failed, 2 bad command line or a file that\n"
                "cannot be read or written, 130 interrupted (the partial file is removed).\n");
}

// Each char goes through unsigned char, because tolower is undefined for negative values other
// than EOF.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Matching ignores case, so "Sharp" selects the sharp preset; a missing value (--preset as the
// last argument) gives nothing and so a usage error.
std::optional<ash_preset_t> presetNamed(const char* text)
{
    if (!text)
        return std::nullopt;
    const std::string lower = lowered(text);
    for (const PresetName& p : kPresets)
        if (lower == p.name)
            return p.preset;
    return std::nullopt;
}

// The "?" fallback only shows for a preset that is not in kPresets.
const char* presetName(ash_preset_t preset)
{
    for (const PresetName& p : kPresets)
        if (p.preset == preset)
            return p.name;
    return "?";
}

// Needs a complete base-10 number that AshRates accepts: "4000Hz" fails on the trailing text, an
// out-of-range number fails through errno, and 3000 fails as a rate the library does not take.
bool readRate(const char* text, long& rate)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || !AshRates::isAccepted(value))
        return false;
    rate = value;
    return true;
}

// Prints the message with the command's prefix and returns the status, so callers can write return
// fail(...).
int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane ash: %s\n", message.c_str());
    return status;
}

// With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept;
// "dir/a.wav" gives "a.wav".
std::string baseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

int AshCommand::run(int argc, char** argv)
{
    std::string audioPath;
    OutputFile output;
    ash_preset_t preset = ASH_PRESET_DEFAULT;
    long outputRate = 0; // 0: the analysis rate

    std::string error;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The option's value is the next argument, or null when the option comes last; branches
        // that use it skip it with ++i.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Appended to error messages so they show what was given, e.g. ", got '3000'".
        const std::string got = std::string(", got '") + (value ? value : "") + "'";
        if (option == "--help" || option == "-h") {
            help();
            return kExitOk;
        }
        // True when OutputFile recognised the option; a non-empty error then means its value was
        // bad. Every option it recognises consumes the next argument.
        if (output.parse(option, value, error)) {
            if (!error.empty())
                return fail(kExitUsage, error);
            ++i;
            continue;
        }
        if (option == "--preset") {
            const auto named = presetNamed(value);
            if (!named)
                return fail(kExitUsage, "--preset: expected default, sharp, crunchy or smooth" + got);
            preset = *named;
            ++i;
            continue;
        }
        if (option == "--rate") {
            if (!readRate(value, outputRate))
                return fail(kExitUsage, "--rate: expected one of " + AshRates::list() + " (Hz)" + got);
            ++i;
            continue;
        }
        // A lone "-" is not an option here and is taken as the audio path.
        if (option.size() > 1 && option[0] == '-')
            return fail(kExitUsage, "unknown option '" + option + "' (see --help)");
        if (!audioPath.empty())
            return fail(kExitUsage, "one audio file at a time: got '" + audioPath + "' and '" + option + "'");
        audioPath = option;
    }

    if (audioPath.empty())
        return fail(kExitUsage, "no audio file given (see --help)");
    // Settles the output format, from --format or from the file's extension, before any audio is
    // read.
    if (!output.resolve(error))
        return fail(kExitUsage, error);
    const bool picture = output.format() == OutputFile::Format::Png;

    AudioFile audio;
    if (!audio.open(audioPath, error))
        return fail(kExitUsage, "cannot read '" + audioPath + "': " + error);
    const long fileRate = audio.sampleRate();
    // A rate the library takes is kept; any other moves to the next accepted rate above it, e.g.
    // 22050 Hz to 32000 Hz, and anything above 96000 Hz down to 96000 Hz.
    const long analysisRate = AshRates::atOrAbove(fileRate);
    std::unique_ptr<LinearResampler> resampler;
    if (analysisRate != fileRate) {
        std::fprintf(stderr,
                     "korvane ash: '%s' is at %ld Hz, which the analysis does not take; resampled to %ld Hz "
                     "(linear interpolation)\n",
                     audioPath.c_str(), fileRate, analysisRate);
        resampler = std::make_unique<LinearResampler>(fileRate, analysisRate);
    }
    if (outputRate == 0)
        outputRate = analysisRate;

    HapticConverter converter;
    // The picture flag asks the converter for the band values as well, which only the timeline
    // uses.
    if (!converter.create(analysisRate, outputRate, preset, picture, error))
        return fail(kExitFailed, error);

    // From here on Ctrl-C stops the run, and what was written goes.
    if (!output.open(outputRate, "time_s", {"haptic"}, error))
        return fail(kExitUsage, error);
    IRenderSink* sink = output.sink();

    // The timeline is sized from the frame count after resampling, since the converter only ever
    // sees analysis-rate audio.
    const std::uint64_t analysisFrames =
        resampler ? LinearResampler::outputFrames(audio.frames(), fileRate, analysisRate) : audio.frames();
    std::optional<AshTimeline> timeline;
    if (picture)
        timeline.emplace(AshPicture::plotWidth(), analysisFrames, static_cast<double>(analysisRate),
                         converter.outputFrames(analysisFrames), static_cast<double>(outputRate));

    // A second of audio at a time: the memory stays small for any length.
    std::vector<double> block;
    std::vector<double> resampled;
    std::vector<double> haptic;
    std::vector<HapticConverter::Bands> bands;
    std::vector<float> samples;
    std::uint64_t written = 0;
    int status = kExitOk;
    // In picture mode nothing goes to the sink; the samples are still counted in written. A failed
    // write sets status, which ends the loop after this pass.
    const auto deliver = [&]() {
        if (timeline) {
            timeline->addHaptic(haptic.data(), haptic.size());
            for (const auto& values : bands)
                timeline->addBands(values);
        } else {
            samples.assign(haptic.begin(), haptic.end());
            if (!sink->write(samples.data(), samples.size())) {
                error = output.cannotWrite(sink->error());
                status = kExitUsage;
            }
        }
        written += haptic.size();
        haptic.clear();
        bands.clear();
    };
    bool ended = false;
    // Each pass reads at most fileRate frames (one second); an empty block marks the end, and that
    // last pass still runs so the resampler and converter can flush.
    while (status == kExitOk && !ended && !output.interrupted()) {
        if (!audio.readMono(block, static_cast<std::size_t>(fileRate), error)) {
            error = "cannot read '" + audioPath + "': " + error;
            status = kExitUsage;
            break;
        }
        ended = block.empty();
        const std::vector<double>* analysed = &block;
        if (resampler) {
            resampled.clear();
            // At the end the resampler hands out the frames it held back, instead of taking new
            // input.
            if (ended)
                resampler->finish(resampled);
            else
                resampler->push(block.data(), block.size(), resampled);
            analysed = &resampled;
        }
        if (timeline)
            timeline->addAudio(analysed->data(), analysed->size());
        // finish only runs on the last pass, after an empty push, and adds the converter's
        // remaining output to the same haptic and band buffers.
        if (!converter.push(analysed->data(), analysed->size(), haptic, bands, error) ||
            (ended && !converter.finish(haptic, bands, error))) {
            status = kExitFailed;
            break;
        }
        // Runs on the last pass too, so the flushed tail is written or added to the timeline.
        deliver();
    }

    // WAV and CSV are completed by output.finish; the PNG is drawn only now, from the full
    // timeline.
    if (status == kExitOk && !output.interrupted()) {
        if (!picture) {
            if (!output.finish(error))
                status = kExitUsage;
        } else {
            AshPicture::Title title;
            title.name = baseName(audioPath);
            std::string audioText = std::to_string(fileRate) + " Hz";
            if (audio.channels() > 1)
                audioText += ", " + std::to_string(audio.channels()) + " channels mixed to mono";
            if (resampler)
                audioText += ", analysed at " + std::to_string(analysisRate) + " Hz";
            title.settings = std::string("preset: ") + presetName(preset) + "   audio: " + audioText +
                             "   haptics: " + std::to_string(outputRate) + " Hz";
            char length[48];
            // The length comes from the analysis frames, e.g. 48000 frames at 16000 Hz gives
            // "3.000 s".
            std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(analysisFrames) / analysisRate);
            title.render = length;
            title.analysisRate = analysisRate;
            if (!output.writePicture(AshPicture::draw(*timeline, title), error))
                status = kExitUsage;
        }
    }
    // A failed run's file goes with output; an interrupted one's even when finished.
    if (output.interrupted() && status == kExitOk) {
        // The interruption branch is only taken when nothing else failed; any other failure is
        // reported below with its own status.
        output.discard();
        return fail(kExitInterrupted, "interrupted; '" + output.path() + "' not written");
    }
    if (status != kExitOk)
        return fail(status, error);

    // Seconds of haptic output actually produced, e.g. 96000 samples at 48000 Hz gives 2.000 s.
    const double seconds = static_cast<double>(written) / static_cast<double>(outputRate);
    using Format = OutputFile::Format;
    // The CSV row count equals the number of haptic samples written, one row per sample.
    const std::string what = output.format() == Format::Wav   ? std::string("WAV, mono float")
                             : output.format() == Format::Csv ? "CSV, " + std::to_string(written) + " rows"
                                                              : std::string("PNG picture");
    std::printf("korvane ash: wrote %s (%s, %.3f s at %ld Hz, preset %s)\n", output.path().c_str(), what.c_str(),
                seconds, outputRate, presetName(preset));
    return kExitOk;
}
