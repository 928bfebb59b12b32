/*
 * Keeps loudness blocks as counts in 0.01 LU bins numbered up from the -70 LUFS gate, and computes
 * integrated loudness and loudness range by turning each bin back into energy. Bins from several
 * sources merge by adding counts. toVar and fromVar carry each map as one dense run that starts at
 * its lowest non-empty bin.
 */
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
    // Non-finite readings (such as -inf for silence) and blocks under the gate are never counted.
    // Example: -23.004 LUFS gives 46.996 / 0.01 = 4699.6, rounded to bin 4700, which reads back as
    // -23.00.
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

LoudnessBlocks::Gated LoudnessBlocks::gated (const Bins& bins, double gateLufs)
{
    Gated result;
    for (const auto& [bin, n] : bins)
        if (loudnessOf (bin) >= gateLufs)
        {
            // Every block in a bin is taken at the bin's loudness; energies, not LUFS values, are
            // averaged, as the gating needs.
            result.energySum += (double) n * energyOf (loudnessOf (bin));
            result.count += n;
        }
    return result;
}

std::optional<double> LoudnessBlocks::integratedLufs() const
{
    // Blocks at or above the absolute gate are all that is kept; the relative gate is 10 LU under
    // their mean.
    const auto kept = gated (momentary, absoluteGateLufs);
    if (kept.count == 0)
        return std::nullopt;
    // Example: if the kept blocks' mean energy reads -20 LUFS, the relative gate is -30 LUFS, and
    // only bins at or above it enter the final mean.
    const auto passed = gated (momentary, loudnessOfEnergy (kept.meanEnergy()) - 10.0);
    if (passed.count == 0)
        return std::nullopt;
    return loudnessOfEnergy (passed.meanEnergy());
}

std::optional<double> LoudnessBlocks::loudnessRangeLu() const
{
    // EBU Tech 3342: the short-term blocks above the absolute gate and 20 LU under their mean; the
    // range from the 10th to the 95th percentile, indexed as libebur128 does.
    const auto kept = gated (shortTerm, absoluteGateLufs);
    // A range needs an integrated loudness, so silence gives no range rather than a range of zero.
    if (kept.count == 0 || ! integratedLufs())
        return std::nullopt;

    const double relativeGate = loudnessOfEnergy (kept.meanEnergy()) - 20.0;
    std::vector<std::pair<int, int64>> passed;
    int64 passedCount = 0;
    for (const auto& [bin, n] : shortTerm)
        if (loudnessOf (bin) >= relativeGate)
        {
            passed.emplace_back (bin, n);
            passedCount += n;
        }
    if (passedCount == 0)
        return 0.0;

    // Walks the passed bins from lowest to highest, subtracting each count until the index falls
    // inside a bin.
    const auto loudnessAt = [&passed] (int64 index)
    {
        for (const auto& [bin, n] : passed)
        {
            if (index < n)
                return loudnessOf (bin);
            index -= n;
        }
        return loudnessOf (passed.back().first);
    };
    // Percentile indices are rounded by adding 0.5 and truncating: with 21 blocks, low = 2.5 → 2
    // and high = 19.5 → 19.
    const auto low = (int64) ((double) (passedCount - 1) * 0.10 + 0.5);
    const auto high = (int64) ((double) (passedCount - 1) * 0.95 + 0.5);
    return loudnessAt (high) - loudnessAt (low);
}

var LoudnessBlocks::binsToVar (const Bins& bins)
{
    Array<var> list;
    if (bins.empty())
        return list;
    const int first = bins.begin()->first, last = bins.rbegin()->first;
    list.add (first);
    // Empty bins inside the run are written as zeros, so a count's position alone gives its bin
    // index.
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
    // The last count lands in bin first + size - 2, which must not pass maxBin.
    if (first < 0 || first + items->size() - 1 > maxBin + 1)
        return false;
    for (int i = 1; i < items->size(); ++i)
    {
        const auto count = (int64) items->getUnchecked (i);
        if (count < 0)
            return false;
        // Zero counts are skipped, so bins read back compare equal to the bins that wrote them.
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
    // A missing or malformed list fails the whole read, and no partly filled blocks are returned.
    if (! binsFromVar (v["momentary"], blocks.momentary) || ! binsFromVar (v["short_term"], blocks.shortTerm))
        return std::nullopt;
    return blocks;
}
} // namespace krel
