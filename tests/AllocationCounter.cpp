/*
 * Counts heap allocations and mutex lock attempts made on one thread while a CountingScope is
 * alive. The executable defines the malloc family and pthread_mutex_lock and pthread_mutex_trylock
 * itself. Each replacement notes the event and then forwards, the allocators to glibc's __libc_*
 * entries and the lock functions to the next definitions found with dlsym. The counters are
 * thread-local, and the scope snapshots them, points the lock log at its own log and later reports
 * the differences and the distinct mutexes seen. Under an address, thread or memory sanitizer
 * nothing is replaced, and canCountAllocations reports false.
 */
#include "AllocationCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under these sanitizers none of the replacements below are compiled, and the fallback definitions
// at the end are used instead.
#define RORORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RORORA_SANITIZED 1
#endif
#endif

#ifndef RORORA_SANITIZED
#include <dlfcn.h>
#include <pthread.h>

// These are glibc's internal allocator entries, so calling them reaches the real allocator without
// coming back through the replacements below.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
// These are per thread, so allocations and locks on other threads never add to a scope's count.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;
// This is set and cleared together with counting by CountingScope, and it points at the live
// scope's log.
thread_local testing_support::AllocationCount* lockLog = nullptr;

void noteLock (const void* mutex)
{
    if (! counting)
        return;
    ++locks;
    if (lockLog == nullptr)
        return;
    // A linear search keeps each mutex only once. Past maxMutexes, new mutexes still add to locks
    // but are not recorded.
    for (int i = 0; i < lockLog->numMutexes; ++i)
        if (lockLog->mutexes[i] == mutex)
            return;
    if (lockLog->numMutexes < testing_support::AllocationCount::maxMutexes)
        lockLog->mutexes[lockLog->numMutexes++] = mutex;
}

void noteAllocation()
{
    if (counting)
        ++allocations;
}

using LockFunction = int (*) (pthread_mutex_t*);
// These stay null until the initialiser below runs, and canCountAllocations checks them.
LockFunction realLock = nullptr;
LockFunction realTryLock = nullptr;

// Resolved before main, while nothing is being counted.
[[maybe_unused]] const bool resolved = [] {
    realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    realTryLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    return true;
}();
} // namespace

// The executable's definitions take precedence over libc's for the whole
// process, the loaded plug-in bundle included.
extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }
    // aligned_alloc is served by __libc_memalign with the same alignment and size.
    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    // It is counted once, like the others, and returns 0 on success or the error code otherwise,
    // since posix_memalign reports errors through its result rather than errno.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return realLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return realTryLock (mutex);
    }
}
#endif

namespace testing_support
{
#ifndef RORORA_SANITIZED
// This is false when either real lock function was not found, since the lock replacements forward
// to them.
bool canCountAllocations() { return realLock != nullptr && realTryLock != nullptr; }
// The constructor snapshots the thread's running totals rather than zeroing them, so result
// reports only what happened since.
CountingScope::CountingScope()
{
    start.allocations = allocations;
    start.locks = locks;
    lockLog = &log;
    counting = true;
}
CountingScope::~CountingScope()
{
    counting = false;
    lockLog = nullptr;
}
// The counts are the differences from the snapshot: allocations at 40 when the scope began and at
// 43 now give 3. The mutex list is copied from the scope's own log.
AllocationCount CountingScope::result() const
{
    auto result = log;
    result.allocations = allocations - start.allocations;
    result.locks = locks - start.locks;
    return result;
}
#else
// This is the sanitized build, where nothing is counted and every result is an empty count.
bool canCountAllocations() { return false; }
CountingScope::CountingScope() = default;
CountingScope::~CountingScope() = default;
AllocationCount CountingScope::result() const { return {}; }
#endif
} // namespace testing_support
