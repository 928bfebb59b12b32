#pragma once

#include "ceiling/CeilingMaterial.h"

#include <ostream>
#include <string>
#include <vector>

namespace krel
{
// One setting of the ceiling table: which material, how far over, and the processor's settings.
struct CeilingCase
{
    int material = 0;           // index into ceilingMaterials()
    double driveDb = 0.0;       // gain on the input before the processor
    double ceilingDb = 0.0;
    double sampleRate = 48000.0;
    int qualityIndex = 0;       // oversampling 2^index
    bool minimumPhase = false;
    int mode = 0;               // ClipCurve mode

    const Material& materialInfo() const { return ceilingMaterials()[(std::size_t) material]; }

    // Unique, made of letters, digits and underscores: the test name and the loudness baseline's key.
    std::string name() const;
};

inline void PrintTo (const CeilingCase& c, std::ostream* os) { *os << c.name(); }

// The values of each factor, in the order of a covering-array row.
namespace ceiling_factors
{
inline const std::vector<double> drivesDb { 6.0, 12.0 };
inline const std::vector<double> ceilingsDb { 0.0, -0.1, -1.0, -6.0 };
inline const std::vector<double> sampleRates { 44100.0, 48000.0, 96000.0 };
inline const std::vector<int> qualityIndices { 0, 2, 4, 6 };   // x1, x4, x16, x64
inline const std::vector<int> modes { 0, 1, 2, 3 };

// Numbers of values per factor: material, drive, ceiling, rate, quality, phase, mode.
std::vector<int> levels();

CeilingCase fromRow (const std::vector<int>& row);
} // namespace ceiling_factors

// Every value and every pair of values of two factors at least once.
std::vector<CeilingCase> pairwiseCeilingTable();

// Every combination, for runs by hand.
std::vector<CeilingCase> fullCeilingProduct();

// What the outside meters read on the processor's output, latency removed, in dB.
struct CeilingMeasurement
{
    double idealDb = 0.0;        // zero-padded FFT, 32x: misses a peak by 0.01 dB at most (0.04 at 16x)
    double annex2Db = 0.0;       // BS.1770-4 Annex 2
    double ebur128Db = 0.0;      // libebur128's true peak
    double integratedLufs = 0.0; // libebur128
    int latency = 0;
};

// Runs the case's material through a fresh processor in host blocks of 512 (float, real-time mode so
// the live quality is the one in force) and measures the output aligned with the input.
CeilingMeasurement renderAndMeasure (const CeilingCase& c);
} // namespace krel
