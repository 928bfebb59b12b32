/*
 * Streams a signal through one codec's encoder and decoder and measures the decoded result. open
 * builds the round trip with decoded as its callback and prepares the meter and picture at the
 * coded rate. Each decoded block reaches the meter whole, but the picture only past the priming.
 * finish drains the codec and fills the result, mapping the overs back to signal time.
 */
#include "CodecCheck.h"

#include <cmath>

namespace krel
{
using namespace juce;

Result CodecCheck::open (const CodecChoice& c, int numChannels, double rate, double ceilingDb)
{
    choice = c;
    sampleRate = rate;
    ceiling = ceilingDb;
    decodedFrames = 0;
    roundTrip = std::make_unique<StreamingRoundTrip>();
    if (auto opened = roundTrip->open (choice, numChannels, rate, [this] (const float* const* ch, int n, int frames) { decoded (ch, n, frames); });
        opened.failed())
        return opened;
    const double codedRate = roundTrip->codedSampleRate();
    // The merge gap in frames at the coded rate: 10 ms at 44100 Hz is 441 frames.
    meter.prepare (numChannels, codedRate, ceilingDb, (int) std::lround (overMergeSeconds * codedRate));
    peaks.prepare (codedRate);
    return Result::ok();
}

Result CodecCheck::write (const float* const* channels, int numSamples)
{
    return roundTrip->write (channels, numSamples);
}

void CodecCheck::decoded (const float* const* channels, int numChannels, int numSamples)
{
    meter.add (channels, numSamples);
    // The picture shows what a player plays: from the first sample that lines up with the signal.
    const auto priming = roundTrip->primingSamples();
    // Counts the frames of this block still inside the priming, clamped to the block: with priming
    // 1024, 1000 frames decoded and a block of 512, 24 are skipped.
    const auto skip = (int) jlimit<int64> (0, numSamples, priming - decodedFrames);
    if (skip < numSamples)
    {
        const AudioBuffer<float> view (const_cast<float* const*> (channels), numChannels, skip, numSamples - skip);
        peaks.add (view, 0, view.getNumSamples());
    }
    decodedFrames += numSamples;
}

Result CodecCheck::finish (CodecCheckResult& result)
{
    if (auto finished = roundTrip->finish(); finished.failed())
        return finished;
    meter.finish();
    peaks.finish();

    result.choice = choice;
    result.truePeakDb = meter.truePeakDb();
    result.overCeilingDb = result.truePeakDb.value_or (-100.0) - ceiling;   // silence: far under
    result.decodedPeaks = peaks.getPeaks();
    result.decodedSampleRate = roundTrip->codedSampleRate();
    result.overs = oversInSignalTime (meter.overs(), ceiling, roundTrip->primingSamples(), roundTrip->codedSampleRate(), sampleRate);
    return Result::ok();
}

std::vector<CodecOver> oversInSignalTime (const std::vector<PeakOver>& overs, double ceilingDb, int64 primingFrames,
                                          double codedRate, double signalRate)
{
    std::vector<CodecOver> result;
    result.reserve (overs.size());
    const double scale = signalRate / codedRate;
    for (const auto& over : overs)
    {
        CodecOver o;
        o.channel = over.channel;
        o.truePeakDb = over.peakDb;
        o.overDb = over.peakDb - ceilingDb;
        // Floor for the start and ceil for the end, so rescaling never shrinks an over: with
        // priming 1000, frame 49000 at 48000 Hz maps to 45018.75 at 44100 Hz, so the start is
        // 45018.
        o.startFrame = (int64) std::floor ((double) (over.startFrame - primingFrames) * scale);
        o.endFrame = (int64) std::ceil ((double) (over.endFrame - primingFrames) * scale);
        o.seconds = (over.peakFrame - (double) primingFrames) / codedRate;
        result.push_back (o);
    }
    return result;
}
} // namespace krel
