// libFuzzer target: body layout documents ({"position": [[x, y, z], ...]}),
// loaded into a basic layout. A layout that loads is then used by the engine
// for a few short buffers of two patterns, one placed by vicinities (moving,
// so that the weights are computed anew) and one by a weights array of the
// capsule's 20 actuators, whatever the number of positions.
//
// Must hold: no crash, leak or undefined behaviour; a refused document
// leaves the layout as it was; a loaded one has one actuator per triple,
// in document order; the engine renders one buffer per actuator, every
// sample a number in -1..1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "quenra-core/src/ilayout.h"
#include "quenra-core/src/layout.h"
#include "quenra-core/src/log.h"
#include "quenra-core/src/quenra_core.h"
#include "quenra-core/src/result.h"

#include "FuzzCheck.h"

namespace {

constexpr const char* kVicinityPattern = R"({"duration": 1, "tracks": [{"volume": 100, "samples": [{
  "timestamp": 0, "maxDuration": 0, "preDelay": 0, "postDelay": 0, "repeatCount": 0, "repeatSpat": false,
  "signalIndex": 3, "speed": 1, "startCrop": 0, "stopCrop": 0, "volumeKeyframes": [],
  "spatKeyframes": [
    {"timestamp": 0, "vicinities": [{"position": [0.1, 0.2, -0.1], "orientation": [1, 0, 0, 0],
                                     "scale": [0.1, 0.1, 0.1], "amplitude": 100}]},
    {"timestamp": 0.02, "vicinities": [{"position": [-0.1, -0.2, 0.1], "orientation": [0, 0, 1, 0],
                                        "scale": [0.3, 0.05, 0.2], "amplitude": 80}]}]}]}]})";

constexpr const char* kWeightsPattern = R"({"duration": 1, "tracks": [{"volume": 100, "samples": [{
  "timestamp": 0, "maxDuration": 0, "preDelay": 0, "postDelay": 0, "repeatCount": 0, "repeatSpat": false,
  "signalIndex": 5, "speed": 1, "startCrop": 0, "stopCrop": 0, "volumeKeyframes": [],
  "spatKeyframes": [{"timestamp": 0, "weights": [1, 0, 0.5, 0, 0, 1, 0, 0, 0, 0.25, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1]}]}]}]})";

class LayoutUse {
public:
    static constexpr double kRate = 2000.0;
    static constexpr std::size_t kBufferSize = 40;
    static constexpr int kBuffers = 2;

    LayoutUse() : m_engine(qnc::Layout(qnc::Layout::Basic), kRate, kBufferSize)
    {
        m_vicinities = m_engine.pattern_load_from_kvx(kVicinityPattern, -1);
        m_weights = m_engine.pattern_load_from_kvx(kWeightsPattern, -1);
        FUZZ_CHECK(m_vicinities >= 0 && m_weights >= 0);
    }

    void run(const std::string& text)
    {
        qnc::Layout layout(qnc::Layout::Basic);
        const Eigen::Matrix3Xd before = layout.get_layout()->getPositions();
        const int result = layout.fill_layout_from_json(text);
        const Eigen::Matrix3Xd& positions = layout.get_layout()->getPositions();
        if (result != 0) {
            FUZZ_CHECK(result == qnc::eCoreInvalidLayout);
            FUZZ_CHECK(!layout.is_changed() && positions.cols() == before.cols() &&
                         positions.cwiseEqual(before).all());
            return;
        }
        FUZZ_CHECK(layout.is_changed());
        checkPositions(text, positions);
        render(layout);
    }

private:
    // The positions are the document's triples, in order (NaN cannot come
    // from JSON, so equality holds).
    static void checkPositions(const std::string& text, const Eigen::Matrix3Xd& positions)
    {
        const auto document = nlohmann::json::parse(text);
        const auto& triples = document.at("position");
        FUZZ_CHECK(static_cast<std::size_t>(positions.cols()) == triples.size());
        for (std::size_t i = 0; i < triples.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k)
                FUZZ_CHECK(positions(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) ==
                             triples[i][k].get<double>());
    }

    void render(const qnc::Layout& layout)
    {
        m_engine.layout_set(layout);
        for (const int pattern : {m_vicinities, m_weights}) {
            const int sequence = m_engine.sequence_new(pattern, false, -1);
            FUZZ_CHECK(sequence >= 0 && m_engine.sequence_play(sequence, 0, 0) == 0);
        }
        for (int b = 0; b < kBuffers; ++b) {
            m_engine.compute();
            FUZZ_CHECK(m_engine.buffers().size() == layout.get_actuator_count());
            for (const auto& buffer : m_engine.buffers())
                for (const double sample : buffer)
                    FUZZ_CHECK(std::isfinite(sample) && sample >= -1.0 && sample <= 1.0);
        }
        for (int id = 0; id < 2; ++id)
            m_engine.sequence_delete(id);
        m_engine.sequence_reset_auto_id();
    }

    qnc::QuenraCore m_engine;
    int m_vicinities = -1;
    int m_weights = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool silenced = (qnc::set_log_callback(nullptr), qnc::set_log_level(qnc::log::kError + 1), true);
    (void)silenced;
    static LayoutUse use;
    use.run(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
