#include "support/TruePeakEnvelope.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace krel
{
namespace
{
using Complex = std::complex<float>;

constexpr int oversampling = 8;
constexpr int pieceOrder = 13;
constexpr int pieceLength = 1 << pieceOrder;
constexpr int upOrder = pieceOrder + 3;
constexpr int upLength = pieceLength * oversampling;
// Each piece is read with this many samples either side, so its own positions see their whole reach.
constexpr int context = true_peak_envelope::reach + 1;
constexpr int positionsPerPiece = pieceLength - 2 * context;

// The kernel at the high rate, centred on index 0 of a circular buffer, transformed.
std::vector<Complex> kernelSpectrum (const juce::dsp::FFT& fft)
{
    std::vector<Complex> taps ((size_t) upLength), spectrum ((size_t) upLength);
    const int span = true_peak_envelope::reach * oversampling;
    for (int m = -span + 1; m < span; ++m)
        taps[(size_t) ((m + upLength) % upLength)] = (float) sinc_upsampler::kernel ((double) m / oversampling);
    fft.perform (taps.data(), spectrum.data(), false);
    return spectrum;
}

// |at|, or where at is a local maximum of the magnitude, the vertex of the parabola through the three.
float refinedPeak (float before, float at, float after)
{
    const double sign = at < 0.0f ? -1.0 : 1.0;
    const double a = sign * before, b = sign * at, c = sign * after;
    const double curvature = a - 2.0 * b + c;
    if (b < a || b < c || curvature >= 0.0)
        return std::abs (at);
    return (float) (b - (a - c) * (a - c) / (8.0 * curvature));
}
} // namespace

namespace true_peak_envelope
{
std::vector<float> perSample (const juce::AudioBuffer<double>& signal)
{
    const int length = signal.getNumSamples();
    std::vector<float> envelope ((size_t) std::max (length, 0), 0.0f);

    const juce::dsp::FFT pieceFft (pieceOrder), upFft (upOrder);
    const auto kernelBins = kernelSpectrum (upFft);
    std::vector<Complex> piece ((size_t) pieceLength), spectrum ((size_t) pieceLength);
    std::vector<Complex> upSpectrum ((size_t) upLength), up ((size_t) upLength);

    // Two channels at a time, as the real and imaginary parts of one transform: the kernel is real
    // and even, so they stay apart.
    for (int channel = 0; channel < signal.getNumChannels(); channel += 2)
    {
        const double* left = signal.getReadPointer (channel);
        const double* right = channel + 1 < signal.getNumChannels() ? signal.getReadPointer (channel + 1) : nullptr;

        for (int start = 0; start < length; start += positionsPerPiece)
        {
            for (int i = 0; i < pieceLength; ++i)
            {
                const int n = start - context + i;
                const bool inside = n >= 0 && n < length;
                piece[(size_t) i] = inside ? Complex ((float) left[n], right != nullptr ? (float) right[n] : 0.0f) : Complex();
            }
            pieceFft.perform (piece.data(), spectrum.data(), false);

            // The spectrum of the piece with 7 zeros after every sample is its own spectrum repeated.
            for (int k = 0; k < upLength; ++k)
                upSpectrum[(size_t) k] = spectrum[(size_t) (k & (pieceLength - 1))] * kernelBins[(size_t) k];
            upFft.perform (upSpectrum.data(), up.data(), true);

            const int count = std::min (positionsPerPiece, length - start);
            for (int part = 0; part < (right != nullptr ? 2 : 1); ++part)
            {
                auto value = [&] (int m) { return part == 0 ? up[(size_t) m].real() : up[(size_t) m].imag(); };
                for (int m = context * oversampling; m < (context + count) * oversampling; ++m)
                {
                    auto& peak = envelope[(size_t) (start + m / oversampling - context)];
                    peak = std::max (peak, refinedPeak (value (m - 1), value (m), value (m + 1)));
                }
            }
        }
    }
    return envelope;
}
} // namespace true_peak_envelope
} // namespace krel
