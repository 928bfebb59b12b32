#pragma once

#include <cstddef>
#include <vector>

namespace krel
{
// Reference true-peak measurement for tests, independent of the product's detector: every
// sample is interpolated at `oversampling` positions with a long Kaiser-windowed sinc
// (+-128 taps, flat to about 0.47 of the sample rate). Samples outside the signal count as 0.
// Slow by design; meant for signals of a few seconds at most.
namespace sinc_upsampler
{
// Taps on each side of an interpolated position, and the windowed sinc itself at offset t (in
// samples; 0 at |t| >= halfSpan), for helpers that compute the same reconstruction another way.
inline constexpr int halfSpan = 128;
double kernel (double t);

// Linear true peak (1.0 = 0 dBFS) of the positions from sample `begin` up to, not including,
// sample `end`; the whole signal is used as context for the interpolation.
double truePeak (const std::vector<double>& x, std::size_t begin, std::size_t end, int oversampling = 16);
double truePeak (const std::vector<double>& x, int oversampling = 16);

// The same in dBFS; -100 when nothing is measured.
double truePeakDb (const std::vector<double>& x, int oversampling = 16);
double truePeakDb (const std::vector<double>& x, std::size_t begin, std::size_t end, int oversampling = 16);

// The interpolated signal itself: oversampling values per input sample, the first of each
// group being the input sample position.
std::vector<double> upsample (const std::vector<double>& x, int oversampling = 16);
} // namespace sinc_upsampler
} // namespace krel
