/*
 * Renders one loaded pattern without a vest through UniCore, so load must come first. render
 * creates a sequence, applies the play properties and starts it. It then computes block after
 * block, copying the interleaved samples into m_block and handing them to the sink. It stops at
 * the frame total, when the effect ends, at the stop flag or at a sink failure. The sequence is
 * deleted on every path after it was created.
 */
#include "tools/korvane/OfflineRenderer.h"

#include <algorithm>
#include <cmath>

#include "handlers/EffectProperties.h"

namespace {

constexpr double kBlockSeconds = 0.01;

std::size_t blockFrames(double sampleRate)
{
    // About 10 ms and at least one frame: 480 frames at 48000 Hz.
    return static_cast<std::size_t>(std::max(1.0, std::round(sampleRate * kBlockSeconds)));
}

} // namespace

OfflineRenderer::OfflineRenderer(double sampleRate) : m_core(sampleRate, blockFrames(sampleRate)) {}

bool OfflineRenderer::load(const std::string& document)
{
    m_pattern = m_core.engine().pattern_load_from_kvx(document, -1);
    return m_pattern >= 0;
}

unsigned OfflineRenderer::channelCount()
{
    return m_core.get_channel_count();
}

double OfflineRenderer::sampleRate()
{
    return m_core.get_sample_rate();
}

std::size_t OfflineRenderer::blockSize()
{
    return m_core.get_buffer_size();
}

OfflineRenderer::Outcome OfflineRenderer::render(const Request& request, IRenderSink& sink, const std::atomic<bool>* stop)
{
    Outcome outcome;
    qnc::QuenraCore& engine = m_core.engine();
    const int effect = engine.sequence_new(m_pattern, false, -1);
    if (effect < 0) {
        outcome.playRefused = true;
        return outcome;
    }
    EffectProperties::apply(engine, effect, request.properties);
    if (engine.sequence_play(effect, request.properties.playAtTime, 0.0) != 0) {
        // Deleted here so that a refused play leaves no sequence behind.
        engine.sequence_delete(effect);
        outcome.playRefused = true;
        return outcome;
    }

    const bool fixedLength = request.length > 0.0;
    const double seconds = fixedLength ? request.length : request.limit;
    // For example, the default limit of 60 s at 48000 Hz gives 2880000 frames.
    const auto total = static_cast<std::size_t>(std::llround(seconds * sampleRate()));
    const unsigned channels = channelCount();
    const std::size_t block = blockSize();
    m_block.resize(block * channels);

    bool ended = false;
    while (outcome.frames < total) {
        if (stop && stop->load()) {
            outcome.interrupted = true;
            break;
        }
        m_core.compute();
        // endsHere is true only in the first block computed after the sequence stops playing.
        const bool endsHere = !ended && !engine.sequence_is_playing(effect);
        ended = ended || endsHere;

        // The last block is cut so the output never passes total.
        std::size_t frames = std::min(block, total - outcome.frames);
        for (std::size_t i = 0; i < frames; ++i)
            for (unsigned c = 0; c < channels; ++c)
                m_block[i * channels + c] = static_cast<float>(m_core.get_sample(c, static_cast<unsigned>(i)));
        // The effect ended somewhere in this block: what follows its last
        // sound is not part of it.
        if (endsHere && !fixedLength)
            while (frames > 0 && std::all_of(&m_block[(frames - 1) * channels], &m_block[frames * channels],
                                             [](float v) { return v == 0.0f; }))
                --frames;

        // Trailing all-zero frames were trimmed above. If the whole block was silent, nothing is
        // written but the loop still ends.
        if (frames > 0 && !sink.write(m_block.data(), frames)) {
            outcome.sinkFailed = true;
            break;
        }
        outcome.frames += frames;
        if (endsHere && !fixedLength)
            break;
    }
    // limited means an untimed render used up its limit while the effect still played and nothing
    // else stopped it.
    outcome.limited = !fixedLength && !ended && !outcome.interrupted && !outcome.sinkFailed;
    engine.sequence_delete(effect);
    return outcome;
}
