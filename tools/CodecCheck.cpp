#include "CodecCheck.h"

#include "codec/CodecRoundTrip.h"

namespace krel
{
using namespace juce;

void CodecCheck::measure (const DecodedAudio& decoded, double ceilingDb, CodecCheckResult& result)
{
    TruePeakMeter meter;
    EntryPeaks peaks;
    meter.prepare (decoded.audio.getNumChannels());
    peaks.prepare (decoded.sampleRate);
    meter.add (decoded.audio, 0, decoded.audio.getNumSamples());
    peaks.add (decoded.audio, 0, decoded.audio.getNumSamples());
    meter.finish();
    peaks.finish();

    result.truePeakDb = meter.levelDb();
    result.overCeilingDb = result.truePeakDb.value_or (-100.0) - ceilingDb;   // silence: far under
    result.decodedPeaks = peaks.getPeaks();
    result.decodedSampleRate = decoded.sampleRate;
}

Result CodecCheck::run (const CodecChoice& choice, const AudioBuffer<float>& audio, double sampleRate,
                        double ceilingDb, CodecCheckResult& result)
{
    DecodedAudio decoded;
    if (auto roundTrip = CodecRoundTrip::run (choice, audio, sampleRate, decoded); roundTrip.failed())
        return roundTrip;

    result.choice = choice;
    measure (decoded, ceilingDb, result);
    return Result::ok();
}
} // namespace krel
