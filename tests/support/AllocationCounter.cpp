/*
 * Counts heap allocations by defining the C allocation functions, so every call made in the
 * program reaches these and is forwarded to glibc's own entry points. Each allocating call adds
 * one to a process-wide atomic total and one to a per-thread total; free is passed through
 * uncounted.
 */
#include "support/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
// glibc's internal entry points; calling malloc here would recurse into the replacement.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long> g_allocations{0};
// Static thread storage of the executable: reading it allocates nothing.
thread_local long t_allocations = 0;

void noteAllocation()
{
    // Atomic because allocations happen on every thread; the thread_local needs no
    // synchronisation.
    ++g_allocations;
    ++t_allocations;
}

} // namespace

long allocationCount()
{
    return g_allocations.load();
}

long allocationCountOnThisThread()
{
    return t_allocations;
}

extern "C" {

void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    // Every realloc counts as one, whether it grows, shrinks or moves the block.
    noteAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    // On failure *out is left untouched and ENOMEM is returned.
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p)
{
    __libc_free(p);
}

} // extern "C"
