#include "support/FftUpsampler.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace krel
{
namespace
{
using Complex = std::complex<double>;

// In-place radix-2 transform in double precision; twiddles computed directly, not by recurrence,
// so the error stays near rounding even for 2^21 points.
void transform (std::vector<Complex>& data, bool inverse)
{
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    std::vector<Complex> twiddle (n / 2);
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar (1.0, sign * 2.0 * M_PI * (double) k / (double) n);

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const std::size_t half = length / 2, stride = n / length;
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < half; ++k)
            {
                const Complex odd = data[start + k + half] * twiddle[k * stride];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
    }

    if (inverse)
        for (auto& value : data)
            value /= (double) n;
}

std::size_t paddedLength (int samples)
{
    std::size_t n = 64;
    while (n < 2 * (std::size_t) std::max (samples, 1))
        n <<= 1;
    return n;
}

// Calls visit(channel, position, value) for every reconstructed value of two channels packed as the
// real and imaginary parts of one transform: each channel's spectrum is Hermitian and so is the delay,
// so the two stay apart in the inverse transform.
template <typename Visit>
void reconstructPair (const double* left, const double* right, int samples, int oversampling, Visit&& visit)
{
    const std::size_t n = paddedLength (samples);
    std::vector<Complex> spectrum (n);
    for (int i = 0; i < samples; ++i)
        spectrum[(std::size_t) i] = Complex (left[i], right != nullptr ? right[i] : 0.0);
    transform (spectrum, false);

    std::vector<Complex> delayed (n);
    for (int phase = 0; phase < oversampling; ++phase)
    {
        const double delay = (double) phase / oversampling;
        for (std::size_t k = 0; k < n; ++k)
        {
            if (k == n / 2)
            {
                delayed[k] = spectrum[k] * std::cos (M_PI * delay);
                continue;
            }
            const double frequency = k < n / 2 ? (double) k : (double) k - (double) n;
            delayed[k] = spectrum[k] * std::polar (1.0, 2.0 * M_PI * frequency * delay / (double) n);
        }
        transform (delayed, true);
        for (std::size_t i = 0; i < n; ++i)
        {
            visit (0, i, phase, delayed[i].real());
            if (right != nullptr)
                visit (1, i, phase, delayed[i].imag());
        }
    }
}

// Position i of the padded, periodic signal as a signed sample index: the padding is split, its
// first half after the signal and its second half before it.
long signedIndex (std::size_t i, int samples, std::size_t n)
{
    const std::size_t tailEnd = (std::size_t) samples + (n - (std::size_t) samples) / 2;
    return i < tailEnd ? (long) i : (long) i - (long) n;
}
} // namespace

namespace fft_upsampler
{
double truePeak (const juce::AudioBuffer<double>& signal, int begin, int end, int oversampling)
{
    const int samples = signal.getNumSamples();
    const std::size_t n = paddedLength (samples);
    double peak = 0.0;

    for (int channel = 0; channel < signal.getNumChannels(); channel += 2)
    {
        const double* right = channel + 1 < signal.getNumChannels() ? signal.getReadPointer (channel + 1) : nullptr;
        reconstructPair (signal.getReadPointer (channel), right, samples, oversampling,
                         [&] (int, std::size_t i, int, double value)
                         {
                             const long index = signedIndex (i, samples, n);
                             if (index >= begin && index < end)
                                 peak = std::max (peak, std::abs (value));
                         });
    }
    return peak;
}

double truePeak (const juce::AudioBuffer<double>& signal, int oversampling)
{
    return truePeak (signal, -32, signal.getNumSamples() + 32, oversampling);
}

double truePeakDb (const juce::AudioBuffer<double>& signal, int oversampling)
{
    const double peak = truePeak (signal, oversampling);
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -100.0;
}

std::vector<double> upsample (const std::vector<double>& x, int oversampling)
{
    const int samples = (int) x.size();
    std::vector<double> y (x.size() * (std::size_t) oversampling);
    reconstructPair (x.data(), nullptr, samples, oversampling,
                     [&] (int, std::size_t i, int phase, double value)
                     {
                         if (i < x.size())
                             y[i * (std::size_t) oversampling + (std::size_t) phase] = value;
                     });
    return y;
}
} // namespace fft_upsampler
} // namespace krel
