#pragma once

#include "RenderReport.h"
#include "codec/DecodedPeakMeter.h"
#include "codec/StreamingRoundTrip.h"

#include <memory>

namespace krel
{
// What one codec makes of a signal, streamed: the signal goes through the encoder and straight into
// its decoder, and the whole decode, priming and padding included (what a player that ignores the
// container's gapless trimming plays), is read by the decoded-peak meter. Its overs are given in the
// signal's own frames and seconds. One thread at a time; memory does not grow with the length, only
// with the overs found.
class CodecCheck
{
public:
    juce::Result open (const CodecChoice& choice, int numChannels, double sampleRate, double ceilingDb);
    juce::Result write (const float* const* channels, int numSamples);
    // Completes the decode and fills the result (its choice, peak, overs and picture peaks).
    juce::Result finish (CodecCheckResult& result);

    // Stretches of one channel closer than this (in seconds) are one over.
    static constexpr double overMergeSeconds = 0.010;

private:
    void decoded (const float* const* channels, int numChannels, int numSamples);

    CodecChoice choice;
    double sampleRate = 0.0, ceiling = 0.0;
    std::unique_ptr<StreamingRoundTrip> roundTrip;
    DecodedPeakMeter meter;
    EntryPeaks peaks;
    juce::int64 decodedFrames = 0;
};

// The overs of a decoded stream as the report gives them: in the signal's frames and seconds, the
// priming removed and the coded rate mapped back to the signal's.
std::vector<CodecOver> oversInSignalTime (const std::vector<PeakOver>& overs, double ceilingDb, juce::int64 primingFrames,
                                          double codedRate, double signalRate);
} // namespace krel
