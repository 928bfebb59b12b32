#pragma once

#include "LoudnessBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <memory>
#include <optional>
#include <vector>


namespace krel
{
// Loudness of one stream as EBU R 128 defines it, measured by libebur128: integrated loudness,
// loudness range, and the short-term and momentary loudness sampled every 100 ms of audio.
class LoudnessMeter
{
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter (LoudnessMeter&&) noexcept;
    LoudnessMeter& operator= (LoudnessMeter&&) noexcept;

    // False when the library cannot measure this rate or channel count.
    bool prepare (double sampleRate, int numChannels);
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    // Empty for silence (below the absolute gate) or before anything was added.
    std::optional<double> integratedLufs() const;
    std::optional<double> loudnessRangeLu() const;
    std::optional<double> maxShortTermLufs() const;
    std::optional<double> maxMomentaryLufs() const;

    // Short-term loudness at the end of each 100 ms of audio, -inf for silence.
    const std::vector<double>& shortTermHistory() const   { return shortTerm; }

    // Its gating blocks, for the loudness of several streams taken together without their meters.
    const LoudnessBlocks& blocks() const   { return gatingBlocks; }

    // The streams taken together, as one programme (an album).
    static std::optional<double> jointIntegratedLufs (const std::vector<const LoudnessMeter*>& meters);
    static std::optional<double> jointLoudnessRangeLu (const std::vector<const LoudnessMeter*>& meters);

    static constexpr double readingsPerSecond = 10.0;

private:
    void takeReadings();

    struct StateDeleter { void operator() (ebur128_state*) const; };
    std::unique_ptr<ebur128_state, StateDeleter> state;
    int channels = 0;
    int framesPerReading = 4800, framesSinceReading = 0;
    double maxShortTerm = -HUGE_VAL, maxMomentary = -HUGE_VAL;
    std::vector<double> shortTerm;
    LoudnessBlocks gatingBlocks;
    std::vector<float> interleaved;
};
} // namespace krel
