#include "DecodedPeakMeter.h"

#include "dsp/Bs1770TruePeakDetector.h"
#include "dsp/CpuFeatures.h"
#include "dsp/SimdTarget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if KREL_HAS_X86_TARGETS
 #include <immintrin.h>
#endif

namespace krel
{
namespace
{
// The 16x reconstruction: a Kaiser-windowed sinc cut off at half the rate, 64 taps per position
// (32 on either side). Against an ideal reconstruction it is within 1.5e-4 (0.0013 dB) up to 0.4535 of
// the rate (20 kHz at 44.1 kHz) and 0.04 dB low at 0.465; its images are down 80 dB.
constexpr int halfSpan = 32;
constexpr int positions = 16;
constexpr double kaiserBeta = 8.0;

// Where the reconstruction runs: on the intervals (sample n to n + 1) within `neighbourhood` of a
// sample or Annex 2 reading that comes within `marginDb` of the lower of the threshold and the largest
// reading so far. Elsewhere nothing can reach either level, for content under about 0.47 of the rate
// (all a codec leaves):
// - a sine of any frequency up to half the rate peaks at most 0.28 dB above the largest reading
//   within 8 intervals (in its own interval alone up to 3.5 dB at 0.45 of the rate, where the
//   Annex 2 filter is 2 dB down and the samples beat slowly: the neighbourhood reaches the beat's
//   crest);
// - Hann-windowed tone bursts of 8 to 64 samples, crest anywhere, whose main lobe ends under 0.4535,
//   0.47 and 0.5 of the rate hide at most 0.38, 0.59 and 1.17 dB from every reading.
// 1.5 dB leaves 0.9 dB over the worst case in that band. It is no bound for any sample sequence:
// full-scale patterns near the Nyquist frequency, which no codec output holds, can put the 16x
// values up to 4.9 dB over readings that all stay at a level (a linear program over the kernels
// finds them), and bursts that reach past the Nyquist frequency hide up to 1.7 dB.
constexpr int neighbourhood = 8;
constexpr double marginDb = 1.5;
const float marginGain = (float) std::pow (10.0, -marginDb / 20.0);

// The Annex 2 window of interval n runs from sample n - 5 to n + 6; its four points lie at
// n + 1/8, 3/8, 5/8 and 7/8.
constexpr int annexPhases = Bs1770TruePeakDetector::phases;
constexpr int annexTaps = Bs1770TruePeakDetector::taps;
constexpr int annexBefore = annexTaps / 2 - 1;

// Each channel's line holds `history` samples before the chunk's first interval, up to `chunk`
// intervals and `lookahead` samples after the last: all that the reconstruction and the
// neighbourhood's Annex 2 windows reach.
constexpr int chunk = 1024;
constexpr int history = halfSpan;
constexpr int lookahead = halfSpan;
static_assert (history >= neighbourhood + annexBefore && history >= halfSpan - 1, "history too short");
static_assert (lookahead >= neighbourhood + annexTaps - annexBefore, "lookahead too short");
constexpr int lineLength = history + chunk + lookahead;
constexpr int spread = chunk + 2 * neighbourhood;   // intervals with Annex 2 readings per chunk

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    const double quarterSquare = 0.25 * x * x;
    for (int k = 1; k < 300 && term > 1e-18 * sum; ++k)
    {
        term *= quarterSquare / ((double) k * k);
        sum += term;
    }
    return sum;
}

double windowedSinc (double t)
{
    const double ratio = t / halfSpan;
    if (std::abs (ratio) >= 1.0)
        return 0.0;
    const double window = besselI0 (kaiserBeta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (kaiserBeta);
    const double sinc = t == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
    return sinc * window;
}

// Position k / 16 and its mirror (16 - k) / 16 share their taps reversed, so both come from sums and
// differences of the samples paired around the interval: for pair i (samples n + i and n + 1 - i),
// lane k - 1 holds half the sum and half the difference of the two taps position k gives them.
// Half the multiplications of the direct form; designed in double, evaluated in float (its rounding,
// about 1e-7 of full scale, is far below the kernel's own error).
struct FoldedKernel
{
    alignas (32) float sums[halfSpan][8];
    alignas (32) float differences[halfSpan][8];

    FoldedKernel()
    {
        for (int i = 1; i <= halfSpan; ++i)
            for (int k = 1; k <= 8; ++k)
            {
                const double near = windowedSinc (k / (double) positions - i);
                const double mirrored = windowedSinc (k / (double) positions - (1 - i));
                sums[i - 1][k - 1] = (float) (0.5 * (near + mirrored));
                differences[i - 1][k - 1] = (float) (0.5 * (near - mirrored));
            }
    }
};

const FoldedKernel& foldedKernel()
{
    static const FoldedKernel kernel;
    return kernel;
}

// The reconstruction of a group of `group` consecutive intervals, one lane each: y[k][l] at
// n + l + k / 16 for k = 1 .. 15, from x pointing at sample n (valid from n - halfSpan + 1 to
// n + group - 1 + halfSpan); peaks[l] is the largest magnitude of lane l. Position k is the half sum
// plus the half difference of its folded taps, 16 - k the half sum minus it. Each lane adds its own
// products in the same order whatever the others hold, so an interval's values never depend on which
// group it is reconstructed in. Across intervals the samples load as vectors and the coefficients as
// broadcasts: twice the speed of one interval's positions side by side, which needs a broadcast of
// every sample pair.
constexpr int group = 8;
using GroupValues = float[positions][group];
static_assert (chunk % group == 0, "a chunk's last group would reach past its lookahead");

[[maybe_unused]] void reconstructGroupPortable (const float* x, const FoldedKernel& kernel, GroupValues& y, float* peaks)
{
    for (int l = 0; l < group; ++l)
    {
        float sums[8] {}, differences[8] {};
        for (int i = 1; i <= halfSpan; ++i)
        {
            const float s = x[l + i] + x[l + 1 - i], d = x[l + i] - x[l + 1 - i];
            for (int k = 0; k < 8; ++k)
            {
                sums[k] += kernel.sums[i - 1][k] * s;
                differences[k] += kernel.differences[i - 1][k] * d;
            }
        }
        peaks[l] = 0.0f;
        for (int k = 1; k <= 8; ++k)
        {
            y[k][l] = sums[k - 1] + differences[k - 1];
            y[positions - k][l] = sums[k - 1] - differences[k - 1];
            peaks[l] = std::max ({ peaks[l], std::abs (y[k][l]), std::abs (y[positions - k][l]) });
        }
    }
}

#if KREL_HAS_X86_TARGETS
// Four lanes and four positions' sums and differences at a time: eight accumulators.
void reconstructGroupSse2 (const float* x, const FoldedKernel& kernel, GroupValues& y, float* peaks)
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    for (int lanes = 0; lanes < group; lanes += 4)
    {
        __m128 peak = _mm_setzero_ps();
        for (int first = 0; first < 8; first += 4)
        {
            __m128 s[4], d[4];
            for (int q = 0; q < 4; ++q)
                s[q] = d[q] = _mm_setzero_ps();
            for (int i = 1; i <= halfSpan; ++i)
            {
                const __m128 a = _mm_loadu_ps (x + lanes + i), b = _mm_loadu_ps (x + lanes + 1 - i);
                const __m128 sum = _mm_add_ps (a, b), difference = _mm_sub_ps (a, b);
                for (int q = 0; q < 4; ++q)
                {
                    s[q] = _mm_add_ps (s[q], _mm_mul_ps (_mm_set1_ps (kernel.sums[i - 1][first + q]), sum));
                    d[q] = _mm_add_ps (d[q], _mm_mul_ps (_mm_set1_ps (kernel.differences[i - 1][first + q]), difference));
                }
            }
            for (int q = 0; q < 4; ++q)
            {
                const int k = first + q + 1;
                const __m128 rising = _mm_add_ps (s[q], d[q]), falling = _mm_sub_ps (s[q], d[q]);
                _mm_storeu_ps (y[k] + lanes, rising);
                _mm_storeu_ps (y[positions - k] + lanes, falling);
                peak = _mm_max_ps (peak, _mm_max_ps (_mm_andnot_ps (sign, rising), _mm_andnot_ps (sign, falling)));
            }
        }
        _mm_storeu_ps (peaks + lanes, peak);
    }
}

// Eight lanes, four positions' sums and differences at a time.
KREL_TARGET_AVX2_FMA void reconstructGroupAvx2 (const float* x, const FoldedKernel& kernel, GroupValues& y, float* peaks)
{
    const __m256 sign = _mm256_set1_ps (-0.0f);
    __m256 peak = _mm256_setzero_ps();
    for (int first = 0; first < 8; first += 4)
    {
        __m256 s[4], d[4];
        for (int q = 0; q < 4; ++q)
            s[q] = d[q] = _mm256_setzero_ps();
        for (int i = 1; i <= halfSpan; ++i)
        {
            const __m256 a = _mm256_loadu_ps (x + i), b = _mm256_loadu_ps (x + 1 - i);
            const __m256 sum = _mm256_add_ps (a, b), difference = _mm256_sub_ps (a, b);
            for (int q = 0; q < 4; ++q)
            {
                s[q] = _mm256_fmadd_ps (_mm256_broadcast_ss (&kernel.sums[i - 1][first + q]), sum, s[q]);
                d[q] = _mm256_fmadd_ps (_mm256_broadcast_ss (&kernel.differences[i - 1][first + q]), difference, d[q]);
            }
        }
        for (int q = 0; q < 4; ++q)
        {
            const int k = first + q + 1;
            const __m256 rising = _mm256_add_ps (s[q], d[q]), falling = _mm256_sub_ps (s[q], d[q]);
            _mm256_storeu_ps (y[k], rising);
            _mm256_storeu_ps (y[positions - k], falling);
            peak = _mm256_max_ps (peak, _mm256_max_ps (_mm256_andnot_ps (sign, rising), _mm256_andnot_ps (sign, falling)));
        }
    }
    _mm256_storeu_ps (peaks, peak);
}
#endif

// The Annex 2 points of `count` consecutive intervals and, for each, the largest magnitude of them
// and of the interval's two samples. Interval j's window starts at windows[j], its first sample is
// ends[j]. Returns the largest of all.
float annexPointsPortable (const float* windows, const float* ends, int from, int count, float* const* points, float* coarse)
{
    float largest = 0.0f;
    for (int j = from; j < count; ++j)
    {
        float value = std::max (std::abs (ends[j]), std::abs (ends[j + 1]));
        for (int k = 0; k < annexPhases; ++k)
        {
            const float* row = Bs1770TruePeakDetector::oldestFirstRow (k);
            float sum = 0.0f;
            for (int t = 0; t < annexTaps; ++t)
                sum += row[t] * windows[j + t];
            points[k][j] = sum;
            value = std::max (value, std::abs (sum));
        }
        coarse[j] = value;
        largest = std::max (largest, value);
    }
    return largest;
}

#if KREL_HAS_X86_TARGETS
float annexPointsSse2 (const float* windows, const float* ends, int count, float* const* points, float* coarse)
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    __m128 largest = _mm_setzero_ps();
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        __m128 w[annexTaps];
        for (int t = 0; t < annexTaps; ++t)
            w[t] = _mm_loadu_ps (windows + j + t);
        __m128 value = _mm_max_ps (_mm_andnot_ps (sign, _mm_loadu_ps (ends + j)), _mm_andnot_ps (sign, _mm_loadu_ps (ends + j + 1)));
        for (int k = 0; k < annexPhases; ++k)
        {
            const float* row = Bs1770TruePeakDetector::oldestFirstRow (k);
            __m128 sum = _mm_mul_ps (_mm_set1_ps (row[0]), w[0]);
            for (int t = 1; t < annexTaps; ++t)
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (row[t]), w[t]));
            _mm_storeu_ps (points[k] + j, sum);
            value = _mm_max_ps (value, _mm_andnot_ps (sign, sum));
        }
        _mm_storeu_ps (coarse + j, value);
        largest = _mm_max_ps (largest, value);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, largest);
    return std::max ({ lanes[0], lanes[1], lanes[2], lanes[3], annexPointsPortable (windows, ends, j, count, points, coarse) });
}

KREL_TARGET_AVX2_FMA float annexPointsAvx2 (const float* windows, const float* ends, int count, float* const* points, float* coarse)
{
    const __m256 sign = _mm256_set1_ps (-0.0f);
    __m256 largest = _mm256_setzero_ps();
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        __m256 w[annexTaps];
        for (int t = 0; t < annexTaps; ++t)
            w[t] = _mm256_loadu_ps (windows + j + t);
        __m256 value = _mm256_max_ps (_mm256_andnot_ps (sign, _mm256_loadu_ps (ends + j)), _mm256_andnot_ps (sign, _mm256_loadu_ps (ends + j + 1)));
        for (int k = 0; k < annexPhases; ++k)
        {
            const float* row = Bs1770TruePeakDetector::oldestFirstRow (k);
            __m256 sum = _mm256_mul_ps (_mm256_set1_ps (row[0]), w[0]);
            for (int t = 1; t < annexTaps; ++t)
                sum = _mm256_fmadd_ps (_mm256_set1_ps (row[t]), w[t], sum);
            _mm256_storeu_ps (points[k] + j, sum);
            value = _mm256_max_ps (value, _mm256_andnot_ps (sign, sum));
        }
        _mm256_storeu_ps (coarse + j, value);
        largest = _mm256_max_ps (largest, value);
    }
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, largest);
    float vectorLargest = 0.0f;
    for (float lane : lanes)
        vectorLargest = std::max (vectorLargest, lane);
    return std::max (vectorLargest, annexPointsPortable (windows, ends, j, count, points, coarse));
}
#endif

// The kernels this processor runs: AVX2 with FMA where it has them, else SSE2 (x86's baseline).
struct Kernels
{
    void (*reconstructGroup) (const float*, const FoldedKernel&, GroupValues&, float*);
    float (*annexPoints) (const float*, const float*, int, float* const*, float*);
};

const Kernels& kernels()
{
#if KREL_HAS_X86_TARGETS
    static const Kernels chosen = CpuFeatures::hasAvx2AndFma() ? Kernels { reconstructGroupAvx2, annexPointsAvx2 }
                                                               : Kernels { reconstructGroupSse2, annexPointsSse2 };
#else
    static const Kernels chosen { reconstructGroupPortable,
                                  [] (const float* w, const float* e, int n, float* const* p, float* c)
                                  { return annexPointsPortable (w, e, 0, n, p, c); } };
#endif
    return chosen;
}

struct Reading
{
    float value = 0.0f;
    double position = 0.0;   // frame, fractional

    void raise (float v, double p)
    {
        if (v > value)
        {
            value = v;
            position = p;
        }
    }
};

// The peak of the parabola through three neighbouring 16x values around a local maximum of their
// magnitude (the middle one): a sine up to half the rate is read within 4e-5 of its crest.
// Nothing when the three do not share a sign.
Reading parabolicPeak (float before, float at, float after, double atPosition)
{
    if (! ((before > 0.0f && at > 0.0f && after > 0.0f) || (before < 0.0f && at < 0.0f && after < 0.0f)))
        return {};
    const double a = std::abs (before), b = std::abs (at), c = std::abs (after);
    const double curvature = a - 2.0 * b + c;
    if (! (curvature < 0.0))
        return {};
    const double offset = std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);
    return { (float) (b - 0.25 * (a - c) * offset), atPosition + offset / positions };
}

float decibelsToGain (double db)
{
    return (float) std::pow (10.0, db / 20.0);
}

std::optional<double> toDb (float gain)
{
    if (! (gain > 0.0f))
        return std::nullopt;
    return 20.0 * std::log10 ((double) gain);
}
} // namespace

struct DecodedPeakMeter::Channel
{
    int index = 0;
    std::vector<float> line;   // line[history + j] is the sample at frame firstInterval + j

    // The 16x reading of the previous chunk's last interval that lies nearer its end.
    Reading carried;

    // The stretch being followed; it closes once mergeGap samples have passed without an over.
    bool open = false;
    PeakOver stretch;
    float stretchPeak = 0.0f;
};

// One channel's chunk at a time: the Annex 2 points of every interval the chunk's neighbourhoods
// reach (index j + neighbourhood for interval j), the largest sample or Annex 2 value of each, and the
// 16x readings of each interval's halves (0 .. 8/16, nearer its start, and 9/16 .. 15/16).
struct DecodedPeakMeter::Workspace
{
    std::array<std::array<float, spread>, annexPhases> annex {};
    std::array<float, spread> coarse {};
    std::array<Reading, chunk> nearStart {}, nearEnd {};
    std::array<bool, chunk> kept {};   // whether an interval's 16x readings could matter, and are set
    std::array<bool, chunk> near {};   // within the neighbourhood of a reading over the gate
    std::array<float, chunk + 1> readings {};   // sample and Annex 2 values nearest each sample
    alignas (32) GroupValues groupValues {};    // the group of intervals last reconstructed
    alignas (32) float groupPeaks[group] {};
};

DecodedPeakMeter::DecodedPeakMeter() = default;
DecodedPeakMeter::~DecodedPeakMeter() = default;
DecodedPeakMeter::DecodedPeakMeter (DecodedPeakMeter&&) noexcept = default;
DecodedPeakMeter& DecodedPeakMeter::operator= (DecodedPeakMeter&&) noexcept = default;

void DecodedPeakMeter::prepare (int numChannels, double sampleRate, double thresholdDb, int mergeGapFrames)
{
    jassert (numChannels > 0 && sampleRate > 0.0);
    juce::ignoreUnused (sampleRate);   // everything is counted in samples
    foldedKernel();
    kernels();

    channels.assign ((size_t) std::max (numChannels, 1), Channel {});
    for (size_t c = 0; c < channels.size(); ++c)
    {
        channels[c].index = (int) c;
        channels[c].line.assign (lineLength, 0.0f);
    }
    if (workspace == nullptr)
        workspace = std::make_unique<Workspace>();
    overList.clear();

    threshold = decibelsToGain (thresholdDb);
    mergeGap = std::max (1, mergeGapFrames);

    // The silence before frame 0 is in the lines already, so the filters' ringing ahead of the first
    // sample is read too.
    firstInterval = -halfSpan;
    filled = halfSpan;
    frames = evaluatedIntervals = 0;
    largest = annexLargest = 0.0f;
    finished = false;
}

void DecodedPeakMeter::add (const float* const* input, int numSamples)
{
    jassert (! finished && workspace != nullptr);
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (chunk + lookahead - filled, numSamples - done);
        for (auto& channel : channels)
            std::copy (input[channel.index] + done, input[channel.index] + done + n, channel.line.begin() + history + filled);
        filled += n;
        done += n;
        frames += n;
        if (filled == chunk + lookahead)
            processChunk (chunk);
    }
}

void DecodedPeakMeter::reconstructEverywhere (bool all)
{
    everywhere = all;
}

void DecodedPeakMeter::finish()
{
    if (finished || workspace == nullptr)
        return;
    finished = true;

    // Up to the first interval whose reconstruction no longer reaches the last sample.
    const juce::int64 lastInterval = frames + halfSpan - 1;
    while (firstInterval <= lastInterval)
    {
        for (auto& channel : channels)
            std::fill (channel.line.begin() + history + filled, channel.line.end(), 0.0f);
        filled = chunk + lookahead;
        processChunk ((int) std::min<juce::int64> (chunk, lastInterval - firstInterval + 1));
    }
    for (auto& channel : channels)
        if (channel.open)
            closeStretch (channel);
}

void DecodedPeakMeter::processChunk (int intervals)
{
    for (auto& channel : channels)
        processChannel (channel, intervals);

    for (auto& channel : channels)
        std::copy (channel.line.begin() + intervals, channel.line.begin() + history + filled, channel.line.begin());
    filled -= intervals;
    firstInterval += intervals;
}

void DecodedPeakMeter::processChannel (Channel& channel, int intervals)
{
    auto& w = *workspace;
    const float* x = channel.line.data() + history;   // x[j]: frame firstInterval + j
    const int span = intervals + 2 * neighbourhood;
    const float* windows = x - neighbourhood - annexBefore;

    float* points[annexPhases];
    for (int k = 0; k < annexPhases; ++k)
        points[k] = w.annex[(size_t) k].data();
    const float chunkLargest = kernels().annexPoints (windows, x - neighbourhood, span, points, w.coarse.data());
    annexLargest = std::max (annexLargest, chunkLargest);
    largest = std::max (largest, chunkLargest);

    // Nothing in a chunk whose readings all stay a margin under the lower of the threshold and the
    // largest reading so far can be over or raise the peak.
    const float gate = std::min (threshold, largest) * marginGain;
    if (! everywhere && chunkLargest <= gate && channel.carried.value <= threshold)
    {
        if (channel.open && firstInterval + intervals - channel.stretch.endFrame >= mergeGap)
            closeStretch (channel);
        channel.carried = {};
        return;
    }

    // Each sample's own value and the Annex 2 points nearer to it than to its neighbours.
    float* readings = w.readings.data();
    for (int s = 0; s <= intervals; ++s)
    {
        const size_t j = (size_t) (s + neighbourhood);
        readings[s] = std::max (std::max (std::abs (x[s]), std::max (std::abs (w.annex[0][j]), std::abs (w.annex[1][j]))),
                                std::max (std::abs (w.annex[2][j - 1]), std::abs (w.annex[3][j - 1])));
    }

    // The intervals within `neighbourhood` of a reading over the gate.
    std::fill (w.near.begin(), w.near.begin() + intervals, everywhere);
    for (int j = 0, next = 0; j < span && ! everywhere; ++j)
        if (w.coarse[(size_t) j] > gate)
        {
            for (int n = std::max (next, j - 2 * neighbourhood); n <= std::min (j, intervals - 1); ++n)
                w.near[(size_t) n] = true;
            next = std::max (next, j + 1);
        }

    // Interval by interval, each sample's reading as soon as both its halves are known; a group of
    // intervals is reconstructed at its first when any of them is near the gate.
    std::fill (w.kept.begin(), w.kept.begin() + intervals, false);
    bool groupReconstructed = false;
    for (int s = 0; s < intervals; ++s)
    {
        if (s % group == 0)
        {
            const auto groupEnd = w.near.begin() + std::min (s + group, intervals);
            groupReconstructed = std::find (w.near.begin() + s, groupEnd, true) != groupEnd;
            if (groupReconstructed)
            {
                kernels().reconstructGroup (x + s, foldedKernel(), w.groupValues, w.groupPeaks);
                evaluatedIntervals += group;
            }
        }
        if (groupReconstructed)
            keepReconstruction (channel, s);

        const float before = s == 0 ? channel.carried.value : w.kept[(size_t) s - 1] ? w.nearEnd[(size_t) s - 1].value : 0.0f;
        const float after = w.kept[(size_t) s] ? w.nearStart[(size_t) s].value : 0.0f;
        const float reading = std::max ({ readings[s], before, after });
        if (reading > threshold)
            follow (channel, s, reading);
    }
    if (channel.open && firstInterval + intervals - channel.stretch.endFrame >= mergeGap)
        closeStretch (channel);

    channel.carried = w.kept[(size_t) intervals - 1] ? w.nearEnd[(size_t) intervals - 1] : Reading {};
}

void DecodedPeakMeter::keepReconstruction (Channel& channel, int interval)
{
    auto& w = *workspace;
    const int lane = interval % group;

    // A parabola through three values, the middle one largest, peaks at most 1/8 above it: below the
    // lower of the threshold and the largest reading so far, the interval can change nothing (its
    // samples are read with the Annex 2 points).
    if (! everywhere && w.groupPeaks[lane] * 1.126f <= std::min (threshold, largest))
        return;

    const float* x = channel.line.data() + history + interval;
    float y[positions + 1];
    y[0] = x[0];
    y[positions] = x[1];
    for (int k = 1; k < positions; ++k)
        y[k] = w.groupValues[k][lane];
    float magnitudes[positions + 1];
    for (int k = 0; k <= positions; ++k)
        magnitudes[k] = std::abs (y[k]);

    // Each half's largest value, refined by a parabola where it is a local maximum (band-limited
    // audio has at most one in half a sample). A crest within 1/32 sample of a sample is left to the
    // sample (at most 0.034 dB low at 0.45 of the rate), so that an interval's reading never depends
    // on whether its neighbour was reconstructed.
    const double frame = (double) (firstInterval + interval);
    const auto halfPeak = [&] (int from, int to)
    {
        int best = from;
        for (int k = from + 1; k <= to; ++k)
            if (magnitudes[k] > magnitudes[best])
                best = k;
        Reading peak { magnitudes[best], frame + (double) best / positions };
        if (best > 0 && best < positions && magnitudes[best] >= magnitudes[best - 1] && magnitudes[best] >= magnitudes[best + 1])
        {
            const Reading refined = parabolicPeak (y[best - 1], y[best], y[best + 1], peak.position);
            peak.raise (refined.value, refined.position);
        }
        return peak;
    };
    const Reading start = halfPeak (0, positions / 2), end = halfPeak (positions / 2 + 1, positions - 1);

    w.nearStart[(size_t) interval] = start;
    w.nearEnd[(size_t) interval] = end;
    w.kept[(size_t) interval] = true;
    largest = std::max ({ largest, start.value, end.value });
}

void DecodedPeakMeter::follow (Channel& channel, int sample, float value)
{
    const juce::int64 frame = firstInterval + sample;
    if (channel.open && frame - channel.stretch.endFrame < mergeGap)
    {
        channel.stretch.endFrame = frame + 1;
        if (value > channel.stretchPeak)
        {
            channel.stretchPeak = value;
            channel.stretch.peakFrame = readingPosition (channel, sample, value);
        }
        return;
    }
    if (channel.open)
        closeStretch (channel);
    channel.open = true;
    channel.stretch = PeakOver { frame, frame + 1, channel.index, readingPosition (channel, sample, value), 0.0 };
    channel.stretchPeak = value;
}

double DecodedPeakMeter::readingPosition (const Channel& channel, int sample, float value) const
{
    // Which of the values nearest the sample gave its reading: the 16x ones carry their positions.
    const auto& w = *workspace;
    const size_t s = (size_t) sample, j = s + neighbourhood;
    const Reading& before = sample == 0 ? channel.carried : w.kept[s - 1] ? w.nearEnd[s - 1] : Reading {};
    if (before.value == value)
        return before.position;
    if (w.kept[s] && w.nearStart[s].value == value)
        return w.nearStart[s].position;

    const double frame = (double) (firstInterval + sample);
    const std::pair<float, double> annexPoints[] { { w.annex[0][j], 0.125 }, { w.annex[1][j], 0.375 },
                                                   { w.annex[2][j - 1], -0.375 }, { w.annex[3][j - 1], -0.125 } };
    for (const auto& [point, offset] : annexPoints)
        if (std::abs (point) == value)
            return frame + offset;
    return frame;
}

void DecodedPeakMeter::closeStretch (Channel& channel)
{
    channel.open = false;
    channel.stretch.peakDb = 20.0 * std::log10 ((double) channel.stretchPeak);
    const auto later = std::upper_bound (overList.begin(), overList.end(), channel.stretch,
                                         [] (const PeakOver& a, const PeakOver& b)
                                         { return a.startFrame != b.startFrame ? a.startFrame < b.startFrame : a.channel < b.channel; });
    overList.insert (later, channel.stretch);
}

std::optional<double> DecodedPeakMeter::truePeakDb() const   { return toDb (largest); }
std::optional<double> DecodedPeakMeter::annex2Db() const     { return toDb (annexLargest); }
const std::vector<PeakOver>& DecodedPeakMeter::overs() const { return overList; }
juce::int64 DecodedPeakMeter::framesSeen() const             { return frames; }
juce::int64 DecodedPeakMeter::fineIntervals() const          { return evaluatedIntervals; }
} // namespace krel
