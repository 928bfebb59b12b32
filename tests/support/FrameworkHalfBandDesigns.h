#pragma once

#include <ostream>
#include <vector>

namespace krel
{
// The framework's half-band filter designs, computed by its FilterDesign: the reference the cascade's
// stored tables are checked against, and the writer of those tables when the designs change.
namespace FrameworkHalfBandDesigns
{
// The equiripple FIR's whole impulse response (order + 1 taps).
std::vector<double> firImpulse (double transition, double attenuation);

// The polyphase all-pass design's coefficients: the direct path's, then the delayed path's after its pure
// delay, in the framework's order.
std::vector<double> iirAllpass (double transition, double attenuation);

// Phase delay near DC of the single IIR filter the two all-pass paths add up to, in samples at the higher
// rate, computed the way the framework's oversampler computes the latency it reports.
double iirPhaseDelay (double transition, double attenuation);

// Writes dsp/HalfBandDesignTables.cpp for the cascade's transitions, from the framework's designs.
void writeTables (std::ostream& out);
} // namespace FrameworkHalfBandDesigns
} // namespace krel
