#include "TruePeakDetector.h"

#include "Bs1770TruePeakDetector.h"
#include "CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace krel
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Sinc at theta (never 0 here) under a raised-cosine window that reaches 0 at |theta| = span * pi.
double windowedSinc (double theta, double span) noexcept
{
    return (0.5 * std::cos (theta / span) + 0.5) * std::sin (theta) / theta;
}

// The first stage: a least-squares half-sample interpolator over `taps` samples of which only
// `futureTaps` come after the point, so the longer past buys bandwidth without latency. It is
// fitted over 0 to 0.49 of the sample rate, weighted 900 times more below 0.46, where the error
// stays near 0.0001 (0.001 dB); it is 0.005 at 0.48 and 0.485 and grows to 0.04 at 0.49. Normal equations in closed
// form, solved once by Cholesky in double precision.
const double* firstStageDesign() noexcept
{
    constexpr int n = TruePeakDetector::taps;
    constexpr double band = 0.49, edge = 0.46, lowWeight = 900.0, ridge = 1e-7;
    constexpr double target = TruePeakDetector::futureTaps - 0.5;   // age of the interpolated point

    struct Design
    {
        double coefficients[n];   // oldest first, as the ring's window is

        Design()
        {
            // Integral over the band of the weight times cos (2 pi f m).
            auto weighted = [] (double m)
            {
                auto segment = [m] (double a, double b)
                {
                    return std::abs (m) < 1e-12 ? b - a : (std::sin (2.0 * pi * b * m) - std::sin (2.0 * pi * a * m)) / (2.0 * pi * m);
                };
                return lowWeight * segment (0.0, edge) + segment (edge, band);
            };

            // Unknown k is the tap on the sample k periods old.
            std::vector<std::array<double, n>> matrix (n);   // once, from the first prepare
            double rhs[n], solution[n], forward[n];
            for (int j = 0; j < n; ++j)
            {
                rhs[j] = weighted (j - target);
                for (int k = 0; k < n; ++k)
                    matrix[j][k] = weighted (j - k) + (j == k ? ridge : 0.0);
            }
            for (int j = 0; j < n; ++j)
            {
                double d = matrix[j][j];
                for (int k = 0; k < j; ++k)
                    d -= matrix[j][k] * matrix[j][k];
                matrix[j][j] = std::sqrt (d);
                for (int i = j + 1; i < n; ++i)
                {
                    double t = matrix[i][j];
                    for (int k = 0; k < j; ++k)
                        t -= matrix[i][k] * matrix[j][k];
                    matrix[i][j] = t / matrix[j][j];
                }
            }
            for (int i = 0; i < n; ++i)
            {
                double t = rhs[i];
                for (int k = 0; k < i; ++k)
                    t -= matrix[i][k] * forward[k];
                forward[i] = t / matrix[i][i];
            }
            for (int i = n - 1; i >= 0; --i)
            {
                double t = forward[i];
                for (int k = i + 1; k < n; ++k)
                    t -= matrix[k][i] * solution[k];
                solution[i] = t / matrix[i][i];
            }
            for (int k = 0; k < n; ++k)
                coefficients[n - 1 - k] = solution[k];
        }
    };

    static const Design design;
    return design.coefficients;
}
} // namespace

void TruePeakDetector::prepare (double sampleRate) noexcept
{
    // The same stages at every rate: the guard's audio reaches close to half of any of them.
    static_cast<void> (sampleRate);
    const bool wide = wideAllowed && CpuFeatures::hasAvx2AndFma();
    kernels = wide ? &TruePeakKernels::avx2() : &TruePeakKernels::baseline();

    // The interpolator's taps by age, split into its even and odd ages for the two-parallel form;
    // each coefficient is rounded once from the design.
    const double* design = firstStageDesign();
    auto tapOfAge = [design] (int age) { return design[taps - 1 - age]; };
    constexpr int half = TruePeakKernels::firstHalf;
    for (int j = 0; j < half; ++j)
    {
        const int i = half - 1 - j;   // oldest first
        const double even = tapOfAge (2 * i), odd = tapOfAge (2 * i + 1);
        for (int lane = 0; lane < 8; ++lane)
            pairCoefficients[8 * j + lane] = static_cast<float> ((lane & 2) != 0 ? odd : even);
        sumCoefficients[j] = static_cast<float> (even + odd);
    }

    // One fractional-delay filter per phase k/4 between the point at tap 7 and the next, oldest tap
    // first. The windowed sinc is even, so phase 2/4 is symmetric and 3/4 is 1/4 reversed: the
    // kernels take them folded (TruePeakKernels::PhaseCoefficients), from phases 1/4 and 2/4.
    double phase[2][secondTaps];
    for (int k = 1; k <= 2; ++k)
    {
        double phaseSum = 0.0;
        for (int l = 0; l < secondTaps; ++l)
        {
            phase[k - 1][secondTaps - 1 - l] = windowedSinc ((l - secondTaps / 2 + static_cast<double> (k) / phases) * pi, 9.0);
            phaseSum += phase[k - 1][secondTaps - 1 - l];
        }
        for (double& tap : phase[k - 1])
            tap /= phaseSum;
    }
    for (int l = 0; l < TruePeakKernels::secondHalf; ++l)
    {
        const double near = phase[0][l], far = phase[0][secondTaps - 1 - l];
        phaseCoefficients.middle[l] = static_cast<float> (phase[1][l]);
        phaseCoefficients.outerSum[l] = static_cast<float> (0.5 * (near + far));
        phaseCoefficients.outerDifference[l] = static_cast<float> (0.5 * (near - far));
    }

    for (int k = 0; k < Bs1770TruePeakDetector::phases; ++k)
        standardCoefficients[k] = Bs1770TruePeakDetector::oldestFirstRow (k);

    clear();
}

void TruePeakDetector::clear() noexcept
{
    // A history of silence: its points are silence too.
    std::fill (std::begin (input), std::end (input), 0.0f);
    std::fill (std::begin (points), std::end (points), 0.0f);
    std::fill (std::begin (pairSums), std::end (pairSums), 0.0f);
    inputCount = storedInputs;
    pointCount = pointHistory;
}

void TruePeakDetector::appendInput (const float* frames, int count) noexcept
{
    if (inputCount + count > inputCapacity)
    {
        // Whole pairs move, so a frame stays even or odd; the pair sums move with them.
        const int kept = storedInputs + ((inputCount - storedInputs) & 1);
        const int moved = inputCount - kept;
        std::memmove (input, input + 2 * moved, sizeof (float) * 2 * static_cast<size_t> (kept));
        std::memmove (pairSums, pairSums + moved, sizeof (float) * static_cast<size_t> (kept));
        inputCount = kept;
    }
    std::memcpy (input + 2 * inputCount, frames, sizeof (float) * 2 * static_cast<size_t> (count));
    inputCount += count;
}

void TruePeakDetector::reservePoints (int count) noexcept
{
    if (pointCount + count > pointCapacity)
    {
        std::memmove (points, points + 2 * (pointCount - pointHistory), sizeof (float) * 2 * pointHistory);
        pointCount = pointHistory;
    }
}

void TruePeakDetector::updatePairSums (int fromFrame) noexcept
{
    for (int p = fromFrame / 2; 2 * p + 1 < inputCount; ++p)
        for (int c = 0; c < 2; ++c)
            pairSums[2 * p + c] = input[4 * p + c] + input[4 * p + 2 + c];
}

void TruePeakDetector::computePoints (int firstFrame, int count, int at) noexcept
{
    // A and B of every pair the run's frames need (an even frame needs the previous pair's B), C of
    // the pairs whose odd frame is in the run. A last pair without its odd frame yet reads past the
    // newest frame for its B, which no frame of this run uses.
    const int lastFrame = firstFrame + count - 1;
    const int firstPair = (firstFrame - 1) / 2, lastPair = lastFrame / 2;
    const int firstOddPair = firstFrame / 2, oddPairs = (lastFrame - 1) / 2 - firstOddPair + 1;
    kernels->pairStage (pairCoefficients, input + 4 * firstPair, pairParts, 4 * (lastPair - firstPair + 1));
    if (oddPairs > 0)
        kernels->sumStage (sumCoefficients, pairSums + 2 * firstOddPair, sumParts, 2 * oddPairs);

    // Each step's two points: the input frame at the interpolated point's age and the interpolation.
    float* out = points + 2 * at;
    const float* frame = input + 2 * (firstFrame - futureTaps);
    int i = 0;
    if ((firstFrame & 1) != 0)
    {
        out[0] = frame[0];
        out[1] = frame[1];
        out[2] = (sumParts[0] - pairParts[0]) - pairParts[2];
        out[3] = (sumParts[1] - pairParts[1]) - pairParts[3];
        i = 1;
    }
    const float* parts = pairParts + 4 * ((firstFrame + i) / 2 - firstPair);
    const float* sums = sumParts + 2 * ((firstFrame + i) / 2 - firstOddPair);
    for (; i + 1 < count; i += 2, parts += 4, sums += 2)
    {
        // An even frame and the odd one after it, of one pair.
        float* step = out + 4 * i;
        const float* point = frame + 2 * i;
        step[0] = point[0];
        step[1] = point[1];
        step[2] = parts[0] + parts[-2];
        step[3] = parts[1] + parts[-1];
        step[4] = point[2];
        step[5] = point[3];
        step[6] = (sums[0] - parts[0]) - parts[2];
        step[7] = (sums[1] - parts[1]) - parts[3];
    }
    if (i < count)
    {
        float* step = out + 4 * i;
        step[0] = frame[2 * i];
        step[1] = frame[2 * i + 1];
        step[2] = parts[0] + parts[-2];
        step[3] = parts[1] + parts[-1];
    }
}

void TruePeakDetector::runSteps (const float* frames, int numSamples, float* peaks) noexcept
{
    appendInput (frames, numSamples);
    const int first = inputCount - numSamples;
    updatePairSums (first);

    reservePoints (2 * numSamples);
    const int firstPoint = pointCount;
    computePoints (first, numSamples, firstPoint);
    pointCount += 2 * numSamples;

    // Step i examines the points examineLag before its two new ones, and needs the phases of the
    // point before those.
    const int firstExamined = firstPoint - examineLag;
    float* phaseRows[3] { phaseValues[0], phaseValues[1], phaseValues[2] };
    kernels->phases (phaseCoefficients, points + 2 * (firstExamined - 1), phaseRows, 2 * (2 * numSamples + 1));
    kernels->examine (points + 2 * firstExamined, phaseRows, found, 4 * numSamples);
    kernels->standard (standardCoefficients, input + 2 * (first - standardLag), standard, 2 * numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const float* around = found + 4 * i;
        const float interpolated = std::max (std::max (around[0], around[1]), std::max (around[2], around[3]));
        peaks[i] = std::max (interpolated, std::max (standard[2 * i], standard[2 * i + 1]));
    }
}

void TruePeakDetector::pushRun (const float* frames, int numSamples, float* peaks) noexcept
{
    for (int done = 0; done < numSamples; done += maxRun)
    {
        const int n = std::min (maxRun, numSamples - done);
        runSteps (frames + 2 * done, n, peaks + done);
    }
}

void TruePeakDetector::store (float left, float right) noexcept
{
    const float frame[2] { left, right };
    appendInput (frame, 1);
}

void TruePeakDetector::prime() noexcept
{
    // The points of the last pointHistory / 2 steps, from the inputs they were made of.
    constexpr int steps = pointHistory / 2;
    static_assert (storedInputs >= steps + taps, "the history holds every window prime() rebuilds");
    updatePairSums (0);
    computePoints (inputCount - steps, steps, 0);
    pointCount = pointHistory;
}
} // namespace krel
