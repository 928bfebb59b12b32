#include "Checks.h"
#include "HostedPlugin.h"
#include "TestSignals.h"
#include "TruePeak16.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float ceilingDb = -6.0f;
// The plug-in holds peaks by its own, shorter interpolator; the host's longer one may read a peak
// between samples this much higher.
constexpr float meterToleranceDb = 0.01f;

struct Setting
{
    const char* label;
    std::vector<std::pair<juce::String, juce::String>> values;   // host name, display text
    juce::AudioBuffer<float> (*input) (int numSamples);
};

void appendInterleaved (const juce::AudioBuffer<float>& b, const juce::File& file)
{
    juce::FileOutputStream out (file);
    for (int n = 0; n < b.getNumSamples(); ++n)
        for (int c = 0; c < b.getNumChannels(); ++c)
            out.writeFloat (b.getSample (c, n));   // little-endian
}
} // namespace

void checkClipping (juce::AudioPluginInstance& plugin, const juce::File& outputFile, CheckLog& log)
{
    const juce::String hybrid (juce::CharPointer_UTF8 ("H\xc3\x8d" "BRIDO")), minimum (juce::CharPointer_UTF8 ("M\xc3\x8dNIMA"));
    const Setting settings[] = {
        { "HARD at x1", { { "Modo", "HARD" }, { "Calidad", "x1" }, { "Fase", "LINEAL" } }, signals::loudQuarterRate },
        { "HYBRID at x16, minimum phase", { { "Modo", hybrid }, { "Suavidad", "30" }, { "Calidad", "x16" }, { "Fase", minimum } },
          signals::loudChords },
    };

    for (const auto& setting : settings)
    {
        bool set = hosted::setFromText (plugin, "Techo", juce::String (ceilingDb, 0))
                && hosted::setFromText (plugin, "Ganancia", "0");
        for (const auto& [name, text] : setting.values)
            set = hosted::setFromText (plugin, name, text) && set;
        if (! log.expect (set, juce::String ("parameters take their display values: ") + setting.label))
            continue;

        // A new quality's chain is built on the message thread; preparing builds it at once.
        hosted::prepare (plugin, rate, blockSize);
        const auto output = hosted::process (plugin, setting.input ((int) (2 * rate)), blockSize);
        const int settled = (int) (rate / 4);

        const float truePeak = truePeak16 (output, settled);
        log.expect (juce::Decibels::gainToDecibels (truePeak) <= ceilingDb + meterToleranceDb,
                    juce::String ("true peak (host, 16x) at or below the -6 dB ceiling: ") + setting.label,
                    juce::String (juce::Decibels::gainToDecibels (truePeak), 4) + " dB");
        // Guards against a check that passes on silence: the guard holds the peaks at the ceiling, not below.
        log.expect (juce::Decibels::gainToDecibels (truePeak) > ceilingDb - 0.5f,
                    juce::String ("output reaches the ceiling: ") + setting.label);

        if (outputFile != juce::File())
            appendInterleaved (output, outputFile);
    }
}
