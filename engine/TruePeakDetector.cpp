#include "TruePeakDetector.h"

#include "Bs1770TruePeakDetector.h"
#include "CpuFeatures.h"
#include "TruePeakWideKernels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <array>
#include <vector>

// KREL_DETECTOR_SCALAR forces the portable kernels (used to test them on x86 too).
#if ! defined(KREL_DETECTOR_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
 #include <emmintrin.h>
 #define KREL_DETECTOR_SSE2 1
#else
 #define KREL_DETECTOR_SSE2 0
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int historyLength = TruePeakDetector::secondTaps;
constexpr int centrePoint = historyLength / 2 - 1; // the point whose phases are examined
using PhaseCoefficients = float[TruePeakDetector::maxPhases][TruePeakDetector::secondTaps];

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
const float* firstStageDesign() noexcept
{
    constexpr int n = TruePeakDetector::taps;
    constexpr double band = 0.49, edge = 0.46, lowWeight = 900.0, ridge = 1e-7;
    constexpr double target = TruePeakDetector::futureTaps - 0.5;   // age of the interpolated point

    struct Design
    {
        float coefficients[n];   // oldest first, as the ring's window is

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
                coefficients[n - 1 - k] = static_cast<float> (solution[k]);
        }
    };

    static const Design design;
    return design.coefficients;
}

// The arithmetic kernels. The SSE2 versions compute every value with the same float operations
// as the portable ones, except for the order in which dot products add up.
#if KREL_DETECTOR_SSE2
float horizontalSum (__m128 x) noexcept
{
    const __m128 pairs = _mm_add_ps (x, _mm_movehl_ps (x, x));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
}

float horizontalMax (__m128 x) noexcept
{
    const __m128 pairs = _mm_max_ps (x, _mm_movehl_ps (x, x));
    return _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
}

__m128 absolute (__m128 x) noexcept
{
    return _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
}

// (a1, a2, a3, b0): a and b shifted down by one lane.
__m128 shiftedDown (__m128 a, __m128 b) noexcept
{
    const __m128 joint = _mm_shuffle_ps (a, b, _MM_SHUFFLE (0, 0, 3, 3)); // (a3, a3, b0, b0)
    return _mm_shuffle_ps (a, joint, _MM_SHUFFLE (2, 0, 2, 1));
}
#endif

// Dot product of length (a multiple of 16) taps; the last four samples come from lastFour.
// Kept out of line: inlined into push() it measured slower (BM_DetectorPairIdlePath).
#if defined(__GNUC__)
__attribute__ ((noinline))
#endif
float dotProduct (const float* coefficients, const float* window, int length, const float* lastFour) noexcept
{
#if KREL_DETECTOR_SSE2
    __m128 sums[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    const int lastBlock = length - 16;
    for (int j = 0; j < lastBlock; j += 16)
        for (int part = 0; part < 4; ++part)
            sums[part] = _mm_add_ps (sums[part], _mm_mul_ps (_mm_load_ps (coefficients + j + 4 * part),
                                                             _mm_loadu_ps (window + j + 4 * part)));
    for (int part = 0; part < 3; ++part)
        sums[part] = _mm_add_ps (sums[part], _mm_mul_ps (_mm_load_ps (coefficients + lastBlock + 4 * part),
                                                         _mm_loadu_ps (window + lastBlock + 4 * part)));
    sums[3] = _mm_add_ps (sums[3], _mm_mul_ps (_mm_load_ps (coefficients + length - 4), _mm_loadu_ps (lastFour)));
    return horizontalSum (_mm_add_ps (_mm_add_ps (sums[0], sums[1]), _mm_add_ps (sums[2], sums[3])));
#else
    float sum = 0.0f;
    for (int j = 0; j < length - 4; ++j)
        sum += coefficients[j] * window[j];
    for (int j = 0; j < 4; ++j)
        sum += coefficients[length - 4 + j] * lastFour[j];
    return sum;
#endif
}

// dotProduct for two windows, each summed in the same order, with the coefficients loaded once.
void dotProductPair (const float* coefficients, const float* window0, const float* window1, int length,
                     const float* lastFour0, const float* lastFour1, float& out0, float& out1) noexcept
{
#if KREL_DETECTOR_SSE2
    __m128 sums0[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    __m128 sums1[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    const int lastBlock = length - 16;
    for (int j = 0; j < lastBlock; j += 16)
        for (int part = 0; part < 4; ++part)
        {
            const __m128 c = _mm_load_ps (coefficients + j + 4 * part);
            sums0[part] = _mm_add_ps (sums0[part], _mm_mul_ps (c, _mm_loadu_ps (window0 + j + 4 * part)));
            sums1[part] = _mm_add_ps (sums1[part], _mm_mul_ps (c, _mm_loadu_ps (window1 + j + 4 * part)));
        }
    for (int part = 0; part < 3; ++part)
    {
        const __m128 c = _mm_load_ps (coefficients + lastBlock + 4 * part);
        sums0[part] = _mm_add_ps (sums0[part], _mm_mul_ps (c, _mm_loadu_ps (window0 + lastBlock + 4 * part)));
        sums1[part] = _mm_add_ps (sums1[part], _mm_mul_ps (c, _mm_loadu_ps (window1 + lastBlock + 4 * part)));
    }
    const __m128 c = _mm_load_ps (coefficients + length - 4);
    sums0[3] = _mm_add_ps (sums0[3], _mm_mul_ps (c, _mm_loadu_ps (lastFour0)));
    sums1[3] = _mm_add_ps (sums1[3], _mm_mul_ps (c, _mm_loadu_ps (lastFour1)));
    out0 = horizontalSum (_mm_add_ps (_mm_add_ps (sums0[0], sums0[1]), _mm_add_ps (sums0[2], sums0[3])));
    out1 = horizontalSum (_mm_add_ps (_mm_add_ps (sums1[0], sums1[1]), _mm_add_ps (sums1[2], sums1[3])));
#else
    out0 = dotProduct (coefficients, window0, length, lastFour0);
    out1 = dotProduct (coefficients, window1, length, lastFour1);
#endif
}

// The 16 newest second-stage points, oldest first, held in registers while a sample is pushed.
struct PointHistory
{
#if KREL_DETECTOR_SSE2
    __m128 q0, q1, q2, q3;

    static PointHistory load (const float* p) noexcept
    {
        return { _mm_load_ps (p), _mm_load_ps (p + 4), _mm_load_ps (p + 8), _mm_load_ps (p + 12) };
    }

    void store (float* p) const noexcept
    {
        _mm_store_ps (p, q0);
        _mm_store_ps (p + 4, q1);
        _mm_store_ps (p + 8, q2);
        _mm_store_ps (p + 12, q3);
    }

    void shiftIn (float v) noexcept
    {
        q0 = shiftedDown (q0, q1);
        q1 = shiftedDown (q1, q2);
        q2 = shiftedDown (q2, q3);
        q3 = shiftedDown (q3, _mm_set_ss (v));
    }
#else
    float points[historyLength];

    static PointHistory load (const float* p) noexcept
    {
        PointHistory h;
        std::copy (p, p + historyLength, h.points);
        return h;
    }

    void store (float* p) const noexcept { std::copy (points, points + historyLength, p); }

    void shiftIn (float v) noexcept
    {
        std::copy (points + 1, points + historyLength, points);
        points[historyLength - 1] = v;
    }
#endif
};

// Examines point 7 of the history and its phases k/P (k = 1..P-1) towards point 8, in time
// order: each point, and the parabola through every three consecutive points. previous and
// before carry the last two points from one call to the next. Returns the largest magnitude.
float examinePhases (const PhaseCoefficients& coefficients, const PointHistory& history, int phases,
                     float& previous, float& before) noexcept
{
#if KREL_DETECTOR_SSE2
    auto partialSums = [&history] (const float* c) noexcept
    {
        return _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (c), history.q0), _mm_mul_ps (_mm_load_ps (c + 4), history.q1)),
                           _mm_add_ps (_mm_mul_ps (_mm_load_ps (c + 8), history.q2), _mm_mul_ps (_mm_load_ps (c + 12), history.q3)));
    };
    const __m128 s0 = _mm_setzero_ps();
    const __m128 s1 = partialSums (coefficients[1]);
    const __m128 s2 = partialSums (coefficients[2]);
    const __m128 s3 = partialSums (coefficients[3]);

    // Transposed add: lane k = the sum of s_k; lane 0 then takes the point itself.
    const __m128 sum01 = _mm_add_ps (_mm_unpacklo_ps (s0, s1), _mm_unpackhi_ps (s0, s1));
    const __m128 sum23 = _mm_add_ps (_mm_unpacklo_ps (s2, s3), _mm_unpackhi_ps (s2, s3));
    const __m128 interpolated = _mm_add_ps (_mm_movelh_ps (sum01, sum23), _mm_movehl_ps (sum23, sum01));
    const __m128 points = _mm_move_ss (interpolated, _mm_shuffle_ps (history.q1, history.q1, _MM_SHUFFLE (3, 3, 3, 3)));

    // Lane i: the parabola centred on the point just before points[i].
    const __m128 carried = _mm_setr_ps (before, previous, 0.0f, 0.0f);
    const __m128 befores = _mm_movelh_ps (carried, points);
    const __m128 centres = _mm_shuffle_ps (befores, points, _MM_SHUFFLE (2, 1, 2, 1));
    const __m128 curvature = _mm_add_ps (_mm_sub_ps (befores, _mm_add_ps (centres, centres)), points);

    const __m128 centreMagnitude = absolute (centres);
    const __m128 active = phases == 4 ? _mm_castsi128_ps (_mm_set1_epi32 (-1))
                                      : _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    const __m128 isPeak = _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (centreMagnitude, absolute (befores)),
                                                  _mm_cmpge_ps (centreMagnitude, absolute (points))),
                                      _mm_and_ps (_mm_cmpneq_ps (curvature, _mm_setzero_ps()), active));
    // Local maxima come and go with the audio, so a branch around the division would be
    // mispredicted often; it is cheaper to divide every time and mask (lanes with zero
    // curvature divide by zero, and the mask drops them).
    const __m128 slope = _mm_sub_ps (points, befores);
    const __m128 vertex = _mm_sub_ps (centres, _mm_div_ps (_mm_mul_ps (slope, slope), _mm_mul_ps (_mm_set1_ps (8.0f), curvature)));
    const __m128 found = _mm_max_ps (_mm_and_ps (active, absolute (points)), _mm_and_ps (isPeak, absolute (vertex)));

    if (phases == 4)
    {
        before = _mm_cvtss_f32 (_mm_movehl_ps (points, points));
        previous = _mm_cvtss_f32 (_mm_shuffle_ps (points, points, _MM_SHUFFLE (3, 3, 3, 3)));
    }
    else
    {
        before = _mm_cvtss_f32 (points);
        previous = _mm_cvtss_f32 (_mm_shuffle_ps (points, points, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    return horizontalMax (found);
#else
    float points[TruePeakDetector::maxPhases] { history.points[centrePoint] };
    for (int k = 1; k < phases; ++k)
    {
        float sum = 0.0f;
        for (int j = 0; j < historyLength; ++j)
            sum += coefficients[k][j] * history.points[j];
        points[k] = sum;
    }

    float peak = 0.0f;
    for (int k = 0; k < phases; ++k)
    {
        const float v = points[k];
        const float previousMagnitude = std::abs (previous);
        if (previousMagnitude >= std::abs (before) && previousMagnitude >= std::abs (v))
        {
            const float curvature = before - 2.0f * previous + v;
            if (curvature != 0.0f)
            {
                const float slope = v - before;
                peak = std::max (peak, std::abs (previous - slope * slope / (8.0f * curvature)));
            }
        }
        peak = std::max (peak, std::abs (v));
        before = previous;
        previous = v;
    }
    return peak;
#endif
}

// Appends v to the four newest inputs.
void shiftInNewest (float* newestFour, float v) noexcept
{
#if KREL_DETECTOR_SSE2
    _mm_store_ps (newestFour, shiftedDown (_mm_load_ps (newestFour), _mm_set_ss (v)));
#else
    std::copy (newestFour + 1, newestFour + 4, newestFour);
    newestFour[3] = v;
#endif
}
} // namespace

void TruePeakDetector::prepare (double sampleRate) noexcept
{
    // The same stages at every rate: the guard's audio reaches close to half of any of them.
    static_cast<void> (sampleRate);
    wide = KREL_TRUE_PEAK_WIDE_KERNELS && KREL_DETECTOR_SSE2 && wideAllowed && CpuFeatures::hasAvx2AndFma();

    // Half-sample interpolator: the output lies half-way between window samples
    // taps - futureTaps - 1 and taps - futureTaps.
    std::fill (std::begin (firstCoefficients), std::end (firstCoefficients), 0.0f);
    std::copy (firstStageDesign(), firstStageDesign() + taps, firstCoefficients);

    // One fractional-delay filter per phase k/P between points 7 and 8 of the history, reversed
    // because the history is oldest first.
    for (auto& row : secondCoefficients)
        std::fill (std::begin (row), std::end (row), 0.0f);
    for (int k = 1; k < phases; ++k)
    {
        double phase[secondTaps];
        double phaseSum = 0.0;
        for (int l = 0; l < secondTaps; ++l)
        {
            phase[l] = windowedSinc ((l - secondTaps / 2 + static_cast<double> (k) / phases) * pi, 9.0);
            phaseSum += phase[l];
        }
        for (int l = 0; l < secondTaps; ++l)
            secondCoefficients[k][secondTaps - 1 - l] = static_cast<float> (phase[l] / phaseSum);
    }

    clear();
}

void TruePeakDetector::clear() noexcept
{
    std::fill (std::begin (firstRing), std::end (firstRing), 0.0f);
    std::fill (std::begin (newestInputs), std::end (newestInputs), 0.0f);
    std::fill (std::begin (secondHistory), std::end (secondHistory), 0.0f);
    firstPos = 0;
    previousPoint = 0.0f;
    pointBefore = 0.0f;
    idleCount = 0;
}

int TruePeakDetector::firstStageWindowStart (int writePosition) noexcept
{
    return writePosition + firstRingLength - taps + 1;
}

void TruePeakDetector::writeFirstStage (float x) noexcept
{
    shiftInNewest (newestInputs, x);
    firstRing[firstPos] = x;
    firstRing[firstPos + firstRingLength] = x;
    if (++firstPos == firstRingLength)
        firstPos = 0;
}

float TruePeakDetector::firstStageMid (int start, const float* newestFour) const noexcept
{
#if KREL_TRUE_PEAK_WIDE_KERNELS
    if (wide)
        return TruePeakWideKernels::dotProduct (firstCoefficients, firstRing + start, taps, newestFour);
#endif
    return dotProduct (firstCoefficients, firstRing + start, taps, newestFour);
}

void TruePeakDetector::pushWide (float x, float& peak) noexcept
{
#if KREL_TRUE_PEAK_WIDE_KERNELS
    const int start = firstStageWindowStart (firstPos);
    writeFirstStage (x);
    const float point = firstRing[start + taps - futureTaps - 1];
    const float mid = TruePeakWideKernels::dotProduct (firstCoefficients, firstRing + start, taps, newestInputs);
    static_assert (phases == 4 && secondTaps == 16, "the wide second stage has four phases of 16 taps");
    peak = TruePeakWideKernels::secondStage (secondCoefficients, { secondHistory, previousPoint, pointBefore, idleCount },
                                             point, mid, idleThreshold, idleRunLength, peak);
#else
    static_cast<void> (x);
    static_cast<void> (peak);
#endif
}

void TruePeakDetector::pushPair (float x0, float x1, float* found, float* standard) noexcept
{
    // The ring keeps eight samples beyond a window, so the second write leaves the first window whole.
    const int start0 = firstStageWindowStart (firstPos);
    writeFirstStage (x0);
    alignas (16) float newestAfterFirst[4];
    std::copy (std::begin (newestInputs), std::end (newestInputs), newestAfterFirst);
    const float point0 = firstRing[start0 + taps - futureTaps - 1];
    standard[0] = standardReading();

    const int start1 = firstStageWindowStart (firstPos);
    writeFirstStage (x1);
    const float point1 = firstRing[start1 + taps - futureTaps - 1];
    standard[1] = standardReading();

    float mid0 = 0.0f, mid1 = 0.0f;
    dotProductPair (firstCoefficients, firstRing + start0, firstRing + start1, taps, newestAfterFirst, newestInputs, mid0, mid1);
    found[0] = secondStage (point0, mid0, 0.0f);
    found[1] = secondStage (point1, mid1, 0.0f);
}

void TruePeakDetector::pushRunWide (const float* x, int numSamples, float* found, float* standard) noexcept
{
#if KREL_TRUE_PEAK_WIDE_KERNELS
    alignas (16) float newestAfterFirst[4];
    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        // As pushPair(): the ring keeps eight samples beyond a window.
        const int start0 = firstStageWindowStart (firstPos);
        writeFirstStage (x[i]);
        std::copy (std::begin (newestInputs), std::end (newestInputs), newestAfterFirst);
        runPoints[i] = firstRing[start0 + taps - futureTaps - 1];
        standard[i] = standardReading();

        const int start1 = firstStageWindowStart (firstPos);
        writeFirstStage (x[i + 1]);
        runPoints[i + 1] = firstRing[start1 + taps - futureTaps - 1];
        standard[i + 1] = standardReading();

        TruePeakWideKernels::dotProductPair (firstCoefficients, firstRing + start0, firstRing + start1, taps,
                                             newestAfterFirst, newestInputs, runMids[i], runMids[i + 1]);
    }
    if (i < numSamples)
    {
        const int start = firstStageWindowStart (firstPos);
        writeFirstStage (x[i]);
        runPoints[i] = firstRing[start + taps - futureTaps - 1];
        standard[i] = standardReading();
        runMids[i] = TruePeakWideKernels::dotProduct (firstCoefficients, firstRing + start, taps, newestInputs);
    }
    TruePeakWideKernels::secondStageRun (secondCoefficients, { secondHistory, previousPoint, pointBefore, idleCount },
                                         runPoints, runMids, numSamples, idleThreshold, idleRunLength, found);
#else
    static_cast<void> (x);
    static_cast<void> (numSamples);
    static_cast<void> (found);
    static_cast<void> (standard);
#endif
}

void TruePeakDetector::pushRun (const float* x, int numSamples, float* found, float* standard) noexcept
{
    if (wide)
    {
        for (int done = 0; done < numSamples; done += maxRunSteps)
        {
            const int n = std::min (maxRunSteps, numSamples - done);
            pushRunWide (x + done, n, found + done, standard + done);
        }
        return;
    }

    int i = 0;
    for (; i + 1 < numSamples; i += 2)
        pushPair (x[i], x[i + 1], found + i, standard + i);

    if (i < numSamples)
    {
        found[i] = 0.0f;
        push (x[i], found[i]);
        standard[i] = standardReading();
    }
}


float TruePeakDetector::secondStage (float point, float mid, float peak) noexcept
{
    // The second stage's state lives in locals for the whole step, so both points of a step
    // share one load and one store of it.
    auto history = PointHistory::load (secondHistory);
    float previous = previousPoint, before = pointBefore;
    int idle = idleCount;
    float found = peak;

    auto feed = [&] (float v) noexcept
    {
        const float magnitude = std::abs (v);
        idle = magnitude < idleThreshold ? std::min (idle + 1, countLimit) : 0;
        history.shiftIn (v);

        if (idle >= idleRunLength)
        {
            // Well below the threshold: the points themselves are close enough.
            found = std::max (found, magnitude);
            before = previous;
            previous = v;
        }
        else
        {
            found = std::max (found, examinePhases (secondCoefficients, history, phases, previous, before));
        }
    };
    feed (point);
    feed (mid);

    history.store (secondHistory);
    previousPoint = previous;
    pointBefore = before;
    idleCount = idle;
    return found;
}

void TruePeakDetector::push (float x, float& peak) noexcept
{
    if (wide)
    {
        pushWide (x, peak);
        return;
    }

    const int start = firstStageWindowStart (firstPos);
    writeFirstStage (x);
    const float point = firstRing[start + taps - futureTaps - 1];
    peak = secondStage (point, firstStageMid (start, newestInputs), peak);
}

void TruePeakDetector::store (float x) noexcept
{
    writeFirstStage (x);
}

void TruePeakDetector::prime() noexcept
{
    // Points from before the plain-delay stretch belong to other audio: they must not shape a parabola.
    previousPoint = 0.0f;
    pointBefore = 0.0f;

    auto history = PointHistory::load (secondHistory);
    const int newest = firstPos == 0 ? firstRingLength - 1 : firstPos - 1;
    for (int age = primedInputs - 1; age >= 0; --age)
    {
        int written = newest - age;
        if (written < 0)
            written += firstRingLength;
        const int start = firstStageWindowStart (written);
        history.shiftIn (firstRing[start + taps - futureTaps - 1]);
        history.shiftIn (firstStageMid (start, firstRing + start + taps - 4));
    }
    history.store (secondHistory);
}

float TruePeakDetector::standardReading() const noexcept
{
    // The standard meter's points lie 5.125 to 5.875 samples before the newest of its window;
    // push() examines the stretch that ends getDelay() + 1 samples back. This lag lines them up.
    constexpr int window = Bs1770TruePeakDetector::taps;
    const int lag = getDelay() - window / 2 + 1;

    // Read from the ring's upper copy, where the window is contiguous.
    const int newest = (firstPos == 0 ? firstRingLength : firstPos) - 1 + firstRingLength;
    return Bs1770TruePeakDetector::interpolatedPeak (firstRing + newest - lag - (window - 1));
}
