// compute() allocates nothing in the steady state. Every heap allocation of
// this program, from operator new or straight from malloc (as Eigen does),
// is counted by replacing the C allocation functions, so the test has a
// program of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quenra-core/src/quenra_core.h"
#include "support/PatternDocuments.h"
#include "support/AllocationCounter.h"

namespace {

void expectNoAllocationAt(double rate)
{
    using PatternDocuments::Sample;
    // Sixteen effects placed by moving vicinities, with volume envelopes,
    // repeating without end; some with weights.
    qnc::Layout layout;
    qnc::QuenraCore engine(layout, rate, 20);
    for (int i = 0; i < 16; ++i) {
        Sample s;
        s.signalIndex = static_cast<unsigned>(i * 11 % 204);
        s.repeatCount = 0;
        s.speed = 0.5 + 0.1 * i;
        s.volumeKeyframes = nlohmann::json::parse(R"([{"timestamp": 0, "volume": 20}, {"timestamp": 0.5, "volume": 100}])");
        if (i % 4 != 0)
            s.path = {{{0.1, -0.2, -0.1}, {-0.1, 0.2, 0.1}}};
        const int pattern = engine.pattern_load_from_kvx(PatternDocuments::pattern({s}), -1);
        const int id = engine.sequence_new(pattern, false, -1);
        engine.property_spatial_transform(id).setRotationAngles(0, 0.3 * i, 0);
        EXPECT_EQ(engine.sequence_play(id, 0, 0), 0);
    }
    for (int i = 0; i < 50; ++i) // warm-up: work buffers reach their size
        engine.compute();

    const long before = allocationCount();
    for (int i = 0; i < 2000; ++i)
        engine.compute();
    EXPECT_EQ(allocationCount() - before, 0);

    // The counter does count, through operator new and through malloc.
    const long beforeMalloc = allocationCount();
    void* volatile block = std::malloc(64); // kept, so the call is not optimised away
    std::free(block);
    EXPECT_EQ(allocationCount() - beforeMalloc, 1);
    const long beforeNew = allocationCount();
    engine.sequence_new(0, false, -1);
    EXPECT_GT(allocationCount() - beforeNew, 0);
}

} // namespace

TEST(EngineAllocation, ComputeAllocatesNothingOnceRunning)
{
    // At 250 Hz most signals pass the anti-aliasing filter; at 2000 Hz few do.
    for (double rate : {2000.0, 250.0}) {
        SCOPED_TRACE(rate);
        expectNoAllocationAt(rate);
    }
}
