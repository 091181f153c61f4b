#include "tools/korvane/EffectLength.h"

#include "tools/korvane/IRenderSink.h"
#include "tools/korvane/OfflineRenderer.h"

namespace {

// Takes the frames and keeps nothing: only their count matters.
class NullSink : public IRenderSink {
public:
    bool write(const float*, std::size_t) override { return true; }
    bool finish() override { return true; }
    const std::string& error() const override { return m_error; }

private:
    std::string m_error;
};

// The lowest rate the engine renders at: the length is what is wanted.
constexpr double kRate = 500.0;
constexpr double kLongest = 600.0;

} // namespace

std::optional<double> EffectLength::of(const std::string& document, const kvn_effect_properties_t& properties)
{
    if (properties.repeatCount == 0 && properties.maxDuration == 0.0f)
        return std::nullopt; // endless
    OfflineRenderer renderer(kRate);
    if (!renderer.load(document))
        return std::nullopt;
    NullSink sink;
    const auto outcome = renderer.render({properties, 0.0, kLongest}, sink);
    if (outcome.limited || outcome.playRefused)
        return std::nullopt;
    return static_cast<double>(outcome.frames) / renderer.sampleRate();
}
