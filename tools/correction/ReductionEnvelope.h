#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace krel
{
// How far the ceiling is lowered, over time, around chosen places of a master, so that a codec's
// decode stays under the ceiling there while the rest keeps its level. Each place is held at its full
// reduction over its span, widened on both sides by `holdFrames` (the codec's frames around a peak
// see the whole of it), and comes back over `rampFrames` along a raised cosine in dB, so that the
// ceiling moves smoothly. Where places overlap, the deeper one wins. Any thread once built.
class ReductionEnvelope
{
public:
    struct Place
    {
        juce::int64 startFrame = 0, endFrame = 0;   // the stretch that must be lowered, end exclusive
        double reductionDb = 0.0;                   // positive: how far
    };

    ReductionEnvelope() = default;
    ReductionEnvelope (std::vector<Place> places, int holdFrames, int rampFrames);

    bool isEmpty() const   { return places.empty(); }
    const std::vector<Place>& getPlaces() const   { return places; }
    int getHoldFrames() const   { return hold; }
    int getRampFrames() const   { return ramp; }

    // The largest reduction anywhere, dB (0 when empty).
    double largestReductionDb() const;

    // The reduction at one frame, dB (0 away from every place).
    double reductionDbAt (juce::int64 frame) const;

    // The largest reduction at any frame from `firstFrame` up to, not including, `endFrame`.
    double largestReductionDbIn (juce::int64 firstFrame, juce::int64 endFrame) const;

private:
    double reductionAt (const Place&, juce::int64 frame) const;   // dB, 0 outside the place's reach
    // The places that may reach a frame in [first, end): from the returned index while their start
    // minus hold and ramp lies before `end`.
    size_t firstReaching (juce::int64 first) const;

    std::vector<Place> places;      // by startFrame
    juce::int64 longestReach = 0;   // the widest place's span plus hold and ramp on both sides
    int hold = 0, ramp = 1;
};
} // namespace krel
