#include "PendingFileRegistry.h"

#include <unistd.h>

namespace krel
{
namespace
{
    // Zero-initialised static storage: ready before main, with no guard for a handler to trip on.
    PendingFileRegistry registry;
}

PendingFileRegistry& PendingFileRegistry::instance()
{
    return registry;
}

bool PendingFileRegistry::add (const char* path)
{
    for (auto& slot : paths)
    {
        const char* empty = nullptr;
        if (slot.load() == nullptr && slot.compare_exchange_strong (empty, path))
            return true;
    }
    return false;
}

void PendingFileRegistry::remove (const char* path)
{
    for (auto& slot : paths)
    {
        const char* expected = path;
        if (slot.compare_exchange_strong (expected, nullptr))
            return;
    }
}

void PendingFileRegistry::unlinkAll() const
{
    for (const auto& slot : paths)
        if (const char* path = slot.load(); path != nullptr)
            ::unlink (path);
}
} // namespace krel
