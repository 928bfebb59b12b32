#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace krel
{
// A gain of at most 1 that dips only around chosen places of a signal, so that a codec's decode stays
// under the ceiling there while the rest of the master keeps its level. Each place is held at its
// full reduction over its span, widened on both sides by `holdFrames` (the codec's frame around a
// peak sees the whole reduction), and ramps back to unity over `rampFrames` with a raised cosine (in
// dB, so that the dip has no corner to hear). Where places overlap, the deeper one wins. The same
// gain goes to every channel, so the stereo image does not move. Any thread once built.
class GainEnvelope
{
public:
    struct Place
    {
        juce::int64 startFrame = 0, endFrame = 0;   // the stretch that must be reduced, end exclusive
        double reductionDb = 0.0;                   // positive: how far it is lowered
    };

    GainEnvelope() = default;
    GainEnvelope (std::vector<Place> places, int holdFrames, int rampFrames);

    bool isEmpty() const   { return places.empty(); }
    const std::vector<Place>& getPlaces() const   { return places; }
    int getHoldFrames() const   { return hold; }
    int getRampFrames() const   { return ramp; }

    // The largest reduction anywhere, dB (0 when empty).
    double largestReductionDb() const;

    // The gain at one frame.
    double gainAt (juce::int64 frame) const;

    // Multiplies `numFrames` frames starting at `firstFrame` of each channel by the gain.
    void apply (float* const* channels, int numChannels, juce::int64 firstFrame, int numFrames) const;

private:
    double reductionAt (const Place&, juce::int64 frame) const;   // dB, 0 outside the place's reach

    std::vector<Place> places;   // by startFrame
    juce::int64 longestReach = 0;   // the widest place's span plus hold and ramp on both sides
    int hold = 0, ramp = 1;
};
} // namespace krel
