#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace krel
{
// The wave view's hold on the ceiling parameter: reads it, and writes it inside host gestures,
// always limited to -24 .. 0 dB (the line may be dragged above 0 dBFS on the plot, the ceiling not).
class CeilingControl
{
public:
    explicit CeilingControl (juce::AudioProcessorValueTreeState& state);

    static constexpr float lowestDb = -24.0f;
    static constexpr float highestDb = 0.0f;

    float currentDb() const noexcept;

    void beginGesture();
    void write (float db);           // inside a gesture: one automation point
    void endGesture();

    void setAsOneGesture (float db);  // a typed value: begin, write, end

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<float>* rawValue = nullptr;
};
} // namespace krel
