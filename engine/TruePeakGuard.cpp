#include "TruePeakGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int countLimit = 1 << 30;
constexpr double halfLookaheadSeconds = 0.00075; // W is twice this, so always even
constexpr double releaseSeconds = 0.05;
constexpr double detectorIdleFraction = 0.75; // of the ceiling
constexpr double quietFraction = 0.398;       // about -8 dB below the ceiling

int saturatingIncrement (int count) noexcept
{
    return count < countLimit ? count + 1 : count;
}
} // namespace

void TruePeakGuard::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;

    for (auto& detector : detectors)
        detector.prepare (sampleRate);
    detectorDelay = detectors[0].getDelay();

    const auto halfLookahead = static_cast<int> (std::lround (sampleRate * halfLookaheadSeconds));
    lookahead = 2 * std::max (halfLookahead, 4);

    delayLength = lookahead + detectorDelay + 1;
    for (auto& line : delayLines)
        line.assign (static_cast<size_t> (delayLength), 0.0);

    gainComputer.prepare (lookahead);
    applyCeiling();
    reset();
}

void TruePeakGuard::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0);
    delayIndex = 0;

    for (auto& detector : detectors)
        detector.clear();

    gainComputer.reinitialise();
    gainComputerIdle = true;

    quietCount = 0;
    noReductionCount = 0;
    detectorsNeedPriming = false;
    lastGain = 1.0;
    lastWasPlainDelay = false;
}

void TruePeakGuard::configure (double ceilingDb) noexcept
{
    ceilingLinear = std::pow (10.0, ceilingDb / 20.0);
    applyCeiling();
}

void TruePeakGuard::applyCeiling() noexcept
{
    quietLevel = quietFraction * ceilingLinear;
    for (auto& detector : detectors)
        detector.setIdleThreshold (static_cast<float> (detectorIdleFraction * ceilingLinear));
    releaseCoefficient = 1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate));
}

int TruePeakGuard::quietRunLength() const noexcept
{
    return 32 + (detectors[0].isFirstStageOn() ? TruePeakDetector::taps : 0);
}

void TruePeakGuard::restGainComputer() noexcept
{
    if (! gainComputerIdle)
    {
        gainComputer.reinitialise();
        gainComputerIdle = true;
    }
}

double TruePeakGuard::neededGain (TruePeakDetector& detector, double sample, bool delta) noexcept
{
    float peak = 0.0f;
    detector.push (static_cast<float> (sample), peak);
    const double truePeak = peak;
    return (! delta && truePeak > ceilingLinear) ? ceilingLinear / truePeak : 1.0;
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

void TruePeakGuard::process (double& left, double& right, bool delta) noexcept
{
    const bool quiet = std::abs (left) <= quietLevel && std::abs (right) <= quietLevel;
    quietCount = quiet ? saturatingIncrement (quietCount) : 0;

    const bool settled = noReductionCount >= settleLength();

    if (settled && (delta || quietCount > quietRunLength()))
    {
        // Plain delay: only keep the detectors' input history current for the way back.
        restGainComputer();
        detectorsNeedPriming = true;
        detectors[0].store (static_cast<float> (left));
        detectors[1].store (static_cast<float> (right));
        delay (left, right);
        lastGain = 1.0;
        lastWasPlainDelay = true;
        return;
    }

    if (detectorsNeedPriming)
    {
        for (auto& detector : detectors)
            detector.prime();
        detectorsNeedPriming = false;
    }

    const double neededLeft = neededGain (detectors[0], left, delta);
    const double neededRight = neededGain (detectors[1], right, delta);
    const double linkedNeed = std::min (neededLeft, neededRight);

    double gain = 1.0;
    if (linkedNeed >= 1.0 && settled)
    {
        restGainComputer();
    }
    else
    {
        gainComputerIdle = false;
        gain = gainComputer.process (linkedNeed, releaseCoefficient);
    }

    delay (left, right);
    left *= gain;
    right *= gain;

    const bool untouched = neededLeft == 1.0 && neededRight == 1.0 && gain >= 1.0;
    noReductionCount = untouched ? saturatingIncrement (noReductionCount) : 0;
    lastGain = gain;
    lastWasPlainDelay = false;
}
