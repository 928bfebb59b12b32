#pragma once

#include "KrelContent.h"

namespace krel
{
// The plug-in window: one fixed canvas scaled by a transform, resizable only in its aspect ratio.
class KrelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KrelAudioProcessorEditor (KrelAudioProcessor&);
    ~KrelAudioProcessorEditor() override;

    void resized() override;

    KrelContent& getContent() noexcept { return content; }

private:
    KrelAudioProcessor& processor;
    KrelContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KrelAudioProcessorEditor)
};
} // namespace krel
