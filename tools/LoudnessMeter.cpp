/*
 * Feeds one stream to a libebur128 state as interleaved float frames, cut on a 100 ms grid so that
 * a short-term and a momentary reading are taken at each grid point. Those readings build the
 * short-term history, the maxima and the LoudnessBlocks gating bins. Integrated loudness and range
 * come from the library itself. prepare must come first: before it, or when the library refuses
 * the format, add does nothing and every figure is empty.
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>

namespace krel
{
namespace
{
    std::optional<double> finiteOrEmpty (double value)
    {
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // Meters with no state, because they were never prepared or were refused, are left out of
    // joint figures.
    std::vector<ebur128_state*> statesOf (const std::vector<const LoudnessMeter*>& meters,
                                          ebur128_state* (*get) (const LoudnessMeter&))
    {
        std::vector<ebur128_state*> states;
        for (const auto* m : meters)
            if (auto* s = get (*m))
                states.push_back (s);
        return states;
    }
}

void LoudnessMeter::StateDeleter::operator() (ebur128_state* s) const
{
    // The library's destroy call takes the address of the pointer, not the pointer itself.
    ebur128_destroy (&s);
}

LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter (LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator= (LoudnessMeter&&) noexcept = default;

bool LoudnessMeter::prepare (double sampleRate, int numChannels)
{
    channels = numChannels;
    // The rate is rounded to whole hertz for the library; the momentary, short-term, integrated
    // and range modes each back one of this class's figures.
    state.reset (ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate),
                               EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA));
    // At 48000 Hz a reading falls every 4800 frames; the minimum of one frame keeps the loop
    // advancing at very low rates.
    framesPerReading = std::max (1, (int) std::lround (sampleRate / readingsPerSecond));
    framesSinceReading = 0;
    maxShortTerm = maxMomentary = -HUGE_VAL;
    shortTerm.clear();
    gatingBlocks = {};
    return state != nullptr;
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    if (state == nullptr)
        return;

    // Fed in pieces that end on the 100 ms grid, so each reading covers exactly the audio so far.
    while (numSamples > 0)
    {
        // Each piece stops at the next reading point: with 4800 frames per reading, 1000 already
        // in and 10000 given, the pieces are 3800, 4800 and 1400 frames.
        const int count = std::min (numSamples, framesPerReading - framesSinceReading);
        // The buffer is reused across calls, so a steady block size allocates only once.
        interleaved.resize ((size_t) (count * channels));
        for (int k = 0; k < channels; ++k)
        {
            const float* samples = block.getReadPointer (k, start);
            for (int i = 0; i < count; ++i)
                interleaved[(size_t) (i * channels + k)] = samples[i];
        }
        ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) count);

        start += count;
        numSamples -= count;
        framesSinceReading += count;
        if (framesSinceReading == framesPerReading)
        {
            framesSinceReading = 0;
            takeReadings();
        }
    }
}

void LoudnessMeter::takeReadings()
{
    double s = -HUGE_VAL, m = -HUGE_VAL;
    // A failed reading counts as -inf, like silence, so it never raises a maximum, and the gating
    // bins skip it.
    if (ebur128_loudness_shortterm (state.get(), &s) != EBUR128_SUCCESS)
        s = -HUGE_VAL;
    if (ebur128_loudness_momentary (state.get(), &m) != EBUR128_SUCCESS)
        m = -HUGE_VAL;

    shortTerm.push_back (s);

    // The library forms a 400 ms gating block every 100 ms once 400 ms are in, and a 3 s one every
    // second once 3 s are in: the readings at those moments are those blocks.
    const auto readings = shortTerm.size();
    // The fourth reading marks 400 ms of audio. The 30th marks 3 s, and from then on every tenth
    // reading (40th, 50th...) marks one more second.
    if (readings >= 4)
        gatingBlocks.addMomentary (m);
    if (readings >= 30 && (readings - 30) % 10 == 0)
        gatingBlocks.addShortTerm (s);

    maxShortTerm = std::max (maxShortTerm, s);
    maxMomentary = std::max (maxMomentary, m);
}

std::optional<double> LoudnessMeter::integratedLufs() const
{
    double value = -HUGE_VAL;
    if (state == nullptr || ebur128_loudness_global (state.get(), &value) != EBUR128_SUCCESS)
        return std::nullopt;
    return finiteOrEmpty (value);
}

std::optional<double> LoudnessMeter::loudnessRangeLu() const
{
    // Silence has no range: the library says 0, which would read as "perfectly even".
    if (! integratedLufs())
        return std::nullopt;

    double value = 0.0;
    if (ebur128_loudness_range (state.get(), &value) != EBUR128_SUCCESS)
        return std::nullopt;
    return finiteOrEmpty (value);
}

std::optional<double> LoudnessMeter::maxShortTermLufs() const   { return finiteOrEmpty (maxShortTerm); }
std::optional<double> LoudnessMeter::maxMomentaryLufs() const   { return finiteOrEmpty (maxMomentary); }

std::optional<double> LoudnessMeter::jointIntegratedLufs (const std::vector<const LoudnessMeter*>& meters)
{
    auto states = statesOf (meters, [] (const LoudnessMeter& m) { return m.state.get(); });
    double value = -HUGE_VAL;
    if (states.empty() || ebur128_loudness_global_multiple (states.data(), states.size(), &value) != EBUR128_SUCCESS)
        return std::nullopt;
    return finiteOrEmpty (value);
}

std::optional<double> LoudnessMeter::jointLoudnessRangeLu (const std::vector<const LoudnessMeter*>& meters)
{
    // Joint range follows the single-stream rule: no range without an integrated loudness.
    if (! jointIntegratedLufs (meters))
        return std::nullopt;

    auto states = statesOf (meters, [] (const LoudnessMeter& m) { return m.state.get(); });
    double value = 0.0;
    if (ebur128_loudness_range_multiple (states.data(), states.size(), &value) != EBUR128_SUCCESS)
        return std::nullopt;
    return finiteOrEmpty (value);
}
} // namespace krel
