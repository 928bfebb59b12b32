#include "TruePeakGuard.h"

#include "DecibelScale.h"

#include <algorithm>
#include <cmath>

namespace krel
{
namespace
{
constexpr int countLimit = 1 << 30;
constexpr double halfLookaheadSeconds = 0.00075; // W is twice this, so always even
constexpr double releaseSeconds = 0.05;
constexpr double quietFraction = 0.398;       // about -8 dB below the ceiling
// The band's samples show its envelope only now and then (near half the rate it beats slowly
// against the sampling): the guard looks this far either side of a step and counts the largest
// sample half as much again, so whenever the band could reach the ceiling it is taken out.
constexpr int bandReach = 40;
constexpr double bandPeakScale = 1.5;

int saturatingIncrement (int count) noexcept
{
    return count < countLimit ? count + 1 : count;
}

// Distance, in band-ring entries after the newest, of the step the detector examines, and of the
// newest band value its window takes in.
constexpr int examinedOffset = TruePeakDetector::futureTaps + 4;
constexpr int bandWindowStart = examinedOffset - bandReach;
static_assert (bandWindowStart >= 0, "the band window cannot reach past the newest band value");
} // namespace

void TruePeakGuard::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;

    detector.prepare (sampleRate);
    detectorDelay = NyquistBandSplitter::halfLength + detector.getDelay();

    const auto halfLookahead = static_cast<int> (std::lround (sampleRate * halfLookaheadSeconds));
    lookahead = 2 * std::max (halfLookahead, 4);

    delayLength = lookahead + detectorDelay + 1;
    for (auto& line : delayLines)
        line.assign (static_cast<size_t> (delayLength), 0.0);

    bandLength = std::max (leavingBandOffset() + maxRun - 1, examinedOffset + bandReach) + 1;
    bandRing.assign (static_cast<size_t> (2 * bandLength), 0.0);
    bandPeaks.prepare (2 * bandReach + 1);

    const int oldestBandAge = NyquistBandSplitter::halfLength + std::max (bandLength, TruePeakDetector::storedInputs);
    splitter.prepare (oldestBandAge + NyquistBandSplitter::halfLength + 1);

    gainComputer.prepare (lookahead);
    releaseCoefficient = 1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate));
    applyCeiling();
    reset();
}

void TruePeakGuard::allowWideKernels (bool allowed) noexcept
{
    splitter.allowWideKernels (allowed);
    detector.allowWideKernels (allowed);
}

void TruePeakGuard::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0);
    delayIndex = 0;
    std::fill (bandRing.begin(), bandRing.end(), 0.0);
    bandIndex = 0;
    bandPeaks.clear();
    splitter.clear();
    detector.clear();

    gainComputer.reinitialise();
    gainComputerIdle = true;

    quietCount = 0;
    noReductionCount = 0;
    detectorNeedsPriming = false;
    lastGain = 1.0;
    lastBandGain = 1.0;
    lastWasPlainDelay = false;

    admitted = 0;
    streamFirst = 0;
    streamEnd = std::numeric_limits<std::int64_t>::max();
}

void TruePeakGuard::setStreamBounds (std::int64_t first, std::int64_t end) noexcept
{
    streamFirst = first;
    streamEnd = end;
}

void TruePeakGuard::maskBands (double* bands, int count, std::int64_t oldestIndex) const noexcept
{
    if (isInStream (oldestIndex) && isInStream (oldestIndex + count - 1))
        return;

    for (int i = 0; i < count; ++i)
        if (! isInStream (oldestIndex + i))
            bands[2 * i] = bands[2 * i + 1] = 0.0;
}

void TruePeakGuard::configure (double ceilingDb) noexcept
{
    if (ceilingDb == configuredCeilingDb)
        return;
    configuredCeilingDb = ceilingDb;
    ceilingLinear = DecibelScale::toGain (ceilingDb);
    applyCeiling();
}

void TruePeakGuard::applyCeiling() noexcept
{
    quietLevel = quietFraction * ceilingLinear;
}

void TruePeakGuard::restGainComputer() noexcept
{
    if (! gainComputerIdle)
    {
        gainComputer.reinitialise();
        gainComputerIdle = true;
    }
}

void TruePeakGuard::prime() noexcept
{
    constexpr int split = NyquistBandSplitter::halfLength;

    // The stream index of the sample whose band the splitter gives at age `split`.
    const std::int64_t newestSplit = admitted - 1 - split;

    for (int offset = 0; offset < bandLength; ++offset)
    {
        int index = bandIndex - offset;
        if (index < 0)
            index += bandLength;
        double* band = bandRing.data() + 2 * index;
        splitter.bandAt (split + offset, band[0], band[1]);
        maskBands (band, 1, newestSplit - offset);
    }

    bandPeaks.clear();
    for (int offset = examinedOffset + bandReach; offset >= bandWindowStart; --offset)
    {
        const double* band = bandAtOffset (offset);
        bandPeaks.push (std::max (std::abs (band[0]), std::abs (band[1])));
    }
    for (int age = split + TruePeakDetector::storedInputs - 1; age >= split; --age)
    {
        // The newer band values are in the ring already.
        double older[2];
        const double* band = older;
        if (age - split < bandLength)
            band = bandAtOffset (age - split);
        else
        {
            splitter.bandAt (age, older[0], older[1]);
            maskBands (older, 1, admitted - 1 - age);
        }
        detector.store (static_cast<float> (splitter.inputAt (0, age) - band[0]),
                        static_cast<float> (splitter.inputAt (1, age) - band[1]));
    }
    detector.prime();
}

void TruePeakGuard::primeIfNeeded() noexcept
{
    if (detectorNeedsPriming)
    {
        prime();
        detectorNeedsPriming = false;
    }
}

const double* TruePeakGuard::bandAtOffset (int offset) const noexcept
{
    int index = bandIndex - offset;
    if (index < 0)
        index += bandLength;
    return bandRing.data() + 2 * index;
}

double TruePeakGuard::storeBand (double left, double right) noexcept
{
    if (++bandIndex == bandLength)
        bandIndex = 0;
    bandRing[(size_t) (2 * bandIndex)] = left;
    bandRing[(size_t) (2 * bandIndex + 1)] = right;

    const double* entering = bandAtOffset (bandWindowStart);
    return bandPeakScale * bandPeaks.push (std::max (std::abs (entering[0]), std::abs (entering[1])));
}

void TruePeakGuard::storeBands (const double* bands, int numSamples, double* peaks) noexcept
{
    // Into the ring first: step i's window takes in the band stored bandWindowStart steps before
    // it, which for the first steps of the run is older than the run.
    const int start = bandIndex + 1 == bandLength ? 0 : bandIndex + 1;
    const int first = std::min (numSamples, bandLength - start);
    std::copy (bands, bands + 2 * first, bandRing.data() + 2 * start);
    std::copy (bands + 2 * first, bands + 2 * numSamples, bandRing.data());
    const int last = start + numSamples - 1;
    bandIndex = last >= bandLength ? last - bandLength : last;

    double entering[2 * maxRun];
    copyFromRing (bandRing.data(), 2 * bandLength, 2 * ringIndex (start - bandWindowStart), entering, 2 * numSamples);
    for (int i = 0; i < numSamples; ++i)
        peaks[i] = std::max (std::abs (entering[2 * i]), std::abs (entering[2 * i + 1]));
    bandPeaks.pushRun (peaks, numSamples);
    for (int i = 0; i < numSamples; ++i)
        peaks[i] *= bandPeakScale;
}

TruePeakGuard::Need TruePeakGuard::needFor (float peak, double bandPeak, bool delta) const noexcept
{
    // Where the band could carry the step over the ceiling, it goes; then the rest, whose peaks
    // the detector reads closely, must fit by itself. The reading is the louder channel's, so
    // the need is linked.
    Need need;
    if (! delta && peak + bandPeak > ceilingLinear)
    {
        need.bandGain = 0.0;
        if (peak > ceilingLinear)
            need.gain = ceilingLinear / peak;
    }
    return need;
}

TruePeakGuard::Need TruePeakGuard::watch (bool delta) noexcept
{
    constexpr int split = NyquistBandSplitter::halfLength;

    double band[2];
    splitter.bandAt (split, band[0], band[1]);
    maskBands (band, 1, admitted - 1 - split);
    const double bandPeak = storeBand (band[0], band[1]);

    const float rest[2] { static_cast<float> (splitter.inputAt (0, split) - band[0]),
                          static_cast<float> (splitter.inputAt (1, split) - band[1]) };
    float peak = 0.0f;
    detector.pushRun (rest, 1, &peak);
    return needFor (peak, bandPeak, delta);
}

void TruePeakGuard::delay (double& left, double& right) noexcept
{
    auto& leftLine = delayLines[0];
    auto& rightLine = delayLines[1];
    leftLine[static_cast<size_t> (delayIndex)] = left;
    rightLine[static_cast<size_t> (delayIndex)] = right;
    if (++delayIndex == delayLength)
        delayIndex = 0;
    left = leftLine[static_cast<size_t> (delayIndex)];
    right = rightLine[static_cast<size_t> (delayIndex)];
}

void TruePeakGuard::copyFromRing (const double* ring, int length, int start, double* destination, int count) noexcept
{
    const int first = std::min (count, length - start);
    std::copy (ring + start, ring + start + first, destination);
    std::copy (ring, ring + count - first, destination + first);
}

void TruePeakGuard::delayRun (const double* left, const double* right, int numSamples) noexcept
{
    // delay() a pair at a time writes at delayIndex, moves on and reads there, so pair i of the
    // run reads the line at delayIndex + 1 + i.
    const int readStart = delayIndex + 1 == delayLength ? 0 : delayIndex + 1;
    for (int c = 0; c < 2; ++c)
    {
        const double* line = delayLines[c].data();
        const int first = std::min (numSamples, delayLength - readStart);
        for (int i = 0; i < first; ++i)
            runDelayed[2 * i + c] = line[readStart + i];
        for (int i = first; i < numSamples; ++i)
            runDelayed[2 * i + c] = line[i - first];
    }
    for (int c = 0; c < 2; ++c)
    {
        double* line = delayLines[c].data();
        const double* input = c == 0 ? left : right;
        const int first = std::min (numSamples, delayLength - delayIndex);
        std::copy (input, input + first, line + delayIndex);
        std::copy (input + first, input + numSamples, line);
    }
    delayIndex = (delayIndex + numSamples) % delayLength;
}

void TruePeakGuard::admit (double left, double right) noexcept
{
    quietCount = isQuiet (left, right) ? saturatingIncrement (quietCount) : 0;
    splitter.write (left, right);
    ++admitted;
}

void TruePeakGuard::admitRun (const double* left, const double* right, int numSamples) noexcept
{
    // The quiet count restarts after the last loud pair, or grows by the whole run. Searched from
    // the end: while limiting, the last pair is most often loud.
    int lastLoud = numSamples - 1;
    while (lastLoud >= 0 && isQuiet (left[lastLoud], right[lastLoud]))
        --lastLoud;
    quietCount = lastLoud < 0 ? std::min (quietCount + numSamples, countLimit) : numSamples - 1 - lastLoud;
    splitter.writeRun (left, right, numSamples);
    admitted += numSamples;
}

void TruePeakGuard::watchRun (const double* left, const double* right, int numSamples, bool delta) noexcept
{
    constexpr int split = NyquistBandSplitter::halfLength;

    if (numSamples == 1)
    {
        // A single step costs less without the run's staging.
        admit (left[0], right[0]);
        primeIfNeeded();
        needs[0] = watch (delta);
        return;
    }

    // The band split first, then each detector over the whole run, then the needs. Priming reads
    // the splitter's history as it stands after the run's first sample, so that sample goes alone.
    int first = 0;
    if (detectorNeedsPriming)
    {
        admit (left[0], right[0]);
        primeIfNeeded();
        splitter.bandAt (split, runBands[0], runBands[1]);
        first = 1;
    }
    admitRun (left + first, right + first, numSamples - first);
    splitter.bandsAt (split, numSamples - first, runBands + 2 * first);
    maskBands (runBands, numSamples, admitted - numSamples - split);

    storeBands (runBands, numSamples, runBandPeaks);
    const double* inputs = splitter.inputFrom (split + numSamples - 1);
    for (int k = 0; k < 2 * numSamples; ++k)
        runRest[k] = static_cast<float> (inputs[k] - runBands[k]);

    detector.pushRun (runRest, numSamples, runPeaks);
    for (int i = 0; i < numSamples; ++i)
        needs[i] = needFor (runPeaks[i], runBandPeaks[i], delta);
}

void TruePeakGuard::applyRun (double* left, double* right, int numSamples) noexcept
{
    // The gain curve follows from the needs alone: the whole run's first, then the audio. Where
    // the run cannot settle (the count grows by one a step at most) it goes in one piece.
    const bool mayRest = noReductionCount + numSamples > settleLength();
    if (mayRest)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const Need need = needs[i];
            if (needsNothing (need) && noReductionCount >= settleLength())
            {
                restGainComputer();
                runGains[i] = {};
            }
            else
            {
                gainComputerIdle = false;
                runGains[i] = gainComputer.process (need, releaseCoefficient);
            }
            noReductionCount = isUntouched (need, runGains[i]) ? saturatingIncrement (noReductionCount) : 0;
        }
    }
    else
    {
        gainComputerIdle = false;
        gainComputer.processRun (needs, numSamples, releaseCoefficient, runGains);
        // The count restarts after the last step with a reduction, or grows by the whole run.
        int lastTouched = numSamples - 1;
        while (lastTouched >= 0 && isUntouched (needs[lastTouched], runGains[lastTouched]))
            --lastTouched;
        noReductionCount = lastTouched < 0 ? std::min (noReductionCount + numSamples, countLimit)
                                           : numSamples - 1 - lastTouched;
    }

    // The pairs leaving the delay lines and their bands, then the run's pairs into the lines (a
    // run is shorter than the lines, so every pair leaving was there before it). Everything is read
    // before anything is written: a mono caller may pass one buffer twice.
    delayRun (left, right, numSamples);
    // The band of the first pair leaving; the ring has moved on by the whole run.
    copyFromRing (bandRing.data(), 2 * bandLength, 2 * ringIndex (bandIndex - leavingBandOffset() - numSamples + 1),
                  runLeavingBands, 2 * numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gains = runGains[i];
        const bool fading = gains.bandGain < 1.0;
        const double share = 1.0 - gains.bandGain;
        const double l = runDelayed[2 * i], r = runDelayed[2 * i + 1];
        left[i] = (fading ? l - share * runLeavingBands[2 * i] : l) * gains.gain;
        right[i] = (fading ? r - share * runLeavingBands[2 * i + 1] : r) * gains.gain;
    }

    lastGain = runGains[numSamples - 1].gain;
    lastBandGain = runGains[numSamples - 1].bandGain;
    lastWasPlainDelay = false;
}

void TruePeakGuard::plainDelay (double& left, double& right) noexcept
{
    // The splitter keeps the input history for the way back.
    admit (left, right);
    restGainComputer();
    detectorNeedsPriming = true;
    delay (left, right);
    lastGain = 1.0;
    lastBandGain = 1.0;
    lastWasPlainDelay = true;
}

int TruePeakGuard::watchedStepsAhead (const double* left, const double* right, int numSamples, bool delta) const noexcept
{
    if (delta)
        return 0;
    int quiet = quietCount;
    for (int i = 0; i < numSamples; ++i)
    {
        quiet = isQuiet (left[i], right[i]) ? saturatingIncrement (quiet) : 0;
        if (quiet > quietRunLength())
            return i;
    }
    return numSamples;
}

void TruePeakGuard::process (double* left, double* right, int numSamples, bool delta) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        // The count of steps without reduction grows by one a step at most, so the guard cannot
        // settle (nor take the plain delay) within the next `unsettled` steps. Once settled, it
        // takes the plain delay where the input has been quiet long enough (or DELTA is on) and
        // watches every other step; whether it would is known from the input alone.
        const int available = std::min (numSamples - i, maxRun);
        const int unsettled = settleLength() - noReductionCount;
        const int run = unsettled > 0 ? std::min (unsettled, available)
                                      : watchedStepsAhead (left + i, right + i, available, delta);
        if (run == 0)
        {
            plainDelay (left[i], right[i]);
            ++i;
            continue;
        }
        watchRun (left + i, right + i, run, delta);
        applyRun (left + i, right + i, run);
        i += run;
    }
}
} // namespace krel
