/*
 * Counts samples an output cannot hold, by its kind: integer files test each sample against an
 * IntegerGrid for the bit depth, lossy outputs count magnitudes above 1.0, float files count
 * nothing.
 */
#include "FullScaleClipCount.h"

#include <cmath>

namespace krel
{
// The grid exists only for integer files, the one case in which isClipped dereferences it.
FullScaleClipCount::FullScaleClipCount (Output k, int bitsPerSample)
    : kind (k)
{
    if (kind == Output::integerFile)
        grid.emplace (bitsPerSample);
}

bool FullScaleClipCount::isClipped (float sample) const
{
    switch (kind)
    {
        case Output::integerFile: return ! grid->holds (grid->nearestStep (sample));
        case Output::lossy:       return std::abs (sample) > 1.0f;
        case Output::floatFile:   break;
    }
    return false;
}

void FullScaleClipCount::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    if (kind == Output::floatFile)
        return;

    // Counts per channel, so a frame clipped in both stereo channels adds 2.
    for (int k = 0; k < block.getNumChannels(); ++k)
    {
        const float* samples = block.getReadPointer (k, start);
        for (int i = 0; i < numSamples; ++i)
            clipped += isClipped (samples[i]) ? 1 : 0;
    }
}
} // namespace krel
