#pragma once

// Counts heap allocations made by the current thread while a ScopedAllocationCount is alive.
// Sanitizer builds replace the allocator themselves, so counting is off there.
namespace AllocationCounter
{
    bool isAvailable() noexcept;
    long long count() noexcept;

    struct Scope
    {
        Scope() noexcept;
        ~Scope();
        long long allocations() const noexcept;
        long long start;
    };
}
