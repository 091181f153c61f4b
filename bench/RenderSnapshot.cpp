// Renders a fixed set of scenes through the engine and either writes every
// output sample to a file or compares them with a file written before, to
// show that a change to the engine leaves its output alone (or by how much
// it moves it). Scenes: each example pattern alone; 64 moving vicinities;
// properties (volume, speed, repeats, maximum duration, boosts, play-at and
// latency), fades, pauses and mirrored transforms; a layout loaded while
// effects play. Each at 48000 Hz in 512-sample blocks, 2000 Hz in 20 and
// 250 Hz in 7.
//
// usage: korvane_render_snapshot --write FILE | --compare FILE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchPatterns.h"
#include "quenra-core/src/quenra_core.h"

namespace {

// One scene to render: its name, how many seconds to render, a start hook called once before the
// first block, and an optional step hook (render checks it for null) called before every block.
struct Scene {
    std::string name;
    double seconds;
    // Loads and starts what the scene plays; called once.
    std::function<void(qnc::QuenraCore&)> start;
    // Called before each block with the time reached (seconds).
    std::function<void(qnc::QuenraCore&, double)> step;
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loads the pattern text, makes a sequence of it and plays it at play_at with the given latency.
// It returns the sequence id so callers can go on to set that sequence's properties, such as its
// spatial transform.
int playPattern(qnc::QuenraCore& engine, const std::string& text, double play_at = 0.0, double latency = 0.0)
{
    const int pattern = engine.pattern_load_from_kvx(text, -1);
    const int id = engine.sequence_new(pattern, false, -1);
    engine.sequence_play(id, play_at, latency);
    return id;
}

// Builds the scene list afresh on each call; render calls it once per rate, so the scenes' state
// never carries over between rates.
std::vector<Scene> scenes()
{
    std::vector<Scene> list;
    std::vector<std::filesystem::path> examples;
    for (const auto& entry : std::filesystem::directory_iterator(KORVANE_EXAMPLE_PATTERNS))
        examples.push_back(entry.path());
    // Directory iteration order is unspecified, so the examples are sorted; otherwise the sample
    // offsets written by one run and compared by another could belong to different scenes.
    std::sort(examples.begin(), examples.end());
    for (const auto& path : examples) {
        const std::string text = readFile(path);
        // The pattern text is captured by value, so the lambda still has it after this loop
        // iteration ends.
        list.push_back({"example " + path.filename().string(), 4.0, [text](qnc::QuenraCore& e) { playPattern(e, text); }, nullptr});
    }

    // Sixty-four effects, each turned by 0.1 rad more than the one before on the second axis:
    // effect 10 is turned by 1.0.
    list.push_back({"64 vicinities", 2.0,
                    [](qnc::QuenraCore& e) {
                        for (int i = 0; i < 64; ++i) {
                            const int id = playPattern(e, benchEffectPattern(i));
                            e.property_spatial_transform(id).setRotationAngles(0, 0.1 * i, 0);
                        }
                    },
                    nullptr});

    list.push_back({"properties", 4.0,
                    [](qnc::QuenraCore& e) {
                        // One loaded pattern shared by five sequences, each with its own
                        // properties; the global boost is set after they all start.
                        const int pattern = e.pattern_load_from_kvx(benchEffectPattern(3), -1);
                        const struct {
                            double volume, speed, delay, max, boost, at, latency;
                            unsigned count;
                        } cases[] = {{0.5, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1},   {1.0, 1.7, 0.2, 0.0, 0.1, 0.3, 0.0, 3},
                                     {0.8, 0.6, 0.0, 1.3, 0.0, 0.0, 0.05, 0}, {1.2, 1.0, 0.1, 0.0, -0.2, 1.1, 0.0, 2},
                                     {0.3, 2.5, 0.0, 2.2, 0.3, 0.0, 0.1, 0}};
                        for (const auto& c : cases) {
                            const int id = e.sequence_new(pattern, false, -1);
                            e.property_volume_set(id, c.volume);
                            e.property_speed_set(id, c.speed);
                            e.property_repeat_count_set(id, c.count);
                            e.property_repeat_delay_set(id, c.delay);
                            e.property_max_duration_set(id, c.max);
                            e.property_boost_set(id, c.boost);
                            e.sequence_play(id, c.at, c.latency);
                        }
                        e.config_global_boost_set(0.1);
                    },
                    nullptr});

    // Even effects (0, 2, 4) get the X addition and effects 0 and 3 the Z addition; each is
    // shifted 0.02 further on the second axis, so effect 5 sits at 0.1.
    list.push_back({"fades, pauses, mirrors", 4.0,
                    [](qnc::QuenraCore& e) {
                        for (int i = 0; i < 6; ++i) {
                            const int id = playPattern(e, benchEffectPattern(10 + i));
                            auto& transform = e.property_spatial_transform(id);
                            transform.setXAddition(i % 2 == 0);
                            transform.setZAddition(i % 3 == 0);
                            transform.setTranslation(0, 0.02 * i, 0);
                        }
                    },
                    // Stops with fades, a pause and a transform moved while playing.
                    [last = -1.0](qnc::QuenraCore& e, double t) mutable {
                        // True only for the first block whose start time reaches `at`, since
                        // `last` holds the previous block's start (first -1). At 48000 Hz in
                        // 512-sample blocks, block 75 starts at exactly 0.8 s; at 250 Hz in 7,
                        // block 29 at 0.812 s.
                        auto crossed = [&](double at) { return last < at && t >= at; };
                        if (crossed(0.8))
                            e.sequence_stop(0, 0.5);
                        if (crossed(1.2))
                            e.set_pause(true);
                        if (crossed(1.5))
                            e.set_pause(false);
                        if (crossed(2.0))
                            e.property_spatial_transform(2).setRotationAngles(0, 1.2, 0.4);
                        if (crossed(2.5))
                            e.stop_all(0.7);
                        last = t;
                    }});

    list.push_back({"layout change", 2.0,
                    [](qnc::QuenraCore& e) {
                        for (int i = 0; i < 4; ++i)
                            playPattern(e, benchEffectPattern(20 + i));
                    },
                    [last = -1.0](qnc::QuenraCore& e, double t) mutable {
                        // Fires once, at the first block starting at or after 1.0 s: the layout is
                        // replaced by a Basic one and then filled with four positions while the
                        // effects are still playing.
                        if (last < 1.0 && t >= 1.0) {
                            e.layout() = qnc::Layout(qnc::Layout::Basic);
                            e.layout().fill_layout_from_json(
                                R"({"position": [[0.1, 0.0, -0.12], [0.1, 0.05, -0.12], [0.1, -0.1, 0.1], [-0.1, 0.2, 0.0]]})");
                        }
                        last = t;
                    }});
    return list;
}

// Every sample of every scene at every rate, in order.
std::vector<double> render(std::vector<std::pair<std::string, std::size_t>>& index)
{
    // Each scene is rendered at three sample rates, each with its own block size in samples.
    const struct {
        double rate;
        std::size_t block;
    } rates[] = {{48000, 512}, {2000, 20}, {250, 7}};
    std::vector<double> out;
    for (const auto& [rate, block] : rates) {
        for (const auto& scene : scenes()) {
            // A fresh engine for each scene at each rate, so no sequences, pause or global boost
            // leak from one scene into the next.
            qnc::QuenraCore engine(qnc::Layout(), rate, block);
            scene.start(engine);
            // Rounded up to whole blocks: 4 s at 48000 Hz in 512 is exactly 375 blocks, but 4 s at
            // 250 Hz in 7 is 142.86, so 143 blocks (1001 samples) are rendered.
            const auto blocks = static_cast<std::size_t>(std::ceil(scene.seconds * rate / static_cast<double>(block)));
            // Records where this scene's samples begin; compare uses the next entry's offset as
            // this scene's end.
            index.emplace_back(scene.name + " @ " + std::to_string(static_cast<int>(rate)), out.size());
            for (std::size_t b = 0; b < blocks; ++b) {
                if (scene.step)
                    scene.step(engine, static_cast<double>(b * block) / rate);
                engine.compute();
                // Each block's output is appended channel after channel, so the layout of the
                // output depends on the engine's channel count.
                for (const auto& channel : engine.buffers())
                    out.insert(out.end(), channel.begin(), channel.end());
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for bad usage, 1 for a write failure, a size mismatch or a difference over
    // tolerance, 0 otherwise.
    if (argc != 3 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--compare") != 0)) {
        std::fprintf(stderr, "usage: %s --write FILE | --compare FILE\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, std::size_t>> index;
    const std::vector<double> samples = render(index);
    if (std::strcmp(argv[1], "--write") == 0) {
        std::ofstream file(argv[2], std::ios::binary);
        // Raw doubles in the machine's own representation with no header; a file is only
        // comparable on a machine with the same double layout.
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(double)));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%zu samples written to %s\n", samples.size(), argv[2]);
        return 0;
    }

    std::ifstream file(argv[2], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A different size means the scenes, their lengths or the channel count changed, so per-scene
    // offsets would not line up and nothing is compared.
    if (bytes.size() != samples.size() * sizeof(double)) {
        std::fprintf(stderr, "%s holds %zu samples, this render %zu\n", argv[2], bytes.size() / sizeof(double),
                     samples.size());
        return 1;
    }
    std::vector<double> before(samples.size());
    // Copied into a double vector rather than cast, because the char buffer need not be aligned
    // for doubles.
    std::memcpy(before.data(), bytes.data(), bytes.size());
    double largest = 0.0;
    for (std::size_t s = 0; s < index.size(); ++s) {
        const std::size_t from = index[s].second;
        // The last scene runs to the end of the render.
        const std::size_t to = s + 1 < index.size() ? index[s + 1].second : samples.size();
        double scene = 0.0;
        for (std::size_t i = from; i < to; ++i)
            scene = std::max(scene, std::fabs(samples[i] - before[i]));
        std::printf("%-40s %zu samples, largest difference %.3g\n", index[s].first.c_str(), to - from, scene);
        largest = std::max(largest, scene);
    }
    std::printf("largest difference over %zu samples: %.3g\n", samples.size(), largest);
    // An absolute tolerance of 1e-6 on every sample; an empty render passes with a largest
    // difference of 0.
    return largest <= 1e-6 ? 0 : 1;
}
