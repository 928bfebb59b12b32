#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace krel
{
// The same audio through krel-render, which runs the product library directly: the reference
// the hosted plug-ins must match.
struct ReferenceRender
{
    juce::String error;                 // empty on success
    juce::AudioBuffer<float> input;     // what was rendered (read back from a kept render)
    juce::AudioBuffer<float> output;    // aligned with the input by the tool
    int latencySamples = -1;            // as the tool's report gives it
};

// Where reference renders come from: krel-render run here, optionally keeping what it read and
// wrote, or the renders kept by such a run. A build that cannot run the tool (the Windows plug-in
// under Wine) is compared with the Linux library through the kept renders, input included, so
// both builds see the same samples whatever their maths libraries round.
class ReferenceSource
{
public:
    static ReferenceSource runTool (const juce::File& tool, const juce::File& workFolder, const juce::File& keepFolder = {});
    static ReferenceSource readKept (const juce::File& keptFolder);

    ReferenceRender render (const juce::AudioBuffer<float>& input, double sampleRate, const juce::StringArray& options) const;

    juce::String describe() const;

private:
    ReferenceRender renderWithTool (const juce::AudioBuffer<float>& input, double sampleRate, const juce::StringArray& options,
                                    const juce::String& key) const;
    ReferenceRender readKeptRender (const juce::String& key) const;

    juce::File tool, workFolder, keptFolder;
};
} // namespace krel
