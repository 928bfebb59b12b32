#include "GainEnvelope.h"

#include <algorithm>
#include <cmath>

namespace krel
{
GainEnvelope::GainEnvelope (std::vector<Place> p, int holdFrames, int rampFrames)
    : places (std::move (p)), hold (std::max (0, holdFrames)), ramp (std::max (1, rampFrames))
{
    places.erase (std::remove_if (places.begin(), places.end(), [] (const Place& place)
                                  { return ! (place.reductionDb > 0.0) || place.endFrame <= place.startFrame; }),
                  places.end());
    std::sort (places.begin(), places.end(), [] (const Place& a, const Place& b) { return a.startFrame < b.startFrame; });
    for (const auto& place : places)
        longestReach = std::max (longestReach, place.endFrame - place.startFrame + 2 * (juce::int64) (hold + ramp));
}

double GainEnvelope::largestReductionDb() const
{
    double largest = 0.0;
    for (const auto& place : places)
        largest = std::max (largest, place.reductionDb);
    return largest;
}

double GainEnvelope::reductionAt (const Place& place, juce::int64 frame) const
{
    const auto fullFrom = place.startFrame - hold, fullTo = place.endFrame + hold;   // fullTo exclusive
    juce::int64 distance = 0;   // frames outside the full span
    if (frame < fullFrom)
        distance = fullFrom - frame;
    else if (frame >= fullTo)
        distance = frame - fullTo + 1;
    if (distance >= ramp)
        return 0.0;
    // Raised cosine from the full reduction (distance 0) to none (distance ramp).
    const double x = (double) distance / (double) ramp;
    return place.reductionDb * 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * x));
}

double GainEnvelope::gainAt (juce::int64 frame) const
{
    double reduction = 0.0;
    // Places are sorted by start; one that starts past frame + hold + ramp cannot reach it, and one that
    // starts more than the longest reach before it cannot either.
    const auto firstStart = frame - longestReach;
    auto it = std::lower_bound (places.begin(), places.end(), firstStart,
                                [] (const Place& p, juce::int64 start) { return p.startFrame < start; });
    for (; it != places.end() && it->startFrame - hold - ramp <= frame; ++it)
        reduction = std::max (reduction, reductionAt (*it, frame));
    return reduction > 0.0 ? std::pow (10.0, -reduction / 20.0) : 1.0;
}

void GainEnvelope::apply (float* const* channels, int numChannels, juce::int64 firstFrame, int numFrames) const
{
    if (places.empty() || numFrames <= 0)
        return;

    // Skip blocks no place reaches: the usual case, away from the overs.
    const auto lastFrame = firstFrame + numFrames - 1;
    auto it = std::lower_bound (places.begin(), places.end(), firstFrame - longestReach,
                                [] (const Place& p, juce::int64 start) { return p.startFrame < start; });
    bool reached = false;
    for (; it != places.end() && it->startFrame - hold - ramp <= lastFrame; ++it)
        if (it->endFrame + hold + ramp > firstFrame)
            reached = true;
    if (! reached)
        return;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto gain = (float) gainAt (firstFrame + i);
        if (gain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;
    }
}
} // namespace krel
