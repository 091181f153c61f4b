// `korvane ash`, run as a user runs it: the built program on audio files the
// tests write, its output read back with libsndfile and libpng and set
// against the ash_ interface called in-process on the same samples.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KorvaneASH.h"
#include "support/ChildProcess.h"
#include "support/KorvaneCommandTest.h"
#include "support/PngFile.h"
#include "tools/korvane/AshPicture.h"

namespace {

// The default rate for kicks(). When a file is already at this rate, the tool is expected to keep
// it for the output: the first test checks "48000 Hz" and wav.rate == kRate.
constexpr long kRate = 48000;
// Not a whole number of 20 ms chunks: the last one is cut short.
constexpr double kSeconds = 2.013;
// Kick start times in seconds. Tests expect RMS above 0.05 over [kick, kick + 0.15] and below 1e-4
// before kKicks[0] - 0.02, so the first kick must leave a quiet lead-in.
constexpr double kKicks[] = {0.5, 1.5};

// Holds a rate, a channel count and interleaved float samples. The rate stays 0 until a builder or
// readWav sets it.
struct Audio {
    long rate = 0;
    int channels = 1;
    std::vector<float> samples; // interleaved

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    // Copies every interleaved sample, so it is a single signal only when channels is 1. Callers
    // pass it mono kicks.
    std::vector<double> asDouble() const { return {samples.begin(), samples.end()}; }

    // RMS of channel 0 from one time to another, in seconds.
    double rms(double from, double to) const
    {
        // Times are rounded to frame indices and the end is clamped to frames(), so a window past
        // the end shrinks. Only channel 0 is summed, by stepping over the interleaving. At 48 kHz,
        // 0.5 to 0.65 s covers frames 24000 to 31199.
        const auto first = static_cast<std::size_t>(std::lround(from * rate));
        const auto last = std::min(frames(), static_cast<std::size_t>(std::lround(to * rate)));
        double sum = 0.0;
        for (std::size_t i = first; i < last; ++i) {
            const double v = samples[i * static_cast<std::size_t>(channels)];
            sum += v * v;
        }
        // An empty or inverted window gives 0 rather than a division by zero.
        return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
    }
};

// Tone bursts: each starts at a time of starts with the given peak, holds
// for hold seconds and dies away with time constant decay.
Audio bursts(long rate, double frequency, double peak, std::initializer_list<double> starts, double hold = 0.0,
             double decay = 0.08, double seconds = kSeconds)
{
    // The buffer is lround(seconds * rate) mono frames, 96624 with the defaults at 48 kHz. Each
    // burst spans at most 0.3 s (14400 frames at 48 kHz), is cut at the buffer's end, and
    // overlapping bursts add.
    Audio audio;
    audio.rate = rate;
    audio.samples.assign(static_cast<std::size_t>(std::lround(seconds * rate)), 0.0f);
    for (double start : starts) {
        const auto first = static_cast<std::size_t>(std::lround(start * rate));
        for (std::size_t i = first; i < std::min(audio.samples.size(), first + static_cast<std::size_t>(rate) * 3 / 10);
             ++i) {
            const double t = static_cast<double>(i - first) / rate;
            // t is measured from the burst's own start, so each sine starts at phase zero. The
            // level is 1 through the hold, then falls by exp(-1) every decay seconds.
            const double level = t < hold ? 1.0 : std::exp(-(t - hold) / decay);
            audio.samples[i] += static_cast<float>(peak * level * std::sin(2.0 * M_PI * frequency * t));
        }
    }
    return audio;
}

Audio kicks(long rate = kRate)
{
    // 60 Hz bursts of peak 0.8 at the two kick times, with no hold and a 0.08 s decay.
    return bursts(rate, 60.0, 0.8, {kKicks[0], kKicks[1]});
}

// Two channels from two mono signals of the same length.
Audio stereo(const Audio& left, const Audio& right)
{
    // Interleaves left and right frame by frame and takes left's rate. The loop runs over left's
    // length, so right needs at least as many samples.
    Audio both;
    both.rate = left.rate;
    both.channels = 2;
    for (std::size_t i = 0; i < left.samples.size(); ++i) {
        both.samples.push_back(left.samples[i]);
        both.samples.push_back(right.samples[i]);
    }
    return both;
}

// Takes a copy and scales it. A factor of 0 silences a channel and -1 inverts it, which the
// channel-mixing cases need.
Audio scaled(Audio audio, float factor)
{
    for (float& v : audio.samples)
        v *= factor;
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio)
{
    // Writes 32-bit float WAV. If the open fails, the ASSERT returns from this function only, and
    // the calling test goes on.
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.rate);
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(audio.frames());
    // libsndfile counts frames here, not samples, so frames() is passed, not samples.size().
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), frames), frames);
    sf_close(file);
}

// Keeps libsndfile's format word so tests can mask out the container type and the sample subtype
// separately.
struct Wav : Audio {
    int format = 0;
};

// An unreadable file records a non-fatal failure and returns an empty Wav (rate 0, zero frames),
// so the caller's later checks fail on sizes.
Wav readWav(const std::string& path)
{
    Wav wav;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return wav;
    }
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    wav.format = info.format;
    // Interleaved: frames times channels floats.
    wav.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, wav.samples.data(), info.frames), info.frames);
    sf_close(file);
    return wav;
}

// Deleter that frees with ash_free when an AshHandle goes out of scope, including on
// librarySignal's early returns.
struct Ash {
    void operator()(BaseASH* ash) const { ash_free(ash); }
};
using AshHandle = std::unique_ptr<BaseASH, Ash>;

AshHandle handle(long rate, ash_preset_t preset)
{
    // A one-channel, double-precision instance at rate. A failed create records the rate and
    // returns a null handle, and the preset is only set on a live one.
    AshHandle ash(ash_create(static_cast<ash_sample_rate_t>(rate), 1, ASH_BUFFER_DOUBLE, ASH_COMPUTE_DOUBLE));
    EXPECT_NE(ash, nullptr) << rate;
    if (ash) {
        EXPECT_EQ(ash_set_preset(ash.get(), preset), ASH_SUCCESS);
    }
    return ash;
}

// The library's haptic signal of mono audio in one call: analysis and
// synthesis together, or apart through tokens (then at outputRate).
std::vector<double> librarySignal(const std::vector<double>& audio, long rate, bool throughTokens,
                                  long outputRate = 0, ash_preset_t preset = ASH_PRESET_DEFAULT)
{
    // If creation fails, an empty vector comes back, which makes largestDifference's size check
    // fail.
    const AshHandle analysis = handle(rate, preset);
    if (!analysis)
        return {};
    // The direct path gives one output sample per input sample, at the input rate.
    if (!throughTokens) {
        std::vector<double> out(audio.size());
        EXPECT_EQ(ash_process_double(analysis.get(), audio.data(), out.data(), audio.size()), ASH_SUCCESS);
        return out;
    }
    // An outputRate of 0 means the input's rate.
    outputRate = outputRate ? outputRate : rate;
    // The library sizes the token buffer for this many input samples.
    std::vector<uint8_t> tokens(ash_get_haptic_token_size(analysis.get(), audio.size()));
    EXPECT_EQ(ash_compute_haptic_token_double(analysis.get(), audio.data(), tokens.data(), audio.size()),
              ASH_SUCCESS);
    // Synthesis uses its own instance at outputRate and works only from the tokens.
    const AshHandle synthesis = handle(outputRate, preset);
    if (!synthesis)
        return {};
    // Length scaled by outputRate / rate and rounded. For example, 96624 samples at 48 kHz to 500
    // Hz gives lround(1006.5) = 1007, the same as lround(kSeconds * 500) that the tool's length is
    // checked against.
    std::vector<double> out(static_cast<std::size_t>(std::lround(audio.size() * static_cast<double>(outputRate) / rate)));
    EXPECT_EQ(ash_generate_double(synthesis.get(), tokens.data(), tokens.size(), out.data(), out.size()), ASH_SUCCESS);
    return out;
}

// Linear interpolation to another rate: sample k at position k * from / to
// of the input, for every position within its span.
std::vector<double> resampled(const Audio& audio, long to)
{
    // Treats the samples as one channel.
    const std::vector<double> in = audio.asDouble();
    std::vector<double> out;
    // Continues while k * from / to < n. For example, 3 samples from 2 Hz to 3 Hz give k = 0 to 4,
    // at positions 0, 0.67, 1.33, 2 and 2.67.
    for (std::size_t k = 0; k * audio.rate < in.size() * static_cast<std::size_t>(to); ++k) {
        const double position = static_cast<double>(k) * audio.rate / to;
        const auto i = static_cast<std::size_t>(position);
        // Where no next sample exists (position 2 and 2.67 in that example), the last input sample
        // is held.
        out.push_back(i + 1 < in.size() ? in[i] + (position - i) * (in[i + 1] - in[i]) : in.back());
    }
    return out;
}

// The largest difference between the tool's signal (floats) and another.
double largestDifference(const std::vector<float>& tool, const std::vector<double>& reference)
{
    // A length mismatch is recorded, but differences are still taken over the shorter signal.
    EXPECT_EQ(tool.size(), reference.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min(tool.size(), reference.size()); ++i)
        largest = std::max(largest, std::fabs(tool[i] - reference[i]));
    return largest;
}

class KorvaneAsh : public KorvaneCommandTest {
protected:
    // Every run() is of this binary's "ash" command; path() places files in the fixture's
    // directory.
    KorvaneAsh() : KorvaneCommandTest(KORVANE_BINARY, "ash") {}

    // Reusing a name overwrites the earlier file, which the loops over cases rely on.
    std::string write(const std::string& name, const Audio& audio) const
    {
        writeAudio(path(name), audio);
        return path(name);
    }

    ChildProcess::Result ash(std::vector<std::string> args) const { return run(std::move(args)); }

    // Runs the tool into a WAV file and reads it back.
    Wav hapticsOf(const std::string& audio, std::vector<std::string> options = {}) const
    {
        // Output always goes to the same haptic.wav, so each call replaces the last one's.
        std::vector<std::string> args{audio, "-o", path("haptic.wav")};
        args.insert(args.end(), options.begin(), options.end());
        const auto result = ash(args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return readWav(path("haptic.wav"));
    }
};

TEST_F(KorvaneAsh, WavAtTheFilesRateIsTheLibrarysSignal)
{
    const Audio audio = kicks();
    const std::string input = write("kicks.wav", audio);
    const auto result = ash({input, "-o", path("haptic.wav")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(path("haptic.wav")), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("48000 Hz"), std::string::npos) << result.out;

    const Wav wav = readWav(path("haptic.wav"));
    EXPECT_EQ(wav.rate, kRate);
    EXPECT_EQ(wav.channels, 1);
    // Plain or extensible RIFF WAVE.
    const int type = wav.format & SF_FORMAT_TYPEMASK;
    EXPECT_TRUE(type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) << std::hex << type;
    EXPECT_EQ(wav.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    ASSERT_EQ(wav.frames(), audio.frames());
    // Felt where the kicks are, and nothing before the first.
    for (double kick : kKicks)
        EXPECT_GT(wav.rms(kick, kick + 0.15), 0.05) << kick;
    // A 20 ms margin keeps the first kick's attack out of the silent window.
    EXPECT_LT(wav.rms(0.0, kKicks[0] - 0.02), 1e-4);

    // The tool streams the file in blocks; the signal is the library's for
    // the whole file in one call, and the same through tokens at one rate.
    const std::vector<double> processed = librarySignal(audio.asDouble(), kRate, false);
    EXPECT_LT(largestDifference(wav.samples, processed), 1e-6);
    // Exact equality: at one rate, going through tokens must reproduce the direct path bit for
    // bit.
    EXPECT_EQ(librarySignal(audio.asDouble(), kRate, true), processed);
}

TEST_F(KorvaneAsh, OtherRatesKeepTheLengthAndTheKicks)
{
    const Audio audio = kicks();
    const std::string input = write("kicks.wav", audio);
    // Expected lengths are lround(kSeconds * rate): 1007 at 500 Hz, 16104 at 8 kHz and 193248 at
    // 96 kHz.
    for (long rate : {500L, 8000L, 96000L}) {
        SCOPED_TRACE(rate);
        const Wav wav = hapticsOf(input, {"--rate", std::to_string(rate)});
        EXPECT_EQ(wav.rate, rate);
        EXPECT_EQ(wav.frames(), static_cast<std::size_t>(std::lround(kSeconds * rate)));
        for (double kick : kKicks)
            EXPECT_GT(wav.rms(kick, kick + 0.15), 0.05) << kick;
        EXPECT_LT(wav.rms(0.0, kKicks[0] - 0.02), 1e-4);
        // Compared with the token path synthesised at the requested rate.
        EXPECT_LT(largestDifference(wav.samples, librarySignal(audio.asDouble(), kRate, true, rate)), 1e-6);
    }
}

TEST_F(KorvaneAsh, FileAtAnotherRateIsResampledAndSaysSo)
{
    const struct {
        long file, analysis;
    } cases[] = {{22050, 32000}, {192000, 96000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Audio audio = kicks(c.file);
        const std::string input = write("odd.wav", audio);
        const auto result = ash({input, "-o", path("haptic.wav")});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.err.find(std::to_string(c.file) + " Hz"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("resampled to " + std::to_string(c.analysis) + " Hz"), std::string::npos)
            << result.err;

        const Wav wav = readWav(path("haptic.wav"));
        EXPECT_EQ(wav.rate, c.analysis);
        // Allows one frame either way, since the resampled length is rounded.
        EXPECT_NEAR(static_cast<double>(wav.frames()), kSeconds * c.analysis, 1.0);
        for (double kick : kKicks)
            EXPECT_GT(wav.rms(kick, kick + 0.15), 0.05) << kick;
        EXPECT_LT(wav.rms(0.0, kKicks[0] - 0.02), 1e-4);
        // The resampled stream reaches the library whole, in the blocks
        // the tool streams it in.
        const std::vector<double> reference = librarySignal(resampled(audio, c.analysis), c.analysis, false);
        // A looser tolerance than the same-rate tests.
        EXPECT_LT(largestDifference(wav.samples, reference), 1e-5);
    }
    // --rate still chooses the output's rate.
    EXPECT_EQ(hapticsOf(write("odd.wav", kicks(22050)), {"--rate", "1000"}).rate, 1000);
}

TEST_F(KorvaneAsh, ChannelsAreMixedToTheirMean)
{
    // The mono output is the reference. The mean of (2m, 0) is m again, and the mean of (m, -m) is
    // exactly zero.
    const Audio mono = kicks();
    const Wav expected = hapticsOf(write("mono.wav", mono));
    ASSERT_GT(expected.rms(0.0, kSeconds), 0.01);
    const struct {
        const char* name;
        Audio audio;
        bool silent;
    } cases[] = {
        {"same on both", stereo(mono, mono), false},
        {"twice as loud on one, silent on the other", stereo(scaled(mono, 2.0f), scaled(mono, 0.0f)), false},
        {"opposite", stereo(mono, scaled(mono, -1.0f)), true},
    };
    for (const auto& c : cases) {
        const Wav wav = hapticsOf(write("stereo.wav", c.audio));
        ASSERT_EQ(wav.channels, 1) << c.name;
        if (c.silent) {
            // Exactly 0, because m + (-m) cancels without rounding in float.
            EXPECT_EQ(wav.rms(0.0, kSeconds), 0.0) << c.name;
        } else {
            // Exact equality requires that the mix happens before the samples reach the library.
            EXPECT_EQ(wav.samples, expected.samples) << c.name;
        }
    }
}

TEST_F(KorvaneAsh, PresetsShapeTheSignal)
{
    const std::string input = write("kicks.wav", kicks());
    std::vector<std::vector<float>> signals;
    // The mixed-case "Smooth" must be accepted, since hapticsOf expects exit status 0.
    for (const char* preset : {"default", "sharp", "crunchy", "Smooth"}) {
        signals.push_back(hapticsOf(input, {"--preset", preset}).samples);
        EXPECT_FALSE(signals.back().empty()) << preset;
    }
    // Every pair of presets must differ.
    for (std::size_t a = 0; a < signals.size(); ++a)
        for (std::size_t b = a + 1; b < signals.size(); ++b)
            EXPECT_NE(signals[a], signals[b]) << a << " and " << b;
    // The name reaches the library as that preset.
    const Audio audio = kicks();
    // Index 1 is "sharp" by the loop's order.
    EXPECT_LT(largestDifference(signals[1], librarySignal(audio.asDouble(), kRate, false, 0, ASH_PRESET_SHARP)), 1e-6);
}

TEST_F(KorvaneAsh, CsvHasAHeaderAndARowPerSample)
{
    const std::string input = write("kicks.wav", kicks());
    // The WAV at 1000 Hz gives the frame count and the samples the CSV must match.
    const Wav wav = hapticsOf(input, {"--rate", "1000"});
    const auto result = ash({input, "-o", path("haptic.txt"), "--format", "csv", "--rate", "1000"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    std::ifstream in(path("haptic.txt"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time_s,haptic");
    std::vector<std::string> times;
    std::vector<float> values;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        // Exactly one comma per row: a time and one value.
        ASSERT_EQ(line.find(',', comma + 1), std::string::npos) << line;
        times.push_back(line.substr(0, comma));
        values.push_back(std::stof(line.substr(comma + 1)));
    }
    ASSERT_EQ(values.size(), wav.frames());
    EXPECT_EQ(times[0], "0.000000");
    // At 1000 Hz, row 1500 is 1.5 s, printed with six decimals.
    EXPECT_EQ(times[1500], "1.500000");
    // Exact equality requires the CSV to print enough digits for std::stof to recover each float.
    EXPECT_EQ(values, wav.samples);
}

TEST_F(KorvaneAsh, PictureShowsEachBandInItsOwnStrip)
{
    using Picture = AshPicture;
    // Low bursts move rumble and kick; high ones the hats (and the snare
    // band a hair, a pixel high at most: its filter's skirt).
    const struct {
        const char* name;
        Audio audio;
        // Indexed the same way as AshPicture::kBandColours.
        std::array<bool, 4> shown; // rumble, kick, snare, hats
    } cases[] = {
        {"kicks", kicks(), {true, true, false, false}},
        {"hats", bursts(kRate, 15000.0, 0.6, {0.5, 1.5}, 0.1, 0.01), {false, false, false, true}},
    };
    for (const auto& c : cases) {
        const std::string out = path(std::string(c.name) + ".png");
        const auto result = ash({write("in.wav", c.audio), "-o", out});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const PngFile png = PngFile::read(out);
        EXPECT_EQ(png.width, static_cast<unsigned>(Picture::kWidth));
        EXPECT_EQ(png.height, static_cast<unsigned>(Picture::kHeight));
        for (std::size_t band = 0; band < 4; ++band) {
            // Bands expected to move need over 300 pixels of their colour; the others stay under
            // 50, which leaves room for the snare's skirt.
            const int pixels = png.count(Picture::kBandColours[band]);
            if (c.shown[band]) {
                EXPECT_GT(pixels, 300) << c.name << " band " << band;
            } else {
                EXPECT_LT(pixels, 50) << c.name << " band " << band;
            }
        }
    }
}

TEST_F(KorvaneAsh, BadCommandLinesAndFilesExitWithStatus2)
{
    const std::string input = write("kicks.wav", kicks());
    const std::string text = path("notes.txt");
    std::ofstream(text) << "not audio\n";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{input}, "no output file"},
        {{"-o", path("a.wav")}, "no audio file"},
        {{input, input, "-o", path("a.wav")}, "one audio file"},
        {{input, "-o", path("a.mp3")}, "cannot tell the format"},
        {{input, "-o", path("a.wav"), "--format", "mp3"}, "--format"},
        {{input, "-o", path("a.wav"), "--preset", "loud"}, "--preset: expected default, sharp, crunchy or smooth"},
        {{input, "-o", path("a.wav"), "--preset"}, "--preset"},
        {{input, "-o", path("a.wav"), "--rate", "22050"}, "--rate: expected one of 500, 1000"},
        {{input, "-o", path("a.wav"), "--rate", "fast"}, "--rate"},
        {{input, "-o", path("a.wav"), "--loud"}, "unknown option '--loud'"},
        {{path("missing.wav"), "-o", path("a.wav")}, "cannot read"},
        {{text, "-o", path("a.wav")}, "cannot read"},
        {{directory(), "-o", path("a.wav")}, "cannot read"},
        {{input, "-o", path("no/such/dir/a.wav")}, "cannot write"},
        {{input, "-o", path("no/such/dir/a.csv")}, "cannot write"},
        {{input, "-o", path("no/such/dir/a.png")}, "cannot write"},
    };
    for (const Case& c : cases)
        expectRefused(c.args, c.says, path("a.wav"));

    const auto help = ash({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // Help must name the options and the accepted values, including the preset names and rates.
    for (const char* option : {"--output", "--format", "--preset", "crunchy", "--rate", "88200", "resampled"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// The README's picture is what `korvane ash` draws today for the example
// clip, and the clip is what its script makes.
TEST_F(KorvaneAsh, ReadmePictureIsTodaysDrawingOfTheDrumLoop)
{
    const std::string source = KORVANE_SOURCE_DIR;
    const std::string clip = source + "/examples/audio/drum-loop.wav";
    // Regenerates the clip with the example script, to compare it with the committed clip byte for
    // byte.
    const auto made = ChildProcess::run({KORVANE_PYTHON, source + "/examples/audio/make_drum_loop.py", path("loop.wav")});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    // Reads a whole file into a string; a missing file gives an empty string.
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(bytes(path("loop.wav")) == bytes(clip)) << "run examples/audio/make_drum_loop.py again";

    const auto r = ash({clip, "-o", path("ash-drum-loop.png")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const PngFile fresh = PngFile::read(path("ash-drum-loop.png"));
    // The committed README picture must match today's drawing of the committed clip.
    EXPECT_TRUE(fresh.samePixelsAs(PngFile::read(source + "/docs/images/ash-drum-loop.png")))
        << "draw examples/audio/drum-loop.wav again into docs/images/";
    // Each of the four bands moves in the clip.
    for (const auto& colour : AshPicture::kBandColours)
        EXPECT_GT(fresh.count(colour), 100);
}

} // namespace
