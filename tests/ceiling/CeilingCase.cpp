/*
 * Builds the ceiling test cases from factor indices, names each one, and renders and measures it.
 * A row holds one index per factor, in the order of ceiling_factors::levels(), and fromRow turns
 * it into concrete settings. The pairwise table and the full product are both lists of such rows.
 * renderAndMeasure drives the case's material through a fresh processor and removes the latency.
 * It then reads three true-peak meters and the integrated loudness on the aligned output.
 */
#include "ceiling/CeilingCase.h"

#include "support/Bs1770TruePeakMeter.h"
#include "support/Ebur128Meter.h"
#include "support/FftUpsampler.h"
#include "support/Levels.h"
#include "support/PairwiseCover.h"
#include "support/ProcessorHarness.h"

#include <cmath>
#include <cstdio>

namespace krel
{
std::string CeilingCase::name() const
{
    char ceiling[16];
    // The ceiling becomes text without a sign or a dot: -0.1 prints as "m0.1" and then becomes
    // "m0p1", and 0 prints as "0". This keeps the name to letters, digits and underscores.
    std::snprintf (ceiling, sizeof (ceiling), "%s%g", ceilingDb < 0.0 ? "m" : "", std::abs (ceilingDb));
    std::string ceilingText (ceiling);
    for (auto& ch : ceilingText)
        if (ch == '.')
            ch = 'p';

    // Any rate other than the two named ones is labelled "96k".
    const char* rate = sampleRate == 44100.0 ? "44k1" : sampleRate == 48000.0 ? "48k" : "96k";
    std::string modeText = test_levels::modeName (mode);
    for (auto& ch : modeText)
        ch = (char) std::tolower ((unsigned char) ch);

    // Quality index 4 gives "_x16". For example, a case reads
    // metal_madness_drive6_ceilm0p1_48k_x16_min_ followed by the mode name in lower case.
    return materialInfo().name + "_drive" + std::to_string ((int) driveDb) + "_ceil" + ceilingText + "_" + rate + "_x"
           + std::to_string (1 << qualityIndex) + (minimumPhase ? "_min_" : "_lin_") + modeText;
}

namespace ceiling_factors
{
std::vector<int> levels()
{
    return { (int) ceilingMaterials().size(), (int) drivesDb.size(), (int) ceilingsDb.size(), (int) sampleRates.size(),
             (int) qualityIndices.size(), 2, (int) modes.size() };
}

CeilingCase fromRow (const std::vector<int>& row)
{
    CeilingCase c;
    c.material = row[0];
    c.driveDb = drivesDb[(std::size_t) row[1]];
    c.ceilingDb = ceilingsDb[(std::size_t) row[2]];
    c.sampleRate = sampleRates[(std::size_t) row[3]];
    c.qualityIndex = qualityIndices[(std::size_t) row[4]];
    // The phase factor has two levels, and index 1 selects minimum phase.
    c.minimumPhase = row[5] == 1;
    c.mode = modes[(std::size_t) row[6]];
    return c;
}
} // namespace ceiling_factors

std::vector<CeilingCase> pairwiseCeilingTable()
{
    std::vector<CeilingCase> cases;
    for (const auto& row : pairwise_cover::generate (ceiling_factors::levels()))
        cases.push_back (ceiling_factors::fromRow (row));
    return cases;
}

std::vector<CeilingCase> fullCeilingProduct()
{
    const auto levels = ceiling_factors::levels();
    std::vector<CeilingCase> cases;
    std::vector<int> row (levels.size(), 0);
    for (;;)
    {
        cases.push_back (ceiling_factors::fromRow (row));
        // Counts like an odometer with the last factor fastest. When an index reaches its level
        // count it resets to 0 and carries left. A carry out of the first factor means every
        // combination has been emitted.
        std::size_t f = levels.size();
        while (f > 0 && ++row[f - 1] == levels[f - 1])
            row[--f] = 0;
        if (f == 0)
            return cases;
    }
}

CeilingMeasurement renderAndMeasure (const CeilingCase& c)
{
    const auto& source = materialSignal (c.materialInfo(), c.sampleRate);
    const int frames = source.getNumSamples();

    ProcessorHarness h;
    h.set ("techo", (float) c.ceilingDb);
    h.set ("modo", (float) c.mode);
    h.set ("calidad", (float) c.qualityIndex);
    h.set ("fase", c.minimumPhase ? 1.0f : 0.0f);
    h.prepare (c.sampleRate, 512);

    CeilingMeasurement m;
    m.latency = h.processor->getLatencySamples();

    // Driven input, then as much silence as the latency to bring out its end.
    const double drive = test_levels::fromDb (c.driveDb);
    juce::AudioBuffer<float> buffer (2, frames + m.latency);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, (float) (drive * source.getSample (ch, i)));
    h.run (buffer, 512);

    juce::AudioBuffer<double> output (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            output.setSample (ch, i, (double) buffer.getSample (ch, i + m.latency));

    m.idealDb = fft_upsampler::truePeakDb (output, 32);
    m.annex2Db = bs1770_true_peak::truePeakDb (output);
    const auto ebu = measureEbur128 (output, c.sampleRate);
    m.ebur128Db = ebu.truePeakDb;
    m.integratedLufs = ebu.integratedLufs;
    return m;
}
} // namespace krel
