// libFuzzer target: pattern documents, as an application hands them to
// kvn_loadPatternFromJSON(). Any text goes through the engine's parser and
// validator; a document it accepts is then played for a few short buffers by
// the engine (the model builders meet whatever values it holds: huge counts,
// extreme times, speeds and volumes) and turned into play commands by the
// legacy back-end.
//
// Must hold: no crash, leak, hang or undefined behaviour; the legacy
// back-end loads what the engine loads, except what needs more than its
// slots; every rendered sample is a number in -1..1; every play command the
// legacy back-end fills fits its buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Logger.h"
#include "legacy/Pattern.h"
#include "legacy/TransformationParameters.h"
#include "quenra-core/src/layout.h"
#include "quenra-core/src/log.h"
#include "quenra-core/src/quenra_core.h"

#include "FuzzCheck.h"

namespace {

class PatternPlay {
public:
    // Output of the streaming back-end's kind (20 actuators); short buffers
    // keep an execution cheap.
    static constexpr double kRate = 2000.0;
    static constexpr std::size_t kBufferSize = 48;
    static constexpr int kBuffers = 3;
    // The second play runs fast, so that the buffers reach the later samples,
    // repetitions and key frames of the document.
    static constexpr double kFastSpeed = 40.0;

    PatternPlay() : m_engine(qnc::Layout(), kRate, kBufferSize) {}

    // The engine's verdict on the text, and a short play of what it
    // accepted: the most samples it plays at once, or -1 when refused.
    int run(const std::string& text)
    {
        const int pattern = m_engine.pattern_load_from_kvx(text, -1);
        if (pattern < 0)
            return -1;
        const int simultaneous = m_engine.pattern_get_max_simultaneous_effects(pattern);
        FUZZ_CHECK(simultaneous >= 0);
        const int normal = m_engine.sequence_new(pattern, false, -1);
        const int fast = m_engine.sequence_new(pattern, false, -1);
        FUZZ_CHECK(normal >= 0 && fast >= 0);
        m_engine.property_speed_set(fast, kFastSpeed);
        FUZZ_CHECK(m_engine.sequence_play(normal, 0, 0) == 0);
        FUZZ_CHECK(m_engine.sequence_play(fast, 0, 0) == 0);
        for (int b = 0; b < kBuffers; ++b) {
            m_engine.compute();
            for (const auto& buffer : m_engine.buffers())
                for (const double sample : buffer)
                    FUZZ_CHECK(std::isfinite(sample) && sample >= -1.0 && sample <= 1.0);
        }
        (void)m_engine.sequence_get_duration(normal);
        m_engine.clear();
        m_engine.pattern_reset_auto_id();
        m_engine.sequence_reset_auto_id();
        return simultaneous;
    }

private:
    qnc::QuenraCore m_engine;
};

// The legacy back-end's reading of a text the engine loaded, and the play
// command of every sample, with the default transform and every mirror.
void legacyRun(const std::string& text, int simultaneous)
{
    int error = 0;
    const auto pattern = Pattern::make(text, error);
    const bool fits = simultaneous <= Pattern::kMaxSlots;
    FUZZ_CHECK((pattern != nullptr) == fits && (error == 0) == fits);
    if (!pattern)
        return;
    FUZZ_CHECK(pattern->getNbSlots() == simultaneous);
    TransformationParameters transform;
    transform.frontBackAddition = transform.upDownAddition = transform.rightLeftAddition = true;
    for (int t = 0; t < pattern->getNbTracks(); ++t) {
        for (int s = 0; s < pattern->getNbSamples(t); ++s) {
            unsigned char command[Track::kCommandSize];
            const int length = pattern->fillDataVector(t, s, 100.0f, 1.0f, false, 0.0f, transform, 0, 0, true, command);
            FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) <= Track::kCommandSize);
            (void)pattern->getTrackSampleEndTimestamp(t, s);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Nothing is logged: formatting every refusal would cost more than the parse.
    static const bool silenced = (Logger::setLogCallback(nullptr), qnc::set_log_callback(nullptr),
                                  qnc::set_log_level(qnc::log::kError + 1), true);
    (void)silenced;
    static PatternPlay play;

    // The library reads the text up to its first NUL, as a C string.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The legacy back-end validates with the engine's own checks: only what
    // the engine loads is worth its second parse.
    const int simultaneous = play.run(text);
    if (simultaneous >= 0)
        legacyRun(text, simultaneous);
    return 0;
}
