#pragma once

#include <array>
#include <vector>

namespace krel
{
// The half-band filters of the oversampling cascade, as the framework's FilterDesign computes them.
// They are stored as tables (HalfBandDesignTables.cpp) so that this library needs no framework; a test
// checks every number against the framework, bit for bit, and writes a new table when they differ.
namespace HalfBandDesigns
{
// Transition widths normalised to the higher rate, and the stopband attenuation in dB. They are floats,
// as the framework's oversampler receives them. The first stage sits next to the audio band and gets the
// steepest filters.
constexpr float firstUpTransition = 0.05f, firstDownTransition = 0.06f;
constexpr float laterUpTransition = 0.10f, laterDownTransition = 0.12f;
constexpr float attenuation = -110.0f;
constexpr std::array<float, 4> transitions { firstUpTransition, firstDownTransition, laterUpTransition, laterDownTransition };

// Linear phase: the equiripple FIR's whole impulse response, order + 1 taps.
struct Fir
{
    float transition;
    std::vector<double> impulse;
};

// Minimum phase: the polyphase all-pass coefficients (the direct path's, then the delayed path's after its
// pure delay) and the phase delay near DC of the filter the two paths add up to, in samples at the higher
// rate, which is the latency the framework's oversampler reports for it.
struct Iir
{
    float transition;
    std::vector<double> allpass;
    double phaseDelay;
};

// The design for one of the transitions above at the attenuation above; throws std::invalid_argument for
// any other, since every design must come from the table.
const Fir& fir (double transition, double attenuation);
const Iir& iir (double transition, double attenuation);

// Every stored design, for the test that checks them.
const std::vector<Fir>& allFir();
const std::vector<Iir>& allIir();
} // namespace HalfBandDesigns
} // namespace krel
