#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace krel
{
// The gating blocks of a programme's loudness as EBU R 128 forms them: the 400 ms blocks every
// 100 ms that integrated loudness gates, and the 3 s blocks every second that loudness range gates
// (libebur128's own spacing), each block's loudness kept to the nearest 0.01 LU. Blocks of several
// files add up, so the loudness of them taken together (an album, a catalogue merged from the logs
// of its parts) comes from their blocks alone, in memory that does not grow with the files: a bin a
// hundredth of an LU wide, whatever the count. Binning moves a figure by at most 0.005 LU.
class LoudnessBlocks
{
public:
    void addMomentary (double lufs);   // a 400 ms block's loudness; below the absolute gate it is left out
    void addShortTerm (double lufs);   // a 3 s block's
    void add (const LoudnessBlocks& other);

    std::optional<double> integratedLufs() const;    // empty when no block passes the gates
    std::optional<double> loudnessRangeLu() const;

    // {"momentary": [first bin, count, count...], "short_term": [...]}: each list the run of bins
    // from its lowest to its highest non-empty one, the first number that lowest bin's index.
    juce::var toVar() const;
    static std::optional<LoudnessBlocks> fromVar (const juce::var& blocks);

    bool operator== (const LoudnessBlocks& other) const   { return momentary == other.momentary && shortTerm == other.shortTerm; }

    static constexpr double absoluteGateLufs = -70.0;
    static constexpr double binLu = 0.01;

private:
    using Bins = std::map<int, juce::int64>;   // bin index (from the absolute gate) -> blocks
    static void addTo (Bins& bins, double lufs);

    // The blocks at or above a gate: how many, and their energy together.
    struct Gated
    {
        double energySum = 0.0;
        juce::int64 count = 0;
        double meanEnergy() const   { return energySum / (double) count; }
    };
    static Gated gated (const Bins& bins, double gateLufs);
    static double loudnessOf (int bin);
    static juce::var binsToVar (const Bins& bins);
    static bool binsFromVar (const juce::var& list, Bins& bins);

    Bins momentary, shortTerm;
};
} // namespace krel
