#include "LoudnessBlocks.h"

#include <cmath>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
    // BS.1770: loudness = -0.691 + 10 log10 (mean square, K-weighted and summed over channels).
    double energyOf (double lufs)     { return std::pow (10.0, (lufs + 0.691) / 10.0); }
    double loudnessOfEnergy (double e) { return -0.691 + 10.0 * std::log10 (e); }

    constexpr int maxBin = 200000;   // 2000 LU above the gate: far past any real reading
}

void LoudnessBlocks::addTo (Bins& bins, double lufs)
{
    if (! std::isfinite (lufs) || lufs < absoluteGateLufs)
        return;
    bins[std::min (maxBin, (int) std::lround ((lufs - absoluteGateLufs) / binLu))] += 1;
}

double LoudnessBlocks::loudnessOf (int bin)
{
    return absoluteGateLufs + bin * binLu;
}

void LoudnessBlocks::addMomentary (double lufs)   { addTo (momentary, lufs); }
void LoudnessBlocks::addShortTerm (double lufs)   { addTo (shortTerm, lufs); }

void LoudnessBlocks::add (const LoudnessBlocks& other)
{
    for (const auto& [bin, count] : other.momentary)
        momentary[bin] += count;
    for (const auto& [bin, count] : other.shortTerm)
        shortTerm[bin] += count;
}

std::optional<double> LoudnessBlocks::integratedLufs() const
{
    // Blocks at or above the absolute gate are all that is kept; the relative gate is 10 LU under
    // their mean.
    double sum = 0.0;
    int64 count = 0;
    for (const auto& [bin, n] : momentary)
    {
        sum += (double) n * energyOf (loudnessOf (bin));
        count += n;
    }
    if (count == 0)
        return std::nullopt;

    const double relativeGate = loudnessOfEnergy (sum / (double) count) - 10.0;
    sum = 0.0;
    count = 0;
    for (const auto& [bin, n] : momentary)
        if (loudnessOf (bin) >= relativeGate)
        {
            sum += (double) n * energyOf (loudnessOf (bin));
            count += n;
        }
    if (count == 0)
        return std::nullopt;
    return loudnessOfEnergy (sum / (double) count);
}

std::optional<double> LoudnessBlocks::loudnessRangeLu() const
{
    // EBU Tech 3342: the short-term blocks above the absolute gate and 20 LU under their mean; the
    // range from the 10th to the 95th percentile, indexed as libebur128 does.
    double sum = 0.0;
    int64 count = 0;
    for (const auto& [bin, n] : shortTerm)
    {
        sum += (double) n * energyOf (loudnessOf (bin));
        count += n;
    }
    if (count == 0 || ! integratedLufs())
        return std::nullopt;

    const double relativeGate = loudnessOfEnergy (sum / (double) count) - 20.0;
    std::vector<std::pair<int, int64>> gated;
    int64 gatedCount = 0;
    for (const auto& [bin, n] : shortTerm)
        if (loudnessOf (bin) >= relativeGate)
        {
            gated.emplace_back (bin, n);
            gatedCount += n;
        }
    if (gatedCount == 0)
        return 0.0;

    const auto loudnessAt = [&gated] (int64 index)
    {
        for (const auto& [bin, n] : gated)
        {
            if (index < n)
                return loudnessOf (bin);
            index -= n;
        }
        return loudnessOf (gated.back().first);
    };
    const auto low = (int64) ((double) (gatedCount - 1) * 0.10 + 0.5);
    const auto high = (int64) ((double) (gatedCount - 1) * 0.95 + 0.5);
    return loudnessAt (high) - loudnessAt (low);
}

var LoudnessBlocks::binsToVar (const Bins& bins)
{
    Array<var> list;
    if (bins.empty())
        return list;
    const int first = bins.begin()->first, last = bins.rbegin()->first;
    list.add (first);
    for (int bin = first; bin <= last; ++bin)
    {
        const auto found = bins.find (bin);
        list.add (found == bins.end() ? (int64) 0 : found->second);
    }
    return list;
}

bool LoudnessBlocks::binsFromVar (const var& list, Bins& bins)
{
    const auto* items = list.getArray();
    if (items == nullptr)
        return false;
    if (items->isEmpty())
        return true;

    const int first = (int) items->getUnchecked (0);
    if (first < 0 || first + items->size() - 1 > maxBin + 1)
        return false;
    for (int i = 1; i < items->size(); ++i)
    {
        const auto count = (int64) items->getUnchecked (i);
        if (count < 0)
            return false;
        if (count > 0)
            bins[first + i - 1] = count;
    }
    return true;
}

var LoudnessBlocks::toVar() const
{
    auto object = std::make_unique<DynamicObject>();
    object->setProperty ("momentary", binsToVar (momentary));
    object->setProperty ("short_term", binsToVar (shortTerm));
    return var (object.release());
}

std::optional<LoudnessBlocks> LoudnessBlocks::fromVar (const var& v)
{
    LoudnessBlocks blocks;
    if (! binsFromVar (v["momentary"], blocks.momentary) || ! binsFromVar (v["short_term"], blocks.shortTerm))
        return std::nullopt;
    return blocks;
}
} // namespace krel
