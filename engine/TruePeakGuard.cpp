#include "TruePeakGuard.h"

#include "DecibelScale.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int countLimit = 1 << 30;
constexpr double halfLookaheadSeconds = 0.00075; // W is twice this, so always even
constexpr double releaseSeconds = 0.05;
// Of the ceiling. While the detector's points at twice the sample rate stay below it, the true
// peak between them stays below the ceiling.
constexpr double detectorIdleFraction = 0.7;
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

// Distance, in band-ring entries after the newest, of the step the detectors examine, and of the
// newest band value its window takes in.
constexpr int examinedOffset = TruePeakDetector::futureTaps + 4;
constexpr int bandWindowStart = examinedOffset - bandReach;
static_assert (bandWindowStart >= 0, "the band window cannot reach past the newest band value");
} // namespace

void TruePeakGuard::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;

    for (auto& detector : detectors)
        detector.prepare (sampleRate);
    detectorDelay = NyquistBandSplitter::halfLength + detectors[0].getDelay();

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
    bandGainComputer.prepare (lookahead);
    applyCeiling();
    reset();
}

void TruePeakGuard::allowWideKernels (bool allowed) noexcept
{
    splitter.allowWideKernels (allowed);
    for (auto& detector : detectors)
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
    samplesSinceBandNeeded = countLimit;
    splitter.clear();

    for (auto& detector : detectors)
        detector.clear();

    gainComputer.reinitialise();
    bandGainComputer.reinitialise();
    gainComputerIdle = true;

    quietCount = 0;
    noReductionCount = 0;
    detectorsNeedPriming = false;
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
    ceilingLinear = DecibelScale::toGain (ceilingDb);
    applyCeiling();
}

void TruePeakGuard::applyCeiling() noexcept
{
    quietLevel = quietFraction * ceilingLinear;
    for (auto& detector : detectors)
        detector.setIdleThreshold (static_cast<float> (detectorIdleFraction * ceilingLinear));
    releaseCoefficient = 1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate));
}

void TruePeakGuard::restGainComputer() noexcept
{
    if (! gainComputerIdle)
    {
        gainComputer.reinitialise();
        bandGainComputer.reinitialise();
        samplesSinceBandNeeded = countLimit;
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
    for (auto& detector : detectors)
        detector.clear();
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
        for (int c = 0; c < 2; ++c)
            detectors[c].store (static_cast<float> (splitter.inputAt (c, age) - band[c]));
    }
    for (auto& detector : detectors)
        detector.prime();
}

void TruePeakGuard::primeIfNeeded() noexcept
{
    if (detectorsNeedPriming)
    {
        prime();
        detectorsNeedPriming = false;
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

TruePeakGuard::Need TruePeakGuard::needFor (const float* found, const float* standard, double bandPeak, bool delta) const noexcept
{
    Need need;
    for (int c = 0; c < 2; ++c)
    {
        const double peak = std::max (found[c], standard[c]);

        // Where the band could carry the step over the ceiling, it goes; then the rest, whose
        // peaks the detectors read closely, must fit by itself.
        if (! delta && peak + bandPeak > ceilingLinear)
        {
            need.bandGain = 0.0;
            if (peak > ceilingLinear)
                need.gain = std::min (need.gain, ceilingLinear / peak);
        }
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

    float found[2] {}, standard[2];
    for (int c = 0; c < 2; ++c)
    {
        detectors[c].push (static_cast<float> (splitter.inputAt (c, split) - band[c]), found[c]);
        standard[c] = detectors[c].standardReading();
    }
    return needFor (found, standard, bandPeak, delta);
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

void TruePeakGuard::admit (double left, double right) noexcept
{
    const bool quiet = std::abs (left) <= quietLevel && std::abs (right) <= quietLevel;
    quietCount = quiet ? saturatingIncrement (quietCount) : 0;
    splitter.write (left, right);
    ++admitted;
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
    if (detectorsNeedPriming)
    {
        admit (left[0], right[0]);
        primeIfNeeded();
        splitter.bandAt (split, runBands[0], runBands[1]);
        first = 1;
    }
    for (int i = first; i < numSamples; ++i)
        admit (left[i], right[i]);
    splitter.bandsAt (split, numSamples - first, runBands + 2 * first);
    maskBands (runBands, numSamples, admitted - numSamples - split);

    for (int i = 0; i < numSamples; ++i)
    {
        const double* band = runBands + 2 * i;
        runBandPeaks[i] = storeBand (band[0], band[1]);
        for (int c = 0; c < 2; ++c)
            runRest[c][i] = static_cast<float> (splitter.inputAt (c, split + numSamples - 1 - i) - band[c]);
    }

    for (int c = 0; c < 2; ++c)
        detectors[c].pushRun (runRest[c], numSamples, runFound[c], runStandard[c]);

    for (int i = 0; i < numSamples; ++i)
    {
        const float found[2] { runFound[0][i], runFound[1][i] };
        const float standard[2] { runStandard[0][i], runStandard[1][i] };
        needs[i] = needFor (found, standard, runBandPeaks[i], delta);
    }
}

void TruePeakGuard::applyRun (double* left, double* right, int numSamples) noexcept
{
    const bool settled = noReductionCount >= settleLength();

    for (int i = 0; i < numSamples; ++i)
    {
        const Need need = needs[i];
        const bool needsNothing = need.gain >= 1.0 && need.bandGain >= 1.0;

        double gain = 1.0, bandGain = 1.0;
        if (needsNothing && settled)
        {
            restGainComputer();
        }
        else
        {
            gainComputerIdle = false;
            gain = gainComputer.process (need.gain, releaseCoefficient);
            // The band's needs are 0 or 1: its window minimum is 0 while a need lies within the window.
            samplesSinceBandNeeded = need.bandGain < 1.0 ? 0 : std::min (samplesSinceBandNeeded + 1, countLimit);
            bandGain = bandGainComputer.smooth (samplesSinceBandNeeded < lookahead ? 0.0 : 1.0, releaseCoefficient);
        }

        // Both read before either is written: a mono caller may pass one buffer twice.
        double l = left[i], r = right[i];
        delay (l, r);
        if (bandGain < 1.0)
        {
            // The band of the sample leaving the delay lines; the ring has moved on by the rest of the run.
            const double* band = bandAtOffset (leavingBandOffset() + numSamples - 1 - i);
            l -= (1.0 - bandGain) * band[0];
            r -= (1.0 - bandGain) * band[1];
        }
        left[i] = l * gain;
        right[i] = r * gain;

        const bool untouched = needsNothing && gain >= 1.0 && bandGain >= 1.0;
        noReductionCount = untouched ? saturatingIncrement (noReductionCount) : 0;
        lastGain = gain;
        lastBandGain = bandGain;
        lastWasPlainDelay = false;
    }
}

void TruePeakGuard::processSettled (double& left, double& right, bool delta) noexcept
{
    admit (left, right);

    if (delta || quietCount > quietRunLength())
    {
        // Plain delay: the splitter keeps the input history for the way back.
        restGainComputer();
        detectorsNeedPriming = true;
        delay (left, right);
        lastGain = 1.0;
        lastBandGain = 1.0;
        lastWasPlainDelay = true;
        return;
    }

    primeIfNeeded();
    needs[0] = watch (delta);
    applyRun (&left, &right, 1);
}

void TruePeakGuard::process (double* left, double* right, int numSamples, bool delta) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        // The count of steps without reduction grows by one a step at most, so the guard cannot
        // settle (nor take the plain delay) within the next `unsettled` steps.
        const int unsettled = settleLength() - noReductionCount;
        if (unsettled <= 0)
        {
            processSettled (left[i], right[i], delta);
            ++i;
            continue;
        }
        const int run = std::min ({ unsettled, numSamples - i, maxRun });
        watchRun (left + i, right + i, run, delta);
        applyRun (left + i, right + i, run);
        i += run;
    }
}
