/*
 * Counts heap allocations made on a thread while a Scope is alive. It does this by replacing the C
 * allocation functions and the global operator new and delete, and forwarding them to glibc's
 * internal entry points. Each allocating call bumps a thread-local counter, but only while the
 * counting flag is set. Scope records the counter when it is built, and allocations() returns how
 * much it has grown since. In sanitizer builds the replacements are compiled out and isAvailable
 * returns false, so a test can skip instead of reading a count that is always zero.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Clang reports sanitizers through __has_feature.
  #define KREL_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC defines these macros instead, so both compilers are covered.
 #define KREL_SANITIZED 1
#endif

namespace
{
    // Thread-local, so allocations made on other threads while a Scope is alive are not counted.
    thread_local bool counting = false;
    thread_local long long allocationCount = 0;
}

namespace AllocationCounter
{
   #if KREL_SANITIZED
    bool isAvailable() noexcept { return false; }
   #else
    bool isAvailable() noexcept { return true; }
   #endif

    long long count() noexcept { return allocationCount; }

    // start is read before counting turns on, so the constructor itself adds nothing to the count.
    Scope::Scope() noexcept : start (allocationCount) { counting = true; }
    Scope::~Scope() { counting = false; }
    long long Scope::allocations() const noexcept { return allocationCount - start; }
}

#if ! KREL_SANITIZED
// glibc's own entry points, so the replacements below can forward without recursion.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

static inline void noteAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

extern "C" void* malloc (size_t size)                 { noteAllocation(); return __libc_malloc (size); }
extern "C" void* calloc (size_t n, size_t size)       { noteAllocation(); return __libc_calloc (n, size); }
extern "C" void* realloc (void* p, size_t size)       { noteAllocation(); return __libc_realloc (p, size); }
// Releasing memory is never counted. Only calls that hand out memory are.
extern "C" void free (void* p)                        { __libc_free (p); }
extern "C" int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : 12;
}

extern "C" void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
extern "C" void* memalign (size_t alignment, size_t size)      { noteAllocation(); return __libc_memalign (alignment, size); }

void* operator new (size_t size)
{
    noteAllocation();
    // A request for zero bytes becomes one byte, so operator new still returns a distinct non-null
    // pointer. When glibc returns null, std::bad_alloc is thrown.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array new counts once.
void* operator new[] (size_t size)                                   { return operator new (size); }
// The nothrow forms count in the same way but return null on failure instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept      { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept    { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept                               { __libc_free (p); }
void operator delete[] (void* p) noexcept                             { __libc_free (p); }
void operator delete (void* p, size_t) noexcept                       { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept                     { __libc_free (p); }
#endif
