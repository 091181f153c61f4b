#include "stream/HandoffSignal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The futex deadline below is absolute on CLOCK_MONOTONIC, which is what
// steady_clock reads on Linux.
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

namespace {

long futex(uint32_t* word, int op, uint32_t value, const timespec* timeout, uint32_t mask)
{
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, mask);
}

} // namespace

uint32_t HandoffSignal::value() const
{
    return std::atomic_ref<uint32_t>(m_word).load(std::memory_order_acquire);
}

void HandoffSignal::notify()
{
    std::atomic_ref<uint32_t>(m_word).fetch_add(1, std::memory_order_acq_rel);
    futex(&m_word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, 0);
}

void HandoffSignal::wait(uint32_t seen) const
{
    // Returns at once when the value has already moved; a spurious wake-up
    // only makes the caller check its flags again.
    futex(&m_word, FUTEX_WAIT_PRIVATE, seen, nullptr, 0);
}

bool HandoffSignal::waitUntil(uint32_t seen, Clock::time_point deadline) const
{
    const auto sinceEpoch = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const timespec limit{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count())};
    while (value() == seen) {
        if (Clock::now() >= deadline)
            return false;
        // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
        if (futex(&m_word, FUTEX_WAIT_BITSET_PRIVATE, seen, &limit, FUTEX_BITSET_MATCH_ANY) < 0 && errno == ETIMEDOUT)
            return value() != seen;
    }
    return true;
}
