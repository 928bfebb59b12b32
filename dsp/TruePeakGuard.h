#pragma once

#include "GuardGainComputer.h"
#include "NyquistBandSplitter.h"
#include "SlidingMaximum.h"
#include "TruePeakDetector.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace krel
{
// Stereo-linked lookahead limiter at the base rate that holds the output's true peak at the ceiling.
// No finite detector can place the peaks of audio very close to half the sample rate, and clipped
// audio has plenty there; so the guard splits that band off (NyquistBandSplitter), reads the true
// peak of the rest closely (its own detector and the BS.1770-4 meter's reading, the larger), and
// while it reduces the gain it fades the band out, so what it must place is what it can see. With
// the gain at 1 the output is the input, delayed. Becomes a plain delay when quiet or when DELTA is
// on. Allocates only in prepare.
class TruePeakGuard
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void configure (double ceilingDb) noexcept;

    // The input since the last reset is silent before sample `first` and from sample `end` on, and
    // the output is cut there: a host drops the latency at the start, a rendered file ends. The
    // band near half the sample rate is then not spread across those edges, so the output outside
    // them is silent too and the ceiling holds for what is kept. reset() makes the stream unbounded.
    void setStreamBounds (std::int64_t first, std::int64_t end) noexcept;

    // AVX2 in the detector and the band split where the processor has it (the default); false keeps
    // the SSE2 baseline, which gives the same output bit for bit. Takes effect at the next prepare().
    void allowWideKernels (bool allowed) noexcept;
    bool usesWideKernels() const noexcept      { return detector.usesWideKernels(); }

    // One base-rate sample pair, in place. A mono caller passes the same sample twice.
    void process (double& left, double& right, bool delta) noexcept  { process (&left, &right, 1, delta); }

    // A block of sample pairs, in place; the same output as one pair at a time. A mono caller may
    // pass the same pointer twice.
    void process (double* left, double* right, int numSamples, bool delta) noexcept;

    // Lookahead W in samples (1.5 ms, at least 8, even) and the delay before a sample's peak is
    // known (the band split's and the detector's); the guard delays audio by their sum.
    int maxLookahead() const noexcept          { return lookahead; }
    int guardDetectorDelay() const noexcept    { return detectorDelay; }

    // Last gain applied (1 on the plain-delay path), and the share of the band near half the
    // sample rate let through under it: the output is gain * (input - (1 - band gain) * band).
    double getLastGain() const noexcept        { return lastGain; }
    double getLastBandGain() const noexcept    { return lastBandGain; }
    bool isPlainDelay() const noexcept         { return lastWasPlainDelay; }

private:
    // Samples without reduction (3W + 2) after which the gain computer may rest and the plain
    // delay may take over.
    int settleLength() const noexcept           { return 3 * lookahead + 2; }
    // Age, in band-ring entries after the newest, of the band of the sample leaving the delay lines.
    int leavingBandOffset() const noexcept      { return lookahead + detectorDelay - NyquistBandSplitter::halfLength; }
    // Quiet samples needed before the plain delay.
    int quietRunLength() const noexcept         { return 32 + TruePeakDetector::taps; }

    // The quiet threshold that follows from the ceiling.
    void applyCeiling() noexcept;
    void restGainComputer() noexcept;
    // Rebuilds the band ring and the detector's history from the splitter's input history.
    void prime() noexcept;
    // prime() once after a plain-delay stretch, before the detector is pushed again.
    void primeIfNeeded() noexcept;
    // Gains a step needs: for the whole signal, and for the band near half the sample rate on top.
    using Need = GuardGainComputer::Gains;
    // Splits the sample halfLength old, stores its band, feeds its rest to the detector and
    // returns what the step it examines needs, linked across channels.
    Need watch (bool delta) noexcept;
    // What a step needs from the detector's reading and the band's peak near it.
    Need needFor (float peak, double bandPeak, bool delta) const noexcept;
    static bool needsNothing (Need need) noexcept  { return need.gain >= 1.0 && need.bandGain >= 1.0; }
    // A step that needed nothing and got nothing counts towards settling.
    static bool isUntouched (Need need, GuardGainComputer::Gains gains) noexcept
    {
        return needsNothing (need) && gains.gain >= 1.0 && gains.bandGain >= 1.0;
    }
    // Counts quiet samples and hands the pair to the splitter: the part of a step that comes first.
    void admit (double left, double right) noexcept;
    // admit() for a run of pairs.
    void admitRun (const double* left, const double* right, int numSamples) noexcept;
    // Detection depends on the input only: a run of up to maxRun samples is watched first
    // (watchRun), then its gains follow the needs it left (applyRun).
    void watchRun (const double* left, const double* right, int numSamples, bool delta) noexcept;
    void applyRun (double* left, double* right, int numSamples) noexcept;
    // One step of plain delay, once settled.
    void plainDelay (double& left, double& right) noexcept;
    // Once settled: how many of the next steps the guard watches before the quiet input (or
    // DELTA) hands it to the plain delay.
    int watchedStepsAhead (const double* left, const double* right, int numSamples, bool delta) const noexcept;
    bool isQuiet (double left, double right) const noexcept  { return std::abs (left) <= quietLevel && std::abs (right) <= quietLevel; }
    // Stores the band of the sample halfLength old and returns the largest band magnitude of
    // either channel within bandReach samples of the step the detector examines.
    double storeBand (double left, double right) noexcept;
    // storeBand() for a run of bands (interleaved pairs), its results in peaks.
    void storeBands (const double* bands, int numSamples, double* peaks) noexcept;
    const double* bandAtOffset (int offset) const noexcept;
    // Band values of samples outside the stream are silence: clears those among `count` pairs,
    // the first of them the band of the sample admitted as number `oldestIndex` since the reset.
    bool isInStream (std::int64_t index) const noexcept  { return index >= streamFirst && index < streamEnd; }
    void maskBands (double* bands, int count, std::int64_t oldestIndex) const noexcept;
    // Writes the pair into the delay lines and replaces it with the pair leaving them.
    void delay (double& left, double& right) noexcept;
    // delay() for a run of pairs (shorter than the lines): the pairs leaving go to runDelayed.
    void delayRun (const double* left, const double* right, int numSamples) noexcept;
    // count values of a ring of `length` from `start` on, wrapping at its end.
    static void copyFromRing (const double* ring, int length, int start, double* destination, int count) noexcept;
    int ringIndex (int index) const noexcept    { return index < 0 ? index + bandLength : index; }

    double sampleRate = 48000.0;
    double ceilingLinear = 1.0;
    // The ceiling configure() last converted: a host's block calls it every time, mostly unchanged.
    double configuredCeilingDb = std::numeric_limits<double>::quiet_NaN();
    double quietLevel = 0.398;
    double releaseCoefficient = 0.0;
    int lookahead = 72, detectorDelay = 83;
    NyquistBandSplitter splitter;
    TruePeakDetector detector;
    GuardGainComputer gainComputer;
    std::vector<double> delayLines[2];
    int delayLength = 156;
    int delayIndex = 0;
    // Band values of recent samples, interleaved left/right, newest at bandIndex. It reaches back
    // to the sample leaving the delay lines and maxRun - 1 further: a run is watched before its gain
    // is applied.
    std::vector<double> bandRing;
    int bandLength = 0, bandIndex = 0;
    SlidingMaximum bandPeaks;
    int quietCount = 0, noReductionCount = 0;
    bool detectorNeedsPriming = false, gainComputerIdle = true;
    static constexpr int maxRun = 64;
    Need needs[maxRun];
    // A run's detector inputs (interleaved frames) and readings, and its band peaks.
    float runRest[2 * maxRun] {}, runPeaks[maxRun] {};
    double runBands[2 * maxRun] {}, runBandPeaks[maxRun] {};
    GuardGainComputer::Gains runGains[maxRun];
    // A run's pairs leaving the delay lines and their bands, interleaved.
    double runDelayed[2 * maxRun] {}, runLeavingBands[2 * maxRun] {};
    double lastGain = 1.0, lastBandGain = 1.0;
    bool lastWasPlainDelay = false;
    // Samples admitted since the last reset, and the stretch of them that is the stream.
    std::int64_t admitted = 0;
    std::int64_t streamFirst = 0, streamEnd = std::numeric_limits<std::int64_t>::max();
};
} // namespace krel
