#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace krel
{
// A stretch of one channel whose reading is over the meter's threshold.
struct PeakOver
{
    juce::int64 startFrame = 0, endFrame = 0;   // frames (at the meter's rate) of the first and one past the last sample whose reading is over
    int channel = 0;
    double peakFrame = 0.0;                      // where the stretch peaks (fractional: inter-sample)
    double peakDb = 0.0;                         // the stretch's true peak, dBTP
};

// True peak of decoded audio, built not to read below the meters it is checked against: at every
// sample the largest of the sample itself, the BS.1770-4 Annex 2 reading (4x, its 48-tap filter) and
// a 16x reconstruction with a long windowed sinc (within 0.0013 dB of an ideal one up to 0.4535 of the
// rate, 20 kHz at 44.1 kHz), its peaks refined between the 16x positions by a parabola. Where the
// Annex 2 filter ripples above unity (up to +0.19 dB, around 0.1 and 0.4 of the rate) the reading
// follows it above an ideal reconstruction. Streams with memory bounded by a constant; allocates only as overs
// are added.
//
// The 16x reconstruction is costly, so it runs only where it could change a result: near Annex 2 or
// sample readings that come within 1.5 dB of the lower of the threshold and the largest reading so
// far. For content below about 0.47 of the rate the readings and overs are those of reconstructing
// everywhere (the argument is in DecodedPeakMeter.cpp).
//
// A sample's reading is the largest of the values that lie nearer to it than to its neighbours.
// Stretches of a channel closer than mergeGapFrames are merged into one. Frames count from 0 at
// prepare(); the filters' ringing before the first and after the last sample counts too, so an over
// can reach a little outside [0, framesSeen()). Readings are complete after finish().
class DecodedPeakMeter
{
public:
    DecodedPeakMeter();
    ~DecodedPeakMeter();
    DecodedPeakMeter (DecodedPeakMeter&&) noexcept;
    DecodedPeakMeter& operator= (DecodedPeakMeter&&) noexcept;

    void prepare (int numChannels, double sampleRate, double thresholdDb, int mergeGapFrames);
    void add (const float* const* channels, int numSamples);   // any block size
    void finish();                                             // flushes the filters' delay (the signal is silent after)

    std::optional<double> truePeakDb() const;   // max of the three readings, dBTP; empty for silence
    std::optional<double> annex2Db() const;     // the BS.1770-4 reading alone (never below the sample peak)
    const std::vector<PeakOver>& overs() const; // by startFrame, then channel; complete after finish()
    juce::int64 framesSeen() const;

    // Diagnostics: the 16x reconstruction on every interval, the reference the gating must match
    // (several times slower). Call before the first add().
    void reconstructEverywhere (bool all);

    // How many intervals between samples had the 16x reconstruction (it runs on groups of eight; for
    // benchmarks).
    juce::int64 fineIntervals() const;

private:
    struct Channel;
    struct Workspace;
    void processChunk (int intervals);
    void processChannel (Channel& channel, int intervals);
    void keepReconstruction (Channel& channel, int interval);
    void follow (Channel& channel, int sample, float value);
    double readingPosition (const Channel& channel, int sample, float value) const;
    void closeStretch (Channel& channel);

    std::vector<Channel> channels;
    std::unique_ptr<Workspace> workspace;
    std::vector<PeakOver> overList;
    float threshold = 1.0f;
    int mergeGap = 1;
    int filled = 0;                 // samples in the lines from the current chunk's first interval on
    juce::int64 firstInterval = 0;  // frame of the current chunk's first interval
    juce::int64 frames = 0, evaluatedIntervals = 0;
    float largest = 0.0f, annexLargest = 0.0f;
    bool finished = false, everywhere = false;
};
} // namespace krel
