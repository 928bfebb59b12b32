#pragma once

#include "ReductionEnvelope.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace krel
{
// Finds the envelope that keeps a codec's decode of a master under the ceiling by lowering the
// ceiling only around the places where the decode goes over. Each pass renders with the envelope so
// far and checks the codec's decode; every over either deepens the place that covers it by its
// overshoot (a codec answers a change of level roughly, not exactly, dB for dB, so each place keeps
// its own amount) or starts a new place. A place that still goes over after a few passes is widened and
// lowered by more each time; a place that would need more than the largest reduction, or a search
// that runs out of passes, gives up, and the caller falls back to lowering the whole ceiling. Once
// it holds, the places stepped past a miss are brought back toward the amounts that missed by a few
// halvings, so that what a large step overshot does not cost loudness.
class CorrectionSearch
{
public:
    // A stretch of the decode over the ceiling, in the master's frames.
    struct Over
    {
        juce::int64 startFrame = 0, endFrame = 0;   // end exclusive
        double overDb = 0.0;                        // how far over the ceiling, positive
    };

    // The overs of the decode of a render with the envelope; empty when the pass failed.
    using Evaluate = std::function<std::optional<std::vector<Over>> (const ReductionEnvelope&)>;

    struct Settings
    {
        int holdFrames = 0;            // full reduction on each side of an over
        int rampFrames = 1;            // then back to unity over this many frames
        int joinFrames = 0;            // overs closer than this share a place
        int maxPasses = 6;             // checks after the first, uncorrected one
        int passesBeforeWidening = 2;  // a place still over after this many is widened and lowered faster
        double marginDb = 0.05;        // lowered past each overshoot, for the codec's inexact answer
        double maxReductionDb = 6.0;   // a place needing more gives up
        int tightenPasses = 2;         // once it holds, halvings back toward the amounts that missed
    };

    enum class Result { held, gaveUp, failed };

    struct Outcome
    {
        Result result = Result::failed;
        ReductionEnvelope envelope;          // the last one checked
        int passes = 0;                 // checks run, the uncorrected one included
        std::vector<Over> remaining;    // overs of the last check (empty when it held)
    };

    explicit CorrectionSearch (const Settings& settings);

    Outcome find (const Evaluate& evaluate);

private:
    struct TrackedPlace
    {
        ReductionEnvelope::Place place;
        int widenings = 0;   // each adds holdFrames on both sides
        int misses = 0;      // passes in which it still went over
        double lastReductionDb = 0.0, lastOverDb = 0.0;   // at the previous miss, for the codec's answer
    };

    // Once it holds: the places stepped past a miss brought back by halvings, while they hold.
    Outcome tighten (const Evaluate& evaluate, const Outcome& held);
    // Deepens or adds places for the overs of one pass; false when a place would need more than allowed.
    bool absorb (const std::vector<Over>& overs);
    ReductionEnvelope envelope() const;
    // The frames an over may fall in to count as this place's: its span, widened by its hold and the
    // joining distance.
    std::pair<juce::int64, juce::int64> reachOf (const TrackedPlace& p) const;

    Settings settings;
    std::vector<TrackedPlace> places;
};
} // namespace krel
