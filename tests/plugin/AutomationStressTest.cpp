// The processor under a busy host: every parameter moves at random block boundaries, offline rendering
// switches on and off, the message thread builds chains at random moments, and real music and noise,
// driven over the ceiling, stream through in blocks of random size. Every output sample must be
// finite, the audio thread must not allocate, every stretch of guarded output must hold the ceiling
// in force, and no fade or crossfade may click. Seeded: a failure names its seed, and
// KREL_AUTOMATION_SEED=<n> runs another one. Sanitizer builds run seconds of audio, Release minutes.
#include "ceiling/CeilingMaterial.h"
#include "dsp/DecibelScale.h"
#include "plugin/Parameters.h"
#include "support/AllocationCounter.h"
#include "support/Levels.h"
#include "support/ProcessorHarness.h"
#include "support/SincUpsampler.h"
#include "support/TestSignals.h"
#include "support/TruePeakEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
#ifdef KREL_SANITIZER_BUILD
constexpr bool shortRun = true;
#else
constexpr bool shortRun = false;
#endif

// What the project holds the output's true peak to, over the ceiling, for ideal reconstruction.
const double truePeakTolerance = DecibelScale::toGain (0.05);
constexpr int reportedFailures = 8;

double toDb (double linear) { return DecibelScale::fromGain (linear); }

//==============================================================================
struct StressCase
{
    const char* label;
    double sampleRate;
    int channels;
    int preparedBlock;       // what prepareToPlay announces; host blocks are 1 to this long
    bool doublePrecision;
    double seconds;          // of audio in Release
    double shortSeconds;     // in the sanitizer builds
    unsigned seed;
};

void PrintTo (const StressCase& c, std::ostream* os) { *os << c.label; }

// The parameters as the processor reads them before a block, and the host's render mode.
struct Settings
{
    float ceilingDb = 0.0f, gainDb = 0.0f, softness = 0.0f;
    int mode = 0, quality = 0, renderQuality = 0, effectiveQuality = 0;
    bool minimumPhase = false, delta = false, bypass = false, nonRealtime = false;

    double ceiling() const { return DecibelScale::toGain ((double) ceilingDb); }
    double gain() const    { return DecibelScale::toGain ((double) gainDb); }
};

std::ostream& operator<< (std::ostream& os, const Settings& s)
{
    return os << "ceiling " << s.ceilingDb << " dB, gain " << s.gainDb << " dB, " << test_levels::modeName (s.mode) << ", softness "
              << s.softness << ", quality x" << (1 << s.effectiveQuality) << (s.minimumPhase ? " minimum" : " linear")
              << " (live " << s.quality << ", render " << s.renderQuality << (s.nonRealtime ? ", offline" : "")
              << ")" << (s.delta ? ", DELTA" : "") << (s.bypass ? ", bypass" : "");
}

Settings readSettings (KrelAudioProcessor& p)
{
    auto raw = [&] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };
    Settings s;
    s.ceilingDb = raw (ParamIDs::ceiling);
    s.gainDb = raw (ParamIDs::gain);
    s.softness = raw (ParamIDs::softness);
    s.mode = ParamRead::mode (raw (ParamIDs::mode));
    s.quality = ParamRead::quality (raw (ParamIDs::quality));
    s.renderQuality = ParamRead::renderQuality (raw (ParamIDs::renderQuality));
    s.nonRealtime = p.isNonRealtime();
    s.effectiveQuality = ParamRead::effectiveQuality (raw (ParamIDs::quality), raw (ParamIDs::renderQuality), s.nonRealtime);
    s.minimumPhase = ParamRead::isOn (raw (ParamIDs::phase));
    s.delta = ParamRead::isOn (raw (ParamIDs::delta));
    s.bypass = ParamRead::isOn (raw (ParamIDs::bypass));
    return s;
}

// One host block: where it sits in the stream, the settings it ran with, and what the processor showed
// around it.
struct BlockRecord
{
    int start = 0, length = 0;
    Settings settings;
    double fadeBefore = 1.0, fadeAfter = 1.0;   // the swap fade's gain before and after the block
    int latency = 0;                            // the larger of the latencies before and after

    int end() const { return start + length; }
    bool fadeFree() const { return fadeBefore == 1.0 && fadeAfter == 1.0; }
};

//==============================================================================
// A seeded generator with the draws the test needs.
class Dice
{
public:
    explicit Dice (unsigned seed) : engine (seed) {}

    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (engine); }
    int integer (int lo, int hi)          { return std::uniform_int_distribution<int> (lo, hi) (engine); }
    bool chance (double p)                { return uniform (0.0, 1.0) < p; }

    // True with the probability that an event at `perSecond` falls within `seconds`.
    bool eventWithin (double perSecond, double seconds) { return chance (1.0 - std::exp (-perSecond * seconds)); }

private:
    std::mt19937 engine;
};

//==============================================================================
// The input: excerpts of the ceiling material one after another (music mostly, noise bursts and
// tones too), each at a random drive that mostly pushes it well over the ceiling, with short silences
// between some; then silence, so the output ends too.
AudioBuffer<double> buildInput (const StressCase& c, Dice& dice, int audioSamples, int tailSamples)
{
    AudioBuffer<double> input (c.channels, audioSamples + tailSamples);
    input.clear();
    const auto& materials = ceilingMaterials();

    for (int at = 0; at < audioSamples;)
    {
        const double pick = dice.uniform (0.0, 1.0);
        const auto kind = pick < 0.65 ? MaterialKind::music : pick < 0.85 ? MaterialKind::noiseBursts : MaterialKind::tones;
        std::vector<const Material*> candidates;
        for (const auto& m : materials)
            if (m.kind == kind)
                candidates.push_back (&m);
        const auto& signal = materialSignal (*candidates[(size_t) dice.integer (0, (int) candidates.size() - 1)], c.sampleRate);

        const double drive = DecibelScale::toGain (dice.uniform (-3.0, 18.0));
        const int length = std::min (signal.getNumSamples(), audioSamples - at);
        const int fadeOut = length < signal.getNumSamples() ? std::min (length, (int) (0.01 * c.sampleRate)) : 0;
        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < length; ++i)
            {
                const double fade = i >= length - fadeOut ? test_signals::raisedCosineFadeIn (length - 1 - i, fadeOut) : 1.0;
                input.setSample (k, at + i, drive * fade * signal.getSample (k, i));
            }
        at += length;
        if (dice.chance (0.3))
            at += dice.integer (1, (int) (0.2 * c.sampleRate));
    }
    return input;
}

//==============================================================================
// What a busy host does between two audio callbacks: moves parameters, switches offline rendering on
// and off, and now and then lets its message thread run, which builds the chains the audio thread
// asked for. Rates are events per second of audio; DELTA, bypass and offline rendering are switched
// off again quickly, so most of the stream is guarded output.
class HostAutomation
{
public:
    HostAutomation (ProcessorHarness& harness, double sampleRate, Dice& generator)
        : h (harness), rate (sampleRate), dice (generator)
    {
    }

    void randomiseAll()
    {
        moveCeiling (true);
        h.set (ParamIDs::gain, drawGain());
        h.set (ParamIDs::mode, (float) dice.integer (0, 3));
        h.set (ParamIDs::softness, (float) dice.uniform (0.0, 100.0));
        h.set (ParamIDs::quality, (float) dice.integer (0, 8));
        h.set (ParamIDs::renderQuality, (float) dice.integer (0, 9));
        h.set (ParamIDs::phase, dice.chance (0.5) ? 1.0f : 0.0f);
    }

    void beforeBlock (int at, int length)
    {
        const double seconds = length / rate;
        auto happens = [&] (double perSecond) { return dice.eventWithin (perSecond, seconds); };
        auto& p = *h.processor;

        if (happens (1.0))  moveCeiling (false);
        if (happens (0.5))  h.set (ParamIDs::gain, drawGain());
        if (happens (0.5))  h.set (ParamIDs::mode, (float) dice.integer (0, 3));
        if (happens (0.5))  h.set (ParamIDs::softness, (float) dice.uniform (0.0, 100.0));
        if (happens (0.7))  h.set (ParamIDs::quality, (float) dice.integer (0, 8));
        if (happens (0.35)) h.set (ParamIDs::phase, isOn (ParamIDs::phase) ? 0.0f : 1.0f);
        if (happens (0.25)) h.set (ParamIDs::renderQuality, (float) dice.integer (0, 9));
        if (happens (p.isNonRealtime() ? 1.0 : 0.15))            p.setNonRealtime (! p.isNonRealtime());
        if (happens (isOn (ParamIDs::delta) ? 2.5 : 0.2))         toggle (ParamIDs::delta);
        if (happens (isOn (ParamIDs::bypass) ? 2.5 : 0.25))       toggle (ParamIDs::bypass);

        if (at >= nextMessageThreadRun)
        {
            p.runPendingUpdate();
            // Mostly a timer's pace; now and then a message thread busy elsewhere for a while.
            const double wait = dice.chance (0.05) ? dice.uniform (0.1, 0.5) : dice.uniform (0.002, 0.03);
            nextMessageThreadRun = at + (int) (wait * rate);
        }
    }

private:
    bool isOn (const char* id) const { return ParamRead::isOn (h.processor->apvts.getRawParameterValue (id)->load()); }
    void toggle (const char* id)     { h.set (id, isOn (id) ? 0.0f : 1.0f); }

    float drawGain() { return dice.chance (0.5) ? 0.0f : (float) dice.uniform (-12.0, 24.0); }

    // Anywhere in the range, close under 0 dB, or a jump of 3 to 12 dB up or down.
    void moveCeiling (bool anywhere)
    {
        const float now = h.processor->apvts.getRawParameterValue (ParamIDs::ceiling)->load();
        const double kind = anywhere ? 0.0 : dice.uniform (0.0, 1.0);
        double next = 0.0;
        if (kind < 0.4)
            next = dice.uniform (-24.0, 0.0);
        else if (kind < 0.7)
            next = dice.uniform (-1.5, 0.0);
        else
            next = now + (dice.chance (0.5) ? 1.0 : -1.0) * dice.uniform (3.0, 12.0);
        h.set (ParamIDs::ceiling, (float) std::clamp (next, -24.0, 0.0));
    }

    ProcessorHarness& h;
    double rate;
    Dice& dice;
    int nextMessageThreadRun = 0;
};

//==============================================================================
struct StressRun
{
    AudioBuffer<double> input, output;
    Settings initial;
    std::vector<BlockRecord> blocks;
    int nonFiniteSamples = 0;
    long long allocations = 0;
    int blocksThatAllocated = 0;

    // The block that produced output sample n.
    int blockAt (int n) const
    {
        const auto after = std::upper_bound (blocks.begin(), blocks.end(), n, [] (int v, const BlockRecord& b) { return v < b.start; });
        return (int) (after - blocks.begin()) - 1;
    }

    std::string describe (int block) const
    {
        std::ostringstream os;
        const auto& b = blocks[(size_t) block];
        os << "block " << block << " (samples " << b.start << ".." << b.end() - 1 << ", " << b.length << " long): " << b.settings;
        return os.str();
    }
};

// Host block sizes: half of them spread evenly on a log scale from 1 to the largest, a quarter the
// largest, a quarter a common power of two.
int drawBlockLength (Dice& dice, int largest)
{
    const double pick = dice.uniform (0.0, 1.0);
    if (pick < 0.5)
        return std::clamp ((int) std::lround (std::exp (dice.uniform (0.0, std::log ((double) largest)))), 1, largest);
    if (pick < 0.75)
        return largest;
    return std::min (largest, 1 << dice.integer (5, 12));
}

template <typename Sample>
void streamThrough (ProcessorHarness& h, const StressCase& c, Dice& dice, HostAutomation& host, StressRun& run)
{
    auto& p = *h.processor;
    const int total = run.input.getNumSamples();
    AudioBuffer<Sample> hostBuffer (c.channels, c.preparedBlock);
    MidiBuffer midi;

    for (int at = 0; at < total;)
    {
        const int length = std::min (drawBlockLength (dice, c.preparedBlock), total - at);
        host.beforeBlock (at, length);

        BlockRecord record;
        record.start = at;
        record.length = length;
        record.settings = readSettings (p);
        record.fadeBefore = p.getSwitchFade();
        const int latencyBefore = p.getLatencyTarget();

        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < length; ++i)
                hostBuffer.setSample (k, i, (Sample) run.input.getSample (k, at + i));
        AudioBuffer<Sample> block (hostBuffer.getArrayOfWritePointers(), c.channels, length);

        long long allocations = 0;
        {
            AllocationCounter::Scope scope;
            p.processBlock (block, midi);
            allocations = scope.allocations();
        }

        record.fadeAfter = p.getSwitchFade();
        record.latency = std::max (latencyBefore, p.getLatencyTarget());

        const int index = (int) run.blocks.size();
        run.blocks.push_back (record);

        if (allocations > 0)
        {
            if (run.blocksThatAllocated++ < reportedFailures)
                ADD_FAILURE() << allocations << " allocations on the audio thread in " << run.describe (index);
            run.allocations += allocations;
        }

        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < length; ++i)
            {
                const double v = (double) block.getSample (k, i);
                if (! std::isfinite (v) && run.nonFiniteSamples++ < reportedFailures)
                    ADD_FAILURE() << "non-finite output " << v << " at sample " << at + i << ", channel " << k << ", in "
                                  << run.describe (index);
                run.output.setSample (k, at + i, v);
            }
        at += length;
    }
}

StressRun runStress (const StressCase& c, unsigned seed, double seconds)
{
    Dice dice (seed);
    StressRun run;
    const int audio = (int) (seconds * c.sampleRate);
    run.input = buildInput (c, dice, audio, (int) (0.2 * c.sampleRate));
    run.output.setSize (c.channels, run.input.getNumSamples());
    run.output.clear();

    ProcessorHarness h (c.channels);
    HostAutomation host (h, c.sampleRate, dice);
    host.randomiseAll();
    h.prepare (c.sampleRate, c.preparedBlock);
    run.initial = readSettings (*h.processor);

    if (c.doublePrecision)
        streamThrough<double> (h, c, dice, host, run);
    else
        streamThrough<float> (h, c, dice, host, run);
    return run;
}

//==============================================================================
// Which output samples are what, from the block records. The swap fade (5 ms out, silence while the
// new chain fills, 5 ms in) and the bypass crossfade (10 ms) are transitions. The bound is the
// ceiling times the gain where the output is the settled, guarded wet signal, and infinite elsewhere:
// DELTA, bypass, transitions, gain glides (20 ms), and for the processor's latency after the ceiling
// is lowered (what was already on its way was judged against the old one).
class StreamTimeline
{
public:
    StreamTimeline (const StressRun& run, double sampleRate)
        : length (run.output.getNumSamples()),
          transition ((size_t) length, 0),
          levelChange ((size_t) length, 0),
          bound ((size_t) length, 0.0)
    {
        const double infinity = std::numeric_limits<double>::infinity();
        const int crossfade = (int) std::ceil (0.01 * sampleRate) + 2;
        const int glide = (int) std::ceil (0.02 * sampleRate) + 2;
        auto mark = [&] (auto& flags, int from, int to, auto value)
        {
            for (int n = std::max (from, 0); n < std::min (to, length); ++n)
                flags[(size_t) n] = value;
        };

        const auto& blocks = run.blocks;
        for (const auto& block : blocks)
        {
            const auto& s = block.settings;
            const bool guardedWet = block.fadeFree() && ! s.delta && ! s.bypass;
            mark (bound, block.start, block.end(), guardedWet ? s.ceiling() * s.gain() : infinity);
        }

        // What a change leaves behind reaches into the blocks after it.
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& block = blocks[b];
            const auto& s = block.settings;
            const auto& before = b == 0 ? run.initial : blocks[b - 1].settings;
            if (s.bypass != before.bypass)
                mark (transition, block.start, block.start + crossfade, (unsigned char) 1);
            if (s.gainDb != before.gainDb)
                mark (bound, block.start, block.start + glide, infinity);
            if (s.ceilingDb < before.ceilingDb)
                mark (bound, block.start, block.start + block.latency, infinity);

            // The clip curve, the ceiling and the gain change the wet signal's level and shape at once
            // (the gain over its glide), within the latency of the change.
            if (s.gainDb != before.gainDb || s.ceilingDb != before.ceilingDb || s.mode != before.mode
                || s.softness != before.softness)
                mark (levelChange, block.start, block.start + block.latency + glide, (unsigned char) 1);
        }

        markSwapFades (run, sampleRate);

        for (int n = 0; n < length; ++n)
            if (transition[(size_t) n] != 0)
                bound[(size_t) n] = infinity;

        levelChangesBefore.assign ((size_t) length + 1, 0);
        for (int n = 0; n < length; ++n)
            levelChangesBefore[(size_t) n + 1] = levelChangesBefore[(size_t) n] + levelChange[(size_t) n];
    }

    int size() const                    { return length; }
    bool isTransition (int n) const     { return transition[(size_t) n] != 0; }
    double boundAt (int n) const        { return bound[(size_t) n]; }
    bool levelChangesWithin (int from, int to) const
    {
        from = std::clamp (from, 0, length);
        to = std::clamp (to, 0, length);
        return from < to && levelChangesBefore[(size_t) to] != levelChangesBefore[(size_t) from];
    }

    // True where the sample's bound is finite and every sample its reconstruction reads was held to
    // that bound or a lower one: the reading there is the guarded signal's alone.
    std::vector<unsigned char> checkable() const
    {
        constexpr int reach = true_peak_envelope::reach;
        std::vector<unsigned char> result ((size_t) length, 0);
        std::deque<int> window;   // indices whose bounds decrease from front to back
        for (int n = 0; n < length + reach; ++n)
        {
            if (n < length)
            {
                while (! window.empty() && bound[(size_t) window.back()] <= bound[(size_t) n])
                    window.pop_back();
                window.push_back (n);
            }
            const int centre = n - reach;
            if (centre < 0)
                continue;
            while (window.front() < centre - reach)
                window.pop_front();
            const double b = bound[(size_t) centre];
            result[(size_t) centre] = std::isfinite (b) && bound[(size_t) window.front()] <= b ? 1 : 0;
        }
        return result;
    }

private:
    // A block that starts and ends with the fade at 1 holds no fade: the audio thread decides to fade
    // at the start of a block and, once it swaps, stays silent to the end of that block. A run of
    // other blocks is a transition from its first sample until the fade is back at 1: at most one
    // fade-in (5 ms) after the start of its last block or the last silent sample in it.
    void markSwapFades (const StressRun& run, double sampleRate)
    {
        const int fadeIn = (int) std::ceil (0.005 * sampleRate) + 2;
        const auto& blocks = run.blocks;
        for (size_t b = 0; b < blocks.size();)
        {
            if (blocks[b].fadeFree())
            {
                ++b;
                continue;
            }
            const int from = blocks[b].start;
            size_t last = b;
            while (blocks[last].fadeAfter < 1.0 && last + 1 < blocks.size())
                ++last;

            int to = blocks[last].end();
            if (blocks[last].fadeAfter == 1.0)
            {
                int lastSilent = -1;
                for (int n = blocks[last].start; n < blocks[last].end(); ++n)
                {
                    bool silent = true;
                    for (int k = 0; k < run.output.getNumChannels(); ++k)
                        silent = silent && run.output.getSample (k, n) == 0.0;
                    if (silent)
                        lastSilent = n;
                }
                to = std::min (to, std::max (blocks[last].start, lastSilent + 1) + fadeIn);
            }
            for (int n = from; n < to; ++n)
                transition[(size_t) n] = 1;
            b = last + 1;
        }
    }

    int length;
    std::vector<unsigned char> transition, levelChange;
    std::vector<int> levelChangesBefore;
    std::vector<double> bound;
};

//==============================================================================
struct TruePeakSummary
{
    double checkedShare = 0.0;       // of the output's samples
    double worstOverBoundDb = -100.0;
    int failures = 0;
};

// The output's true peak at every checkable sample against its bound plus the tolerance; one report
// per overshooting stretch, at its worst sample.
TruePeakSummary checkTruePeak (const StressRun& run, const StreamTimeline& timeline)
{
    const auto envelope = true_peak_envelope::perSample (run.output);
    const auto checkable = timeline.checkable();
    struct Overshoot { int sample; double over; };
    std::vector<Overshoot> overshoots;
    TruePeakSummary summary;
    long long checked = 0;
    int lastOver = std::numeric_limits<int>::min() / 2;

    for (int n = 0; n < timeline.size(); ++n)
    {
        if (checkable[(size_t) n] == 0)
            continue;
        ++checked;
        const double over = envelope[(size_t) n] / timeline.boundAt (n);
        summary.worstOverBoundDb = std::max (summary.worstOverBoundDb, toDb (over));
        if (over <= truePeakTolerance)
            continue;
        if (n > lastOver + 64)
            overshoots.push_back ({ n, over });
        else if (over > overshoots.back().over)
            overshoots.back() = { n, over };
        lastOver = n;
    }

    for (size_t i = 0; i < overshoots.size() && i < (size_t) reportedFailures; ++i)
    {
        const int n = overshoots[i].sample;
        ADD_FAILURE() << "true peak " << toDb (envelope[(size_t) n]) << " dB, " << toDb (overshoots[i].over)
                      << " dB over the ceiling x gain of " << toDb (timeline.boundAt (n)) << " dB, at sample " << n
                      << " in " << run.describe (run.blockAt (n));
    }
    summary.failures = (int) overshoots.size();
    summary.checkedShare = timeline.size() > 0 ? (double) checked / timeline.size() : 0.0;
    return summary;
}

//==============================================================================
struct ClickSummary
{
    int checked = 0, skipped = 0, failures = 0;
    double worstShare = 0.0;   // the largest step over what was allowed there
};

// Steps across every transition. A fade multiplies the signal it fades by a gain that moves 1/240 of
// the way a sample (at 48 kHz), and the bypass crossfade moves the mix of wet and aligned dry signal
// 1/480 of the way; so a step through them is at most the largest step of the signals they blend plus
// those shares of the signals' level. The dry signal is the input. The wet one steps at most as far
// as the input near there times the gain (clipping never widens a step; the chain's filters can
// sharpen one a little, by under a tenth in these runs, hence half as much again), twice as far under
// DELTA (the input less the clipped signal), and as far as the output does just before and after.
// Its level is the ceiling times the gain (it is guarded), and under DELTA or bypass the input's
// plus the ceiling. A missing fade jumps by the whole level, which this bound catches wherever the
// signal's level stands well above its steps. A transition near a change of the ceiling, the gain or
// the clip curve, whose own steps are no fade's, is not judged.
ClickSummary checkClicks (const StressRun& run, const StreamTimeline& timeline, double sampleRate)
{
    constexpr double filterSharpening = 1.5;
    const int window = (int) (0.02 * sampleRate);
    const double fadeShare = 1.0 / (0.005 * sampleRate), crossfadeShare = 1.0 / (0.01 * sampleRate);
    const int channels = run.output.getNumChannels(), length = timeline.size();
    auto stepAt = [] (const AudioBuffer<double>& x, int k, int n) { return std::abs (x.getSample (k, n) - x.getSample (k, n - 1)); };
    ClickSummary summary;

    for (int a = 1; a < length;)
    {
        if (! timeline.isTransition (a))
        {
            ++a;
            continue;
        }
        int b = a;
        while (b < length && timeline.isTransition (b))
            ++b;
        const int from = std::max (1, a - window), to = std::min (length, b + window);
        if (timeline.levelChangesWithin (from, to))
        {
            ++summary.skipped;
            a = b;
            continue;
        }

        bool deltaInvolved = false, bypassInvolved = false;
        int latencyLow = std::numeric_limits<int>::max(), latencyHigh = 0;
        for (int k = run.blockAt (from); k <= run.blockAt (to - 1); ++k)
        {
            const auto& block = run.blocks[(size_t) k];
            deltaInvolved = deltaInvolved || block.settings.delta;
            bypassInvolved = bypassInvolved || block.settings.bypass;
            latencyLow = std::min (latencyLow, block.latency);
            latencyHigh = std::max (latencyHigh, block.latency);
        }
        const auto& settings = run.blocks[(size_t) run.blockAt (a)].settings;
        const double gain = settings.gain(), ceiling = settings.ceiling();

        double outputStep = 0.0, outputLevel = 0.0;
        for (int n = from; n < to; ++n)
            if (! timeline.isTransition (n) && ! timeline.isTransition (n - 1))
                for (int k = 0; k < channels; ++k)
                {
                    outputStep = std::max (outputStep, stepAt (run.output, k, n));
                    outputLevel = std::max (outputLevel, std::abs (run.output.getSample (k, n)));
                }

        double inputStep = 0.0, inputLevel = 0.0;
        for (int n = std::max (1, from - latencyHigh); n < std::max (1, to - latencyLow); ++n)
            for (int k = 0; k < channels; ++k)
            {
                inputStep = std::max (inputStep, stepAt (run.input, k, n));
                inputLevel = std::max (inputLevel, std::abs (run.input.getSample (k, n)));
            }

        const double inputScale = std::max ({ gain, deltaInvolved ? 2.0 : 0.0, bypassInvolved ? 1.0 : 0.0 });
        const double step = std::max (outputStep, filterSharpening * inputScale * inputStep);
        double level = std::max (outputLevel, gain * ceiling * truePeakTolerance);
        if (deltaInvolved || bypassInvolved)
            level = std::max (level, inputLevel + ceiling);
        const double allowed = step + level * (fadeShare + (bypassInvolved ? 2.0 * crossfadeShare : 0.0));

        ++summary.checked;
        for (int n = a; n <= std::min (b, length - 1); ++n)
            for (int k = 0; k < channels; ++k)
            {
                const double jump = stepAt (run.output, k, n);
                summary.worstShare = std::max (summary.worstShare, jump / allowed);
                if (jump > allowed && summary.failures++ < reportedFailures)
                    ADD_FAILURE() << "step of " << jump << " where " << allowed << " is allowed (signal steps " << step
                                  << ", level " << level << ") at sample " << n << ", channel " << k << ", in the transition "
                                  << a << ".." << b - 1 << ", " << run.describe (run.blockAt (n));
            }
        a = b;
    }
    return summary;
}

unsigned seedFor (const StressCase& c)
{
    if (const char* text = std::getenv ("KREL_AUTOMATION_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return c.seed;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

//==============================================================================
class AutomationStress : public ::testing::TestWithParam<StressCase> {};

TEST_P (AutomationStress, HoldsCeilingWithoutClicksNonFiniteSamplesOrAllocation)
{
    const auto c = GetParam();
    const unsigned seed = seedFor (c);
    const double seconds = shortRun ? c.shortSeconds : c.seconds;
    SCOPED_TRACE (std::string (c.label) + ", seed " + std::to_string (seed) + " (KREL_AUTOMATION_SEED=" + std::to_string (seed)
                  + " repeats it)");

    const auto start = std::chrono::steady_clock::now();
    const auto run = runStress (c, seed, seconds);
    const double processing = secondsSince (start);

    EXPECT_EQ (run.nonFiniteSamples, 0);
    EXPECT_EQ (run.allocations, 0) << "in " << run.blocksThatAllocated << " blocks";

    const StreamTimeline timeline (run, c.sampleRate);
    const auto peaks = checkTruePeak (run, timeline);
    const auto clicks = checkClicks (run, timeline, c.sampleRate);
    EXPECT_EQ (peaks.failures, 0) << "overshooting stretches";
    EXPECT_EQ (clicks.failures, 0) << "steps over the bound";

    // The checks must have had something to judge.
    EXPECT_GT (peaks.checkedShare, 0.2);
    EXPECT_GT (clicks.checked, 0) << "no transition to judge: a longer run or another seed";

    std::printf ("[ stress   ] %s seed %u: %.1f s of audio in %zu blocks; true peak checked on %.0f %% of it, worst %+.3f dB "
                 "re ceiling x gain; %d transitions checked (%d near level changes not), largest step %.2f of its bound; "
                 "%.1f s processing, %.1f s in all\n",
                 c.label, seed, seconds, run.blocks.size(), 100.0 * peaks.checkedShare, peaks.worstOverBoundDb, clicks.checked,
                 clicks.skipped, clicks.worstShare, processing, secondsSince (start));
}

INSTANTIATE_TEST_SUITE_P (Hosts, AutomationStress, ::testing::Values (
    StressCase { "stereo 48 kHz, blocks to 4096, double", 48000.0, 2, 4096, true, 60.0, 2.5, 20240611u },
    StressCase { "mono 44.1 kHz, blocks to 4096, float", 44100.0, 1, 4096, false, 40.0, 2.5, 77031u },
    StressCase { "stereo 96 kHz, blocks to 256, float", 96000.0, 2, 256, false, 30.0, 2.0, 4152u },
    StressCase { "stereo 44.1 kHz, blocks to 1000, double", 44100.0, 2, 1000, true, 40.0, 2.0, 9001u }));

// The peak reference the stress test reads: its 8 refined positions per sample agree with the same
// reconstruction read at 64 positions, on the signals hardest for it (clipped full-band noise, tones
// close to half the sample rate), in either channel of a pair and across its pieces.
TEST (AutomationStress, PeakEnvelopeAgreesWithFineReading)
{
    constexpr int length = 9000, stretch = 100;
    std::vector<double> noise ((size_t) length), tones ((size_t) length);
    Random random (5);
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        noise[i] = std::clamp (3.0 * (random.nextDouble() * 2.0 - 1.0), -1.0, 1.0);
        tones[i] = 0.5 * std::sin (0.49 * MathConstants<double>::twoPi * (double) i + 0.3)
                   + 0.4 * std::sin (0.37 * MathConstants<double>::twoPi * (double) i);
    }

    for (const auto* loud : { &noise, &tones })
    {
        std::vector<double> fine;
        for (int begin = 0; begin < length; begin += stretch)
            fine.push_back (sinc_upsampler::truePeak (*loud, (size_t) begin, (size_t) (begin + stretch), 64));

        // The other signal, far quieter, in the other channel.
        const auto& quiet = loud == &noise ? tones : noise;
        for (int channel : { 0, 1 })
        {
            AudioBuffer<double> pair (2, length);
            for (int i = 0; i < length; ++i)
            {
                pair.setSample (channel, i, (*loud)[(size_t) i]);
                pair.setSample (1 - channel, i, 0.1 * quiet[(size_t) i]);
            }
            const auto envelope = true_peak_envelope::perSample (pair);

            double worst = 0.0;
            for (int begin = 0; begin < length; begin += stretch)
            {
                const double coarse = *std::max_element (envelope.begin() + begin, envelope.begin() + begin + stretch);
                worst = std::max (worst, std::abs (toDb (coarse) - toDb (fine[(size_t) (begin / stretch)])));
            }
            EXPECT_LT (worst, 0.005) << (loud == &noise ? "clipped noise" : "tones") << " in channel " << channel;
        }
    }
}
} // namespace krel
