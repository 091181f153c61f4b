/*
 * Validates the parameters for a new ash_ handle, then picks the ASH implementation that matches
 * the buffer type and the compute precision. Ownership passes to the caller as a raw pointer, and
 * free() takes it back and deletes it. An allocation failure turns into an error code instead of
 * an exception.
 */
#include "ash/BaseASH.h"

#include <memory>
#include <new>

#include "ash/ASH.h"

namespace {

bool isListedRate(int rate)
{
    // Only these exact rates are accepted. 22050, for instance, is rejected.
    for (int listed : {500, 1000, 2000, 4000, 8000, 16000, 32000, 44100, 48000, 88200, 96000})
        if (rate == listed)
            return true;
    return false;
}

template <typename IO>
std::unique_ptr<BaseASH> makeFor(ash_sample_rate_t rate, unsigned channels, ash_compute_t computeType)
{
    // Any compute type other than float selects double. make() has already limited the value to
    // the two valid ones.
    if (computeType == ASH_COMPUTE_FLOAT)
        return std::make_unique<ASH<IO, float>>(rate, channels);
    return std::make_unique<ASH<IO, double>>(rate, channels);
}

} // namespace

BaseASH* BaseASH::make(ash_sample_rate_t rate, unsigned channels, ash_buffer_t bufferType,
                       ash_compute_t computeType, ash_error_t& error)
{
    // All checks run before any allocation, so a rejected call creates nothing.
    if (!isListedRate(static_cast<int>(rate)) || channels < 1 || channels > kMaxChannels ||
        bufferType < ASH_BUFFER_INT16 || bufferType > ASH_BUFFER_DOUBLE || computeType < ASH_COMPUTE_FLOAT ||
        computeType > ASH_COMPUTE_DOUBLE) {
        error = ASH_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::unique_ptr<BaseASH> ash;
    try {
        switch (bufferType) {
        case ASH_BUFFER_INT16: ash = makeFor<int16_t>(rate, channels, computeType); break;
        case ASH_BUFFER_INT32: ash = makeFor<int32_t>(rate, channels, computeType); break;
        case ASH_BUFFER_FLOAT: ash = makeFor<float>(rate, channels, computeType); break;
        // The range check has already limited the buffer type, so double is the only value that
        // reaches this default.
        default: ash = makeFor<double>(rate, channels, computeType); break;
        }
    } catch (const std::bad_alloc&) {
        error = ASH_ERROR_MEMORY;
        return nullptr;
    }
    error = ASH_SUCCESS;
    return ash.release();
}

void BaseASH::free(BaseASH* ash)
{
    // The owning pointer deletes the handle through the virtual destructor of the concrete ASH. A
    // null pointer does nothing.
    std::unique_ptr<BaseASH> owned(ash);
}
