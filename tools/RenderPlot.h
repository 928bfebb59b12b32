#pragma once

#include "RenderReport.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace krel
{
// A picture of one render, drawn in memory with the product's colours and fonts (no display
// needed): the driven input's and the output's peak envelopes on a dB scale with the ceiling,
// what was cut in the accent colour, a strip of the cut in dB, the short-term loudness of the input
// and the output, and a line of the report's figures. Layout in PlotLayout.
class RenderPlot
{
public:
    struct Data
    {
        const RenderReport* report = nullptr;
        const std::vector<float>* inputPeaks = nullptr;    // every 2.5 ms, after drive
        const std::vector<float>* outputPeaks = nullptr;
        const std::vector<float>* cutsDb = nullptr;        // every 2.5 ms, what the clipper took (CutMeter)
        const std::vector<double>* inputShortTerm = nullptr;   // every 100 ms, LUFS
        const std::vector<double>* outputShortTerm = nullptr;
        double ceilingDb = 0.0;
        std::optional<double> targetLufs;
    };

    static juce::Image draw (const Data& data);

    // Written beside the output under a hidden name, then renamed, as the audio is.
    static juce::Result writePng (const Data& data, const juce::File& file);

private:
    static void drawLevels (juce::Graphics& g, const Data& data);
    static void drawCutStrip (juce::Graphics& g, const Data& data);
    static void drawLoudness (juce::Graphics& g, const Data& data);
    static void drawTimeAxis (juce::Graphics& g, const Data& data);
    static void drawFigures (juce::Graphics& g, const Data& data);
};
} // namespace krel
