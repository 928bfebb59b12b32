#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace krel
{
// One part of a batch's list for one machine (--shard K/N): the units (files, or whole albums)
// at positions K-1, K-1+N, K-1+2N... of the list in its fixed order. Every machine given the same
// list takes the same part, and the N parts together are the list, each unit in exactly one.
struct Shard
{
    int index = 1;   // K, from 1
    int count = 1;   // N

    // "K/N" with 1 <= K <= N; nothing for anything else.
    static std::optional<Shard> parse (const juce::String& text);

    bool takes (int unitPosition) const   { return unitPosition % count == index - 1; }
    bool isWholeList() const              { return count == 1; }

    static constexpr int maxCount = 100000;
};
} // namespace krel
