/*
 * Reference interpolation by a Kaiser-windowed sinc (beta 10, zero at |t| >= halfSpan).
 * kernelTable turns one fractional offset into 2 * halfSpan taps. interpolate applies those taps
 * around a sample and leaves out indices outside the signal, which treats those samples as zero.
 * upsample and truePeak both build the table again on each call, and both take the sample itself
 * at offset 0.
 */
#include "support/SincUpsampler.h"

#include <algorithm>
#include <cmath>

namespace krel
{
namespace sinc_upsampler
{
namespace
{
constexpr double kaiserBeta = 10.0;
constexpr double pi = 3.14159265358979323846;

double besselI0 (double x)
{
    // Power series; converges quickly for the arguments a Kaiser window needs.
    double sum = 1.0, term = 1.0;
    // Sums (x²/4)^k / (k!)². Each term comes from the one before by multiplying by (x²/4) / k²,
    // and the sum stops once a term falls below 1e-17 of the total or after 200 terms.
    const double quarterSquare = 0.25 * x * x;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k)
    {
        term *= quarterSquare / (static_cast<double> (k) * k);
        sum += term;
    }
    return sum;
}

} // namespace

double kernel (double t)
{
    // Scales t to the window's half width. At t = 0 the window is I0(beta) / I0(beta) = 1.
    const double ratio = t / halfSpan;
    if (std::abs (ratio) >= 1.0)
        return 0.0;
    const double window = besselI0 (kaiserBeta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (kaiserBeta);
    // The limit of sin(pi t)/(pi t) at 0 is 1. At other whole-sample offsets the sine is zero up
    // to rounding, so the kernel reproduces the samples themselves.
    const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
    return sinc * window;
}

namespace
{
// Row k holds the taps for position n + k / oversampling, from sample n - halfSpan + 1 to n + halfSpan.
std::vector<std::vector<double>> kernelTable (int oversampling)
{
    std::vector<std::vector<double>> table (static_cast<std::size_t> (oversampling));
    for (int k = 0; k < oversampling; ++k)
    {
        const double fraction = static_cast<double> (k) / oversampling;
        auto& row = table[static_cast<std::size_t> (k)];
        row.resize (2 * halfSpan);
        for (int i = 0; i < 2 * halfSpan; ++i)
            row[static_cast<std::size_t> (i)] = kernel (fraction - (i - halfSpan + 1));
    }
    return table;
}

double interpolate (const std::vector<double>& x, const std::vector<double>& taps, std::ptrdiff_t n)
{
    const auto size = static_cast<std::ptrdiff_t> (x.size());
    const std::ptrdiff_t first = n - halfSpan + 1;
    // Clamps the tap range to the signal. Taps are still indexed by i - first, so the skipped ones
    // stay aligned.
    const std::ptrdiff_t from = std::max<std::ptrdiff_t> (first, 0);
    const std::ptrdiff_t to = std::min<std::ptrdiff_t> (n + halfSpan, size - 1);
    double sum = 0.0;
    for (std::ptrdiff_t i = from; i <= to; ++i)
        sum += taps[static_cast<std::size_t> (i - first)] * x[static_cast<std::size_t> (i)];
    return sum;
}

double toDb (double linear)
{
    // A peak of zero or below, and any level under -100 dB, all read as -100.
    return linear > 0.0 ? std::max (-100.0, 20.0 * std::log10 (linear)) : -100.0;
}
} // namespace

std::vector<double> upsample (const std::vector<double>& x, int oversampling)
{
    // Values below 1 act as 1, which returns the samples unchanged.
    oversampling = std::max (1, oversampling);
    const auto table = kernelTable (oversampling);
    std::vector<double> result;
    result.reserve (x.size() * static_cast<std::size_t> (oversampling));
    for (std::size_t n = 0; n < x.size(); ++n)
        for (int k = 0; k < oversampling; ++k)
            result.push_back (k == 0 ? x[n] : interpolate (x, table[static_cast<std::size_t> (k)], static_cast<std::ptrdiff_t> (n)));
    return result;
}

double truePeak (const std::vector<double>& x, std::size_t begin, std::size_t end, int oversampling)
{
    oversampling = std::max (1, oversampling);
    // Only end is clamped. A begin at or past end runs no loop and gives a peak of 0.
    end = std::min (end, x.size());
    const auto table = kernelTable (oversampling);
    double peak = 0.0;
    for (std::size_t n = begin; n < end; ++n)
    {
        // Offset 0 is the sample itself; the other offsets are interpolated.
        peak = std::max (peak, std::abs (x[n]));
        for (int k = 1; k < oversampling; ++k)
            peak = std::max (peak, std::abs (interpolate (x, table[static_cast<std::size_t> (k)], static_cast<std::ptrdiff_t> (n))));
    }
    return peak;
}

double truePeak (const std::vector<double>& x, int oversampling)
{
    return truePeak (x, 0, x.size(), oversampling);
}

double truePeakDb (const std::vector<double>& x, int oversampling)
{
    return toDb (truePeak (x, oversampling));
}

double truePeakDb (const std::vector<double>& x, std::size_t begin, std::size_t end, int oversampling)
{
    return toDb (truePeak (x, begin, end, oversampling));
}
} // namespace sinc_upsampler
} // namespace krel
