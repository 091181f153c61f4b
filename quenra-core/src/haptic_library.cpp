#include "quenra-core/src/haptic_library.h"

#include "quenra-core/signals/signal_table.h"

// The signal part of the library: a view of the generated table and of the
// constant sample block. The filter part lives in biquad_filters.cpp.
namespace qnc::library {

static_assert(detail::kSignalTableSize == kSignalCount, "the generated table must hold every signal");

std::size_t signal_count()
{
    return kSignalCount;
}

unsigned sample_rate()
{
    return kSampleRate;
}

uint64_t size(std::size_t i)
{
    return detail::kSignalTable[i].size;
}

const char* name(std::size_t i)
{
    return detail::kSignalTable[i].name;
}

float min_frequency(std::size_t i)
{
    return detail::kSignalTable[i].min_frequency;
}

float max_frequency(std::size_t i)
{
    return detail::kSignalTable[i].max_frequency;
}

const float* data(std::size_t i, std::size_t offset)
{
    return qnc_signal_samples_begin + detail::kSignalTable[i].offset + offset;
}

} // namespace qnc::library
