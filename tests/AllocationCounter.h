#pragma once

// Counts heap allocations and mutex locks made by the calling thread while a
// scope is open. Available where the test binary can replace malloc itself
// (not under sanitizers, which own the allocator).
namespace testing_support
{
bool canCountAllocations();

struct AllocationCount
{
    long allocations = 0;
    long locks = 0;
    // The distinct mutexes locked (the first few), to tell whose locks they were.
    static constexpr int maxMutexes = 16;
    const void* mutexes[maxMutexes] {};
    int numMutexes = 0;
};

class CountingScope
{
public:
    CountingScope();
    ~CountingScope();
    AllocationCount result() const;

private:
    AllocationCount start, log;
};
} // namespace testing_support
