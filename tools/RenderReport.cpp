/*
 * Gathers and formats the measurements of one render. TruePeakMeter and EntryPeaks take audio a
 * block at a time between prepare and finish, the first keeping one running true peak across its
 * channels and the second one peak per PeakHistoryEntry period; finish must run before their
 * results are read so that the tail is counted. RenderReport turns the collected figures into a
 * text block and into a var tree that ReportJson serialises, using the free helpers for levels,
 * codec checks, overs and their times. Absent readings become a dash in text and a void var in
 * JSON, and JSON numbers are rounded to thousandths.
 */
#include "RenderReport.h"

#include "LoudnessMeter.h"
#include "PathText.h"
#include "ReportJson.h"
#include "codec/LossyDecoder.h"
#include "dsp/DecibelScale.h"
#include "dsp/PeakHistoryEntry.h"

#include <algorithm>
#include <cmath>

namespace krel
{
using namespace juce;

namespace
{
    double levelOf (float linear)
    {
        return DecibelScale::fromGain ((double) linear);
    }
}

//==============================================================================
void TruePeakMeter::prepare (int numChannels)
{
    // Clamped to one or two: channels past the second are not measured.
    channels = jlimit (1, 2, numChannels);
    peak = 0.0f;
    for (auto& d : detectors)
        d.clear();
}

void TruePeakMeter::add (const AudioBuffer<float>& block, int start, int numSamples)
{
    // Every detector pushes into the one shared peak, so the result is the largest true peak over
    // all measured channels.
    for (int k = 0; k < channels; ++k)
    {
        const float* samples = block.getReadPointer (k, start);
        for (int i = 0; i < numSamples; ++i)
            detectors[k].push (samples[i], peak);
    }
}

void TruePeakMeter::finish()
{
    // flushLength zeros per channel push the samples each detector holds back, so a peak at the
    // very end still counts; call once after the last add.
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < Bs1770TruePeakDetector::flushLength(); ++i)
            detectors[k].push (0.0f, peak);
}

std::optional<double> TruePeakMeter::levelDb() const
{
    const double level = levelOf (peak);
    // Levels at or below silenceDb give no reading, which shows as a dash in text and null in
    // JSON.
    return level > DecibelScale::silenceDb ? std::optional<double> (level) : std::nullopt;
}

//==============================================================================
void EntryPeaks::prepare (double sampleRate)
{
    // Rounded and held to at least one sample; e.g. at 48 kHz with a 2.5 ms period, 120 samples
    // per entry.
    samplesPerEntry = std::max (1, (int) std::lround (sampleRate * PeakHistoryEntry::periodSeconds));
    count = 0;
    current = 0.0f;
    peaks.clear();
}

void EntryPeaks::add (const AudioBuffer<float>& block, int start, int numSamples)
{
    // Each frame contributes its largest absolute sample over all channels, and count carries over
    // between blocks, so entries do not depend on the block size.
    for (int i = start; i < start + numSamples; ++i)
    {
        for (int k = 0; k < block.getNumChannels(); ++k)
            current = std::max (current, std::abs (block.getSample (k, i)));

        if (++count == samplesPerEntry)
        {
            peaks.push_back (current);
            current = 0.0f;
            count = 0;
        }
    }
}

void EntryPeaks::finish()
{
    // A partial last entry is kept so the envelope covers the whole file; e.g. 1000 frames at 120
    // per entry give 8 full entries and one of 40 frames.
    if (count > 0)
        peaks.push_back (current);
    current = 0.0f;
    count = 0;
}

//==============================================================================
LoudnessFigures LoudnessFigures::of (const LoudnessMeter& meter)
{
    // Aggregate initialisation follows the member order: integrated, range, max short-term, max
    // momentary; reordering LoudnessFigures' members would swap figures.
    return { meter.integratedLufs(), meter.loudnessRangeLu(), meter.maxShortTermLufs(), meter.maxMomentaryLufs() };
}

namespace
{
    double toThousandths (double value)
    {
        // Rounds to three decimals; e.g. -1.23456 becomes -1.235.
        return std::round (value * 1000.0) / 1000.0;
    }
}

String noReadingText()
{
    return String (CharPointer_UTF8 ("\xe2\x80\x94"));   // an em dash
}

String levelText (const std::optional<double>& level, const char* unit)
{
    return level ? String (*level, 2) + " " + unit : noReadingText();
}

var levelValue (const std::optional<double>& level)
{
    // An absent level becomes a void var rather than a number.
    return level ? var (toThousandths (*level)) : var();
}

String RenderReport::toText() const
{
    // A zero sample rate prints 0 ms instead of dividing by zero; e.g. 64 samples at 48 kHz is
    // 1.33 ms.
    const double latencyMs = sampleRate > 0.0 ? 1000.0 * latencySamples / sampleRate : 0.0;
    const auto inOut = [] (const std::optional<double>& in, const std::optional<double>& out, const char* unit)
    {
        return levelText (in, unit) + " in, " + levelText (out, unit) + " out";
    };

    String text;
    text << "input:            " << PathText::printable (inputPath) << " (" << String (sampleRate, 0) << " Hz, " << channels
         << (channels == 1 ? " channel, " : " channels, ") << String (frames) << " frames)\n"
         << "output:           " << PathText::printable (outputPath) << " (" << outputDescription() << ")\n"
         << "input true peak:  " << levelText (inputTruePeakDb, "dBTP") << "\n"
         << "output true peak: " << levelText (outputTruePeakDb, "dBTP") << "\n"
         << "largest cut:      " << String (maxCutDb, 2) << " dB\n"
         << "drive:            " << String (driveDb, 2) << " dB\n"
         << "integrated:       " << inOut (input.integratedLufs, output.integratedLufs, "LUFS") << "\n"
         << "loudness range:   " << inOut (input.loudnessRangeLu, output.loudnessRangeLu, "LU") << "\n"
         << "max short-term:   " << inOut (input.maxShortTermLufs, output.maxShortTermLufs, "LUFS") << "\n"
         << "max momentary:    " << inOut (input.maxMomentaryLufs, output.maxMomentaryLufs, "LUFS") << "\n"
         << "latency:          " << latencySamples << " samples (" << String (latencyMs, 2) << " ms), compensated\n";

    // The clipped line appears only when some output sample sat at full scale.
    if (outputClippedSamples > 0)
        text << "clipped:          " << String (outputClippedSamples) << " samples at full scale\n";
    // --codec-safe says whether it had to lower the whole ceiling: the search may end where it began.
    if (const auto effective = effectiveCeilingDb.value_or (ceilingDb); effective < ceilingDb - 0.005)
        text << "effective ceiling: " << String (effective, 2) << " dB (asked for " << String (ceilingDb, 2)
             << " dB; lowered so that every codec checked decodes under it)\n";
    else if (effectiveCeilingDb || correction)
        text << "effective ceiling: " << String (effective, 2)
             << " dB (held at the ceiling asked for: every codec checked decodes under it)\n";
    if (correction)
        text << "codec correction: " << correctionText (*correction) << "\n";
    // The duration lets overTimeText name overs in the encoder's priming or padding.
    for (const auto& check : codecChecks)
        text << codecCheckText (check, ceilingDb, sampleRate > 0.0 ? (double) frames / sampleRate : 0.0);
    return text;
}

String correctionText (const CodecCorrection& c)
{
    if (c.places.empty())
        return "none needed (" + String (c.passes) + (c.passes == 1 ? " check)" : " checks)");
    return String ((int) c.places.size()) + (c.places.size() == 1 ? " place" : " places") + " lowered, at most "
           + String (c.largestReductionDb, 2) + " dB; " + String (c.loudnessCostLu, 2) + " LU of loudness ("
           + String (c.passes) + " checks)";
}

String codecCheckText (const CodecCheckResult& check, double ceilingDb, double durationSeconds)
{
    // The codec name is padded to 19 characters so successive check lines align; a silent decode
    // has no level and is reported as against the ceiling.
    String text = "codec check:      " + LossyCodecs::describe (check.choice).paddedRight (' ', 19)
                  + levelText (check.truePeakDb, "dBTP") + " decoded, "
                  + (! check.truePeakDb ? noReadingText() + " against"   // silence decodes to no level
                     : check.overCeilingDb > 0.0 ? String (check.overCeilingDb, 2) + " dB over"
                                                 : String (-check.overCeilingDb, 2) + " dB under")
                  + " the " + String (ceilingDb, 2) + " dB ceiling" + (check.ownOutput ? " (the output file)" : "") + "\n";

    // Where it goes over, the worst first, as a mastering engineer looks for them.
    auto overs = check.overs;
    // A stable sort keeps overs of equal size in their original order; the text shows at most
    // maxOversInText of them, while JSON lists every one.
    std::stable_sort (overs.begin(), overs.end(), [] (const CodecOver& a, const CodecOver& b) { return a.overDb > b.overDb; });
    const size_t shown = std::min<size_t> (overs.size(), maxOversInText);
    for (size_t i = 0; i < shown; ++i)
        text << "  over at " << overTimeText (overs[i].seconds, durationSeconds) << ", channel " << (overs[i].channel + 1) << ": "
             << String (overs[i].truePeakDb, 2) << " dBTP, " << String (overs[i].overDb, 2) << " dB over\n";
    if (overs.size() > shown)
        text << "  and " << String ((int) (overs.size() - shown)) << " more (every one in --json)\n";
    return text;
}

String overTimeText (double seconds, double durationSeconds)
{
    // A negative time lies before the audio; e.g. -0.0125 s reads as 12.5 ms before the start.
    if (seconds < 0.0)
        return "the encoder's priming, " + String (-seconds * 1000.0, 1) + " ms before the start";
    // A time at or past the duration is in the padding; without a known duration no time counts as
    // padding.
    if (durationSeconds > 0.0 && seconds >= durationSeconds)
        return "the padding, " + String ((seconds - durationSeconds) * 1000.0, 1) + " ms after the end";
    return LossyDecoder::formatTime (seconds);
}

var codecOverToVar (const CodecOver& over)
{
    auto entry = std::make_unique<DynamicObject>();
    // Times are rounded to a tenth of a millisecond and channels counted from 1, matching the
    // text.
    entry->setProperty ("time_s", std::round (over.seconds * 1.0e4) / 1.0e4);
    entry->setProperty ("channel", over.channel + 1);
    entry->setProperty ("true_peak_dbtp", toThousandths (over.truePeakDb));
    entry->setProperty ("over_db", toThousandths (over.overDb));
    return var (entry.release());
}

var codecCheckToVar (const CodecCheckResult& check)
{
    auto entry = std::make_unique<DynamicObject>();
    entry->setProperty ("codec", LossyCodecs::nameOf (check.choice.codec));
    entry->setProperty ("bitrate_kbps", check.choice.bitrateKbps);
    entry->setProperty ("true_peak_dbtp", levelValue (check.truePeakDb));
    // With no decoded level the distance to the ceiling is null as well, as the text gives no
    // figure.
    entry->setProperty ("over_ceiling_db", check.truePeakDb ? var (toThousandths (check.overCeilingDb)) : var());
    entry->setProperty ("output_file", check.ownOutput);
    entry->setProperty ("overs", (int) check.overs.size());
    return var (entry.release());
}

var codecOversToVar (const std::vector<CodecCheckResult>& checks)
{
    Array<var> all;
    for (const auto& check : checks)
    {
        auto overs = check.overs;
        // Per check, overs are listed by time; the checks follow one another in a flat list, each
        // entry tagged with its codec and bitrate.
        std::stable_sort (overs.begin(), overs.end(), [] (const CodecOver& a, const CodecOver& b) { return a.seconds < b.seconds; });
        for (const auto& over : overs)
        {
            auto entry = codecOverToVar (over);
            entry.getDynamicObject()->setProperty ("codec", LossyCodecs::nameOf (check.choice.codec));
            entry.getDynamicObject()->setProperty ("bitrate_kbps", check.choice.bitrateKbps);
            all.add (entry);
        }
    }
    return all;
}

String RenderReport::outputDescription() const
{
    // A lossy output names its codec, with the coded rate only when it differs from the render's.
    if (outputCodec)
        return LossyCodecs::describe (*outputCodec)
               + (codedSampleRate > 0.0 && codedSampleRate != sampleRate ? ", resampled to " + String (codedSampleRate, 0) + " Hz"
                                                                          : String());
    // A lossless output with 32 bits is described as float; dither is mentioned only when applied.
    return (bitsWritten == 32 ? String ("32-bit float") : String (bitsWritten) + "-bit") + (dithered ? ", TPDF dither" : "");
}

var RenderReport::toVar() const
{
    auto object = std::make_unique<DynamicObject>();
    PathText::addPath (*object, "input", inputPath);
    PathText::addPath (*object, "output", outputPath);
    // Whole rates as integers, so scripts can compare them directly.
    object->setProperty ("sample_rate", sampleRate == std::floor (sampleRate) ? var ((int64) sampleRate) : var (sampleRate));
    object->setProperty ("channels", channels);
    object->setProperty ("frames", frames);
    object->setProperty ("input_truncated", inputTruncated);
    object->setProperty ("non_finite_samples", nonFiniteSamples);
    // Null for a lossy output; 32-bit float is written as 32f.
    object->setProperty ("bits", outputCodec ? var() : var (bitsWritten == 32 ? String ("32f") : String (bitsWritten)));   // as --bits takes it
    object->setProperty ("dither", dithered ? "tpdf" : "none");
    object->setProperty ("output_clipped_samples", outputClippedSamples);
    object->setProperty ("latency_samples", latencySamples);
    object->setProperty ("input_true_peak_dbtp", levelValue (inputTruePeakDb));
    object->setProperty ("output_true_peak_dbtp", levelValue (outputTruePeakDb));
    object->setProperty ("max_cut_db", toThousandths (maxCutDb));
    object->setProperty ("drive_db", toThousandths (driveDb));
    object->setProperty ("input_integrated_lufs", levelValue (input.integratedLufs));
    object->setProperty ("output_integrated_lufs", levelValue (output.integratedLufs));
    object->setProperty ("input_loudness_range_lu", levelValue (input.loudnessRangeLu));
    object->setProperty ("output_loudness_range_lu", levelValue (output.loudnessRangeLu));
    object->setProperty ("input_max_short_term_lufs", levelValue (input.maxShortTermLufs));
    object->setProperty ("output_max_short_term_lufs", levelValue (output.maxShortTermLufs));
    object->setProperty ("input_max_momentary_lufs", levelValue (input.maxMomentaryLufs));
    object->setProperty ("output_max_momentary_lufs", levelValue (output.maxMomentaryLufs));
    object->setProperty ("settings", settings);
    object->setProperty ("ceiling_db", toThousandths (ceilingDb));
    // Falls back to the ceiling asked for, so the field is present even without --codec-safe.
    object->setProperty ("effective_ceiling_db", toThousandths (effectiveCeilingDb.value_or (ceilingDb)));
    object->setProperty ("output_codec", outputCodec ? var (LossyCodecs::nameOf (outputCodec->codec)) : var());
    object->setProperty ("output_bitrate_kbps", outputCodec ? var (outputCodec->bitrateKbps) : var());
    // Present only when the lossy output was coded at another rate.
    if (codedSampleRate > 0.0 && codedSampleRate != sampleRate)
        object->setProperty ("output_sample_rate", (int64) codedSampleRate);

    Array<var> checks;
    for (const auto& check : codecChecks)
        checks.add (codecCheckToVar (check));
    object->setProperty ("codec_checks", checks);
    object->setProperty ("codec_overs", codecOversToVar (codecChecks));
    // Without a correction the field is null; with one, places holds the count and regions the
    // list.
    if (correction)
    {
        auto c = std::make_unique<DynamicObject>();
        c->setProperty ("places", (int) correction->places.size());
        c->setProperty ("largest_reduction_db", toThousandths (correction->largestReductionDb));
        c->setProperty ("loudness_cost_lu", toThousandths (correction->loudnessCostLu));
        c->setProperty ("checks", correction->passes);
        c->setProperty ("ramp_s", toThousandths (correction->rampSeconds));
        Array<var> places;
        for (const auto& place : correction->places)
        {
            auto p = std::make_unique<DynamicObject>();
            p->setProperty ("start_s", toThousandths (place.startSeconds));
            p->setProperty ("end_s", toThousandths (place.endSeconds));
            p->setProperty ("reduction_db", toThousandths (place.reductionDb));
            places.add (var (p.release()));
        }
        c->setProperty ("regions", places);
        object->setProperty ("codec_correction", var (c.release()));
    }
    else
        object->setProperty ("codec_correction", var());
    return var (object.release());
}

String RenderReport::toJson() const
{
    // The JSON form is exactly the toVar tree, serialised by ReportJson.
    return ReportJson::toString (toVar());
}
} // namespace krel
