/*
 * Builds a RepeatedEffect's repetition manager from one sample's JSON keys, in the child's time
 * base.
 */
#include "quenra-core/src/repeated_effect.h"

#include <algorithm>
#include <memory>

namespace qnc {

namespace {

RepeatMgr<Effect> make_repetition(const nlohmann::json& sample, double previous_end)
{
    // A sample starting before the previous end gets no gap: timestamp 2.0 after an end at 1.5
    // gives 0.5.
    const double gap = std::max(sample["timestamp"].get<double>() - previous_end, 0.0);
    const double preDelay = sample["preDelay"].get<double>();
    const double postDelay = sample["postDelay"].get<double>();
    const double maxDuration = sample["maxDuration"].get<double>();
    // maxDuration 0 means no limit; otherwise the limit is counted from the gap's start, so it
    // adds the gap.
    return RepeatMgr<Effect>(std::make_unique<Effect>(sample), gap + preDelay, preDelay + postDelay,
                             sample["repeatCount"].get<uint32_t>(), maxDuration == 0.0 ? 0.0 : gap + maxDuration,
                             /*caller_time_base=*/false);
}

} // namespace

RepeatedEffect::RepeatedEffect(const nlohmann::json& sample, double previous_end)
    : m_repeat(make_repetition(sample, previous_end))
{
}

} // namespace qnc
