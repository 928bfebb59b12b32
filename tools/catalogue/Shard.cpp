/*
 * Parses the --shard K/N argument into a Shard.
 */
#include "Shard.h"

namespace krel
{
using namespace juce;

std::optional<Shard> Shard::parse (const String& text)
{
    const auto k = text.upToFirstOccurrenceOf ("/", false, false).trim();
    const auto n = text.fromFirstOccurrenceOf ("/", false, false).trim();
    // Allowing at most six digits keeps getIntValue() within int range before the range check.
    const auto isWholeNumber = [] (const String& s) { return s.isNotEmpty() && s.length() <= 6 && s.containsOnly ("0123456789"); };

    if (! text.containsChar ('/') || ! isWholeNumber (k) || ! isWholeNumber (n))
        return std::nullopt;
    const Shard shard { k.getIntValue(), n.getIntValue() };
    // E.g. "2/3" gives index 2 of 3, while "0/3", "4/3" and "2/3/4" (whose N reads "3/4") give
    // nothing.
    if (shard.count < 1 || shard.count > maxCount || shard.index < 1 || shard.index > shard.count)
        return std::nullopt;
    return shard;
}
} // namespace krel
