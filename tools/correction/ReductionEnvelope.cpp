/*
 * Answers how far the ceiling is lowered, in dB, at a frame or across a range of frames. The
 * constructor drops places with no positive reduction or an empty span, sorts the rest by start,
 * and records the longest reach. Queries then binary-search past places that start too early to
 * reach, and stop at the first that starts too late. Overlapping places combine by maximum, not
 * sum.
 */
#include "ReductionEnvelope.h"

#include <algorithm>
#include <cmath>

namespace krel
{
// Ramp is kept at least 1, so reductionAt never divides by zero.
ReductionEnvelope::ReductionEnvelope (std::vector<Place> p, int holdFrames, int rampFrames)
    : places (std::move (p)), hold (std::max (0, holdFrames)), ramp (std::max (1, rampFrames))
{
    places.erase (std::remove_if (places.begin(), places.end(), [] (const Place& place)
                                  { return ! (place.reductionDb > 0.0) || place.endFrame <= place.startFrame; }),
                  places.end());
    // Both firstReaching's binary search and the early stop in largestReductionDbIn depend on this
    // start order.
    std::sort (places.begin(), places.end(), [] (const Place& a, const Place& b) { return a.startFrame < b.startFrame; });
    for (const auto& place : places)
        longestReach = std::max (longestReach, place.endFrame - place.startFrame + 2 * (juce::int64) (hold + ramp));
}

double ReductionEnvelope::largestReductionDb() const
{
    double largest = 0.0;
    for (const auto& place : places)
        largest = std::max (largest, place.reductionDb);
    return largest;
}

double ReductionEnvelope::reductionAt (const Place& place, juce::int64 frame) const
{
    const auto fullFrom = place.startFrame - hold, fullTo = place.endFrame + hold;   // fullTo exclusive
    juce::int64 distance = 0;   // frames outside the full span
    if (frame < fullFrom)
        distance = fullFrom - frame;
    else if (frame >= fullTo)
        distance = frame - fullTo + 1;
    // Example with hold 10, ramp 4 and place [100, 200): the full span is 90..209. Frame 211 has
    // distance 2, so x is 0.5 and it gets half the reduction. Frame 213 has distance 4 and gets
    // none.
    if (distance >= ramp)
        return 0.0;
    // Raised cosine from the full reduction (distance 0) to none (distance ramp).
    const double x = (double) distance / (double) ramp;
    return place.reductionDb * 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * x));
}

size_t ReductionEnvelope::firstReaching (juce::int64 first) const
{
    // A place that starts more than the longest reach before `first` ends before it.
    const auto it = std::lower_bound (places.begin(), places.end(), first - longestReach,
                                      [] (const Place& p, juce::int64 start) { return p.startFrame < start; });
    return (size_t) std::distance (places.begin(), it);
}

double ReductionEnvelope::reductionDbAt (juce::int64 frame) const
{
    return largestReductionDbIn (frame, frame + 1);
}

double ReductionEnvelope::largestReductionDbIn (juce::int64 firstFrame, juce::int64 endFrame) const
{
    double largest = 0.0;
    for (size_t i = firstReaching (firstFrame); i < places.size() && places[i].startFrame - hold - ramp < endFrame; ++i)
    {
        const auto& place = places[i];
        // The frame of the range nearest to the place's full span reads the most.
        const auto fullFrom = place.startFrame - hold, fullLast = place.endFrame + hold - 1;
        // Each place reads highest at the range frame closest to its full span. A range wholly
        // before the span uses its last frame, one wholly after uses its first, and an overlapping
        // range uses a frame inside the span.
        const auto nearest = endFrame - 1 < fullFrom ? endFrame - 1 : firstFrame > fullLast ? firstFrame : std::max (firstFrame, fullFrom);
        largest = std::max (largest, reductionAt (place, nearest));
    }
    return largest;
}
} // namespace krel
