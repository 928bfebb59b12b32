// krel_block_time: how long each processBlock call takes, block by block, on music that swings
// between quiet and driven hard over the ceiling, with a quality change and a ceiling jump in the
// middle. A host's deadline meets the slowest block, not the mean: the report is the median, the
// 99.9th percentile, the maximum, the maximum over the median of the loud blocks, and what happened
// in the five slowest blocks. Also counts heap allocations inside processBlock (expected 0).
//
//   krel_block_time [--json] [--unpaced] [--repeat N]
//
// Threads as in a host: a thread of its own plays the audio thread; this program's main thread is
// the message thread and runs the framework's message loop throughout. A quality change reaches
// the audio path like this: the audio thread sees the new quality at its next block and raises a
// flag (ChainHandover::prepareSwap); the processor's own 10 ms timer on the message thread finds
// the flag and builds the new chain (handleAsyncUpdate -> serviceRequests); at its next block the
// audio thread finds the chain waiting, fades out over 5 ms, swaps by pointer exchange, resets the
// guard, holds silence for the new latency and fades back in; the message thread deletes the old
// chain at its next poll. The audio side of this is atomics only: no lock, no allocation (the
// allocations are counted below). Paced, the swap lands on the block after the change; back to
// back, blocks are shorter than the poll, so it lands tens of blocks later.
//
// Parameter changes arrive as host automation does: set on the audio thread before the block.
// By default blocks are paced in real time (one per 512 / 48 kHz), as a host plays them, so caches
// cool between blocks as they do in a session; --unpaced runs them back to back.
//
// --repeat N runs each setup N times and then reports each block's lowest time over the runs:
// noise from the machine lands on other blocks each run, a cost of the code's own comes back.
//
// Timing: each block is read on both clocks. The figures judged are the thread's CPU time
// (CLOCK_THREAD_CPUTIME_ID, bench/peer/ThreadCpuClock.h, its own reading cost taken off): on a busy
// machine the wall clock (steady_clock) also counts the time other processes held the core, which
// says nothing about this code. The wall figures are printed next to them, and a slow block whose
// wall time far exceeds its CPU time is marked as preempted.
#include "MusicProgram.h"
#include "bench/peer/ThreadCpuClock.h"
#include "plugin/KrelAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace krel
{
using namespace juce;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double programSeconds = 40.0;      // ten quiet/loud cycles of 2 s passages
constexpr double qualityChangeSeconds = 18.5; // inside a loud passage, the guard limiting
constexpr double ceilingJumpSeconds = 26.5;   // inside a later loud passage
constexpr float ceilingDb = -1.0f, jumpedCeilingDb = -6.0f;
constexpr double preemptedMicroseconds = 100.0;

int qualityFactor (int index) { return 1 << index; }

struct RunSetup
{
    int quality;     // "calidad" choice index: 2 = x4, 6 = x64
    int switchTo;    // after the quality change
};

enum class Event { none, qualityChange, ceilingJump };

struct BlockRecord
{
    double cpuUs = 0.0, wallUs = 0.0;
    long long allocations = 0;
    Event event = Event::none;
    int passage = 0;            // of the block's last sample
    int blocksIntoPassage = 0;  // 0: the passage starts inside this block
    bool wholeBlockLoud = false;
    bool guardPlainBefore = false, guardPlainAfter = false;
    double guardGainAfter = 1.0;
    int stagesBefore = 0, stagesAfter = 0;
    double fadeBefore = 1.0, fadeAfter = 1.0;
    bool swapPendingBefore = false;
    long pageFaults = 0, preemptions = 0;   // the thread's, during the block (getrusage)
};

struct Stats
{
    double median = 0.0, p999 = 0.0, max = 0.0, loudMedian = 0.0;
    double ratio() const { return loudMedian > 0.0 ? max / loudMedian : 0.0; }
};

double medianOf (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

Stats statsOf (const std::vector<BlockRecord>& blocks, double BlockRecord::*clock)
{
    std::vector<double> all, loud;
    for (const auto& b : blocks)
    {
        all.push_back (b.*clock);
        if (b.wholeBlockLoud)
            loud.push_back (b.*clock);
    }
    Stats s;
    s.median = medianOf (all);
    s.loudMedian = medianOf (loud);
    std::sort (all.begin(), all.end());
    // Nearest rank: the smallest time that at least 99.9 % of the blocks do not exceed.
    const size_t rank = (size_t) std::ceil (0.999 * (double) all.size());
    s.p999 = all[std::max<size_t> (rank, 1) - 1];
    s.max = all.back();
    return s;
}

std::string describe (const BlockRecord& b, const RunSetup& setup)
{
    using music_program::passageAt;
    using music_program::passageName;
    std::vector<std::string> parts;

    const auto passage = passageAt (b.passage);
    if (b.blocksIntoPassage == 0 && b.passage > 0)
        parts.push_back (std::string ("first ") + passageName (passage) + " block after " + passageName (passageAt (b.passage - 1)));
    else
        parts.push_back (std::string (passageName (passage)) + " +" + std::to_string (b.blocksIntoPassage) + " blocks");

    if (b.event == Event::qualityChange)
        parts.push_back ("quality x" + std::to_string (qualityFactor (setup.quality)) + " -> x"
                         + std::to_string (qualityFactor (setup.switchTo)) + " set before it");
    if (b.event == Event::ceilingJump)
        parts.push_back ("ceiling -1 -> -6 dB set before it");

    if (b.stagesBefore != b.stagesAfter)
        parts.push_back ("chain swap x" + std::to_string (qualityFactor (b.stagesBefore)) + " -> x"
                         + std::to_string (qualityFactor (b.stagesAfter)) + " (fade-out, swap, guard reset)");
    else if (b.fadeBefore < 1.0 || b.fadeAfter < 1.0)
        parts.push_back (b.fadeAfter <= 0.0 ? "silent hold after swap" : "fade-in after swap");
    else if (b.swapPendingBefore)
        parts.push_back ("new chain waiting");

    if (b.guardPlainBefore && ! b.guardPlainAfter)
        parts.push_back ("guard wakes: plain delay -> limiting");
    else if (! b.guardPlainBefore && b.guardPlainAfter)
        parts.push_back ("guard back to plain delay");
    else if (! b.guardPlainAfter)
        parts.push_back ("guard active (gain " + String (Decibels::gainToDecibels (b.guardGainAfter, -200.0), 2).toStdString() + " dB)");
    else if (b.guardPlainAfter)
        parts.push_back ("guard plain delay");

    if (b.pageFaults > 0)
        parts.push_back (std::to_string (b.pageFaults) + " page fault(s)");
    if (b.preemptions > 0)
        parts.push_back (std::to_string (b.preemptions) + " involuntary switch(es)");
    if (b.wallUs - b.cpuUs > preemptedMicroseconds)
        parts.push_back ("preempted (wall - cpu = " + String (b.wallUs - b.cpuUs, 0).toStdString() + " us)");

    std::string text;
    for (const auto& p : parts)
        text += (text.empty() ? "" : "; ") + p;
    return text;
}

std::vector<size_t> slowest (const std::vector<BlockRecord>& blocks, double BlockRecord::*clock, size_t count)
{
    std::vector<size_t> order (blocks.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    count = std::min (count, order.size());
    std::partial_sort (order.begin(), order.begin() + (long) count, order.end(),
                       [&] (size_t a, size_t b) { return blocks[a].*clock > blocks[b].*clock; });
    order.resize (count);
    return order;
}

// The blocks where a worst case is expected, by what happened in them.
std::vector<std::pair<std::string, std::vector<size_t>>> eventGroups (const std::vector<BlockRecord>& blocks)
{
    std::vector<size_t> wakes, loudEntries, waiting, swap, afterSwap, jump;
    int sinceJump = -1;
    bool changed = false;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& b = blocks[i];
        if (b.guardPlainBefore && ! b.guardPlainAfter)
            wakes.push_back (i);
        if (music_program::passageAt (b.passage) == music_program::Passage::loud && b.blocksIntoPassage <= 1)
            loudEntries.push_back (i);
        changed = changed || b.event == Event::qualityChange;
        if (b.stagesBefore != b.stagesAfter)
        {
            swap.push_back (i);
            changed = false;
        }
        else if (changed)
            waiting.push_back (i);
        else if (b.fadeBefore < 1.0 || b.fadeAfter < 1.0)
            afterSwap.push_back (i);
        if (b.event == Event::ceilingJump)
            sinceJump = 0;
        if (sinceJump >= 0 && sinceJump < 3)
        {
            jump.push_back (i);
            ++sinceJump;
        }
    }
    return { { "guard wakes (plain delay -> limiting)", wakes },
             { "first 2 blocks of each loud passage", loudEntries },
             { "quality set, new chain not yet in", waiting },
             { "chain swap", swap },
             { "silent hold and fade-in after swap", afterSwap },
             { "ceiling jump and next 2 blocks", jump } };
}

struct RunResult
{
    RunSetup setup;
    std::vector<BlockRecord> blocks;
    long long allocations = 0;
    int loudBlocks = 0, loudBlocksLimiting = 0;
    int finalStages = -1;
    int swapBlock = -1;
    float finalCeiling = 0.0f;
};

void setParameter (KrelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The audio thread's whole life in one run: a warm-up pass over the programme (no changes, times
// dropped), a reset, then the timed pass with its two changes.
void playAudio (KrelAudioProcessor& p, const AudioBuffer<float>& programme, const RunSetup& setup, bool paced,
                double cpuOverheadUs, RunResult& result)
{
    const int blocks = programme.getNumSamples() / blockSize;
    const int passageLength = (int) std::lround (music_program::passageSeconds * sampleRate);
    const int qualityBlock = (int) (qualityChangeSeconds * sampleRate) / blockSize;
    const int ceilingBlock = (int) (ceilingJumpSeconds * sampleRate) / blockSize;

    AudioBuffer<float> buffer (2, blockSize);
    MidiBuffer midi;
    auto load = [&] (int n)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, programme, c, n * blockSize, blockSize);
    };

    for (int n = 0; n < blocks; ++n)
    {
        load (n);
        p.processBlock (buffer, midi);
    }
    p.reset();

    result.blocks.resize ((size_t) blocks);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
        std::chrono::duration<double> (blockSize / sampleRate));
    auto deadline = std::chrono::steady_clock::now();

    for (int n = 0; n < blocks; ++n)
    {
        auto& r = result.blocks[(size_t) n];
        if (n == qualityBlock)
        {
            setParameter (p, "calidad", (float) setup.switchTo);
            r.event = Event::qualityChange;
        }
        if (n == ceilingBlock)
        {
            setParameter (p, "techo", jumpedCeilingDb);
            r.event = Event::ceilingJump;
        }

        const int first = n * blockSize, last = first + blockSize - 1;
        r.passage = last / passageLength;
        r.blocksIntoPassage = (last - r.passage * passageLength) / blockSize;
        r.wholeBlockLoud = music_program::passageAt (first / passageLength) == music_program::Passage::loud
                           && music_program::passageAt (r.passage) == music_program::Passage::loud;
        r.guardPlainBefore = p.getGuard().isPlainDelay();
        r.stagesBefore = p.getCurrentChainStages();
        r.fadeBefore = p.getSwitchFade();
        r.swapPendingBefore = p.isChainSwapPending();
        load (n);

        // The kernel's counts around the timed part: page faults and involuntary switches inside a
        // block tell the machine's share of a slow block from the code's.
        rusage usageBefore {}, usageAfter {};
        getrusage (RUSAGE_THREAD, &usageBefore);
        double cpuStart, cpuEnd;
        std::chrono::steady_clock::time_point wallStart, wallEnd;
        {
            AllocationCounter::Scope allocations;
            wallStart = std::chrono::steady_clock::now();
            cpuStart = ThreadCpuClock::now();
            p.processBlock (buffer, midi);
            cpuEnd = ThreadCpuClock::now();
            wallEnd = std::chrono::steady_clock::now();
            r.allocations = allocations.allocations();
        }
        getrusage (RUSAGE_THREAD, &usageAfter);
        r.pageFaults = (usageAfter.ru_minflt - usageBefore.ru_minflt) + (usageAfter.ru_majflt - usageBefore.ru_majflt);
        r.preemptions = usageAfter.ru_nivcsw - usageBefore.ru_nivcsw;

        r.cpuUs = std::max (0.0, 1.0e6 * (cpuEnd - cpuStart) - cpuOverheadUs);
        r.wallUs = std::chrono::duration<double, std::micro> (wallEnd - wallStart).count();
        r.guardPlainAfter = p.getGuard().isPlainDelay();
        r.guardGainAfter = p.getGuard().getLastGain();
        r.stagesAfter = p.getCurrentChainStages();
        r.fadeAfter = p.getSwitchFade();

        result.allocations += r.allocations;
        if (r.stagesBefore != r.stagesAfter && result.swapBlock < 0)
            result.swapBlock = n;
        if (r.wholeBlockLoud)
        {
            ++result.loudBlocks;
            if (! r.guardPlainAfter && r.guardGainAfter < 1.0)
                ++result.loudBlocksLimiting;
        }

        if (paced)
        {
            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    }
    result.finalStages = p.getCurrentChainStages();
    result.finalCeiling = p.apvts.getRawParameterValue ("techo")->load();
}

RunResult run (const AudioBuffer<float>& programme, const RunSetup& setup, bool paced, double cpuOverheadUs)
{
    RunResult result;
    result.setup = setup;

    std::unique_ptr<KrelAudioProcessor> p (dynamic_cast<KrelAudioProcessor*> (createPluginFilter()));
    setParameter (*p, "calidad", (float) setup.quality);
    setParameter (*p, "fase", 0.0f);   // linear phase
    setParameter (*p, "modo", 0.0f);   // HARD
    setParameter (*p, "techo", ceilingDb);
    p->prepareToPlay (sampleRate, blockSize);
    p->meteringActive = false;         // editor closed

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        playAudio (*p, programme, setup, paced, cpuOverheadUs, result);
        done = true;
    });

    // The message thread: the processor's timer builds and deletes chains from here.
    auto* messages = MessageManager::getInstance();
    while (! done)
        messages->runDispatchLoopUntil (2);
    audio.join();
    messages->runDispatchLoopUntil (30);   // the retired chain is deleted at the next poll
    return result;
}

void printRun (const RunResult& r, const char* title = nullptr)
{
    const auto cpu = statsOf (r.blocks, &BlockRecord::cpuUs);
    const auto wall = statsOf (r.blocks, &BlockRecord::wallUs);
    const String name = "x" + String (qualityFactor (r.setup.quality)) + "->x" + String (qualityFactor (r.setup.switchTo));

    std::printf ("\n%s  (%s)\n", name.toRawUTF8(),
                 title != nullptr ? title : "3750 blocks of 512 at 48 kHz, linear phase, HARD, ceiling -1 then -6 dB");
    std::printf ("  clock  median_us  p99.9_us    max_us  loud_median_us  max/loud_median\n");
    for (const auto& [label, s] : { std::pair { "cpu ", cpu }, std::pair { "wall", wall } })
        std::printf ("  %s  %9.1f %9.1f %9.1f %15.1f %16.2fx\n", label, s.median, s.p999, s.max, s.loudMedian, s.ratio());
    std::printf ("  allocations in processBlock: %lld; guard limiting in %d of %d loud blocks; "
                 "swap at block %d; chain after: x%d; ceiling after: %.1f dB\n",
                 r.allocations, r.loudBlocksLimiting, r.loudBlocks, r.swapBlock, qualityFactor (r.finalStages),
                 (double) r.finalCeiling);

    std::printf ("  event blocks (cpu):                      count  median_us    max_us  max/loud_median\n");
    for (const auto& [what, indices] : eventGroups (r.blocks))
    {
        std::vector<double> times;
        for (auto i : indices)
            times.push_back (r.blocks[i].cpuUs);
        const double worst = times.empty() ? 0.0 : *std::max_element (times.begin(), times.end());
        std::printf ("    %-38s %5d %10.1f %9.1f %15.2fx\n", what.c_str(), (int) times.size(), medianOf (times), worst,
                     cpu.loudMedian > 0.0 ? worst / cpu.loudMedian : 0.0);
    }

    for (const auto& [label, clock] : { std::pair { "cpu", &BlockRecord::cpuUs }, std::pair { "wall", &BlockRecord::wallUs } })
    {
        std::printf ("  5 slowest by %s time:\n", label);
        for (auto i : slowest (r.blocks, clock, 5))
        {
            const auto& b = r.blocks[i];
            std::printf ("    block %4zu  t=%6.2f s  cpu %7.1f us  wall %7.1f us  %s\n", i, (double) i * blockSize / sampleRate,
                         b.cpuUs, b.wallUs, describe (b, r.setup).c_str());
        }
    }
}

var statsJson (const Stats& s)
{
    auto* o = new DynamicObject();
    o->setProperty ("median_us", s.median);
    o->setProperty ("p99_9_us", s.p999);
    o->setProperty ("max_us", s.max);
    o->setProperty ("loud_median_us", s.loudMedian);
    o->setProperty ("max_over_loud_median", s.ratio());
    return var (o);
}

var runJson (const RunResult& r)
{
    auto* o = new DynamicObject();
    o->setProperty ("quality", qualityFactor (r.setup.quality));
    o->setProperty ("switch_to", qualityFactor (r.setup.switchTo));
    o->setProperty ("blocks", (int) r.blocks.size());
    o->setProperty ("cpu", statsJson (statsOf (r.blocks, &BlockRecord::cpuUs)));
    o->setProperty ("wall", statsJson (statsOf (r.blocks, &BlockRecord::wallUs)));
    o->setProperty ("allocations", (int64) r.allocations);
    o->setProperty ("swap_block", r.swapBlock);
    Array<var> slow;
    for (auto i : slowest (r.blocks, &BlockRecord::cpuUs, 5))
    {
        auto* s = new DynamicObject();
        s->setProperty ("block", (int) i);
        s->setProperty ("seconds", (double) i * blockSize / sampleRate);
        s->setProperty ("cpu_us", r.blocks[i].cpuUs);
        s->setProperty ("wall_us", r.blocks[i].wallUs);
        s->setProperty ("what", String (describe (r.blocks[i], r.setup)));
        slow.add (var (s));
    }
    o->setProperty ("slowest_cpu", slow);
    return var (o);
}
}

} // namespace krel

int main (int argc, char** argv)
{
    using namespace krel;

    bool json = false, paced = true;
    int repeats = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--json")
            json = true;
        else if (a == "--unpaced")
            paced = false;
        else if (a == "--repeat" && i + 1 < argc && std::atoi (argv[i + 1]) > 0)
            repeats = std::atoi (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: krel_block_time [--json] [--unpaced] [--repeat N]\n");
            return 2;
        }
    }

    ScopedJuceInitialiser_GUI juce;
    if (! AllocationCounter::isAvailable())
    {
        std::fprintf (stderr, "allocation counting is off in this build (sanitizer): use the release build\n");
        return 1;
    }
    {
        // A counter that missed this allocation would report 0 for processBlock whatever it did.
        AllocationCounter::Scope probe;
        auto* volatile p = new int (1);
        delete p;
        if (probe.allocations() != 1)
        {
            std::fprintf (stderr, "the allocation counter does not see allocations\n");
            return 1;
        }
    }

    std::string excerpts;
    const auto music = music_program::loadExcerpts (File (KREL_BLOCKTIME_MATERIAL_DIR), sampleRate, excerpts);
    const auto programme = music_program::render (music, sampleRate, programSeconds);
    const double cpuOverheadUs = 1.0e6 * ThreadCpuClock::overheadPerInterval();

    if (! json)
        std::printf ("music: %s (%.1f s at 48 kHz, looped); %.0f s of 2 s passages, quiet (%.0f dB) and loud (+%.0f dB) "
                     "in turn, 8-10 s silent; quality change at %.1f s, ceiling jump at %.1f s; %s; "
                     "thread CPU clock reading cost %.2f us taken off\n",
                     excerpts.c_str(), music.getNumSamples() / sampleRate, programSeconds, music_program::quietDb,
                     music_program::loudDb, qualityChangeSeconds, ceilingJumpSeconds,
                     paced ? "blocks paced in real time" : "blocks back to back", cpuOverheadUs);

    bool complete = true;
    Array<var> runs;
    for (const auto& setup : { RunSetup { 2, 3 }, RunSetup { 6, 5 } })
    {
        std::vector<Stats> repeated;
        RunResult floor;   // each block's lowest time over the repeats: what the code costs every time
        std::string swapBlocks;
        for (int k = 0; k < repeats; ++k)
        {
            const auto result = run (programme, setup, paced, cpuOverheadUs);
            repeated.push_back (statsOf (result.blocks, &BlockRecord::cpuUs));
            swapBlocks += (swapBlocks.empty() ? "" : " ") + std::to_string (result.swapBlock);
            if (k == 0)
                floor = result;
            for (size_t i = 0; i < floor.blocks.size() && i < result.blocks.size(); ++i)
            {
                floor.blocks[i].cpuUs = std::min (floor.blocks[i].cpuUs, result.blocks[i].cpuUs);
                floor.blocks[i].wallUs = std::min (floor.blocks[i].wallUs, result.blocks[i].wallUs);
            }
            if (json)
                runs.add (runJson (result));
            else
                printRun (result);

            // A run where the swap or the jump never happened measured neither.
            if (result.finalStages != setup.switchTo || result.swapBlock < 0 || result.finalCeiling != jumpedCeilingDb)
            {
                std::fprintf (stderr, "x%d run: the chain swap or the ceiling jump did not happen\n", qualityFactor (setup.quality));
                complete = false;
            }
        }

        if (! json && repeats > 1)
        {
            std::printf ("\nx%d->x%d over %d runs, cpu, lowest..highest:", qualityFactor (setup.quality),
                         qualityFactor (setup.switchTo), repeats);
            const std::pair<const char*, double (*) (const Stats&)> metrics[] {
                { "median", [] (const Stats& t) { return t.median; } },
                { "p99.9", [] (const Stats& t) { return t.p999; } },
                { "max", [] (const Stats& t) { return t.max; } },
                { "loud median", [] (const Stats& t) { return t.loudMedian; } },
                { "max/loud median", [] (const Stats& t) { return t.ratio(); } } };
            for (const auto& [name, read] : metrics)
            {
                double low = read (repeated.front()), high = low;
                for (const auto& t : repeated)
                {
                    low = std::min (low, read (t));
                    high = std::max (high, read (t));
                }
                std::printf ("  %s %.1f..%.1f", name, low, high);
            }
            std::printf ("\n");

            // Noise from the machine lands on different blocks each run; a cost of the code's own
            // comes back at the same block. Guard, passage and swap notes are the first run's (the
            // swap may land on another block in another run: see the list).
            const std::string title = "each block's lowest time over " + std::to_string (repeats)
                                      + " runs; swap at blocks " + swapBlocks;
            printRun (floor, title.c_str());
        }
    }

    if (json)
    {
        auto* o = new DynamicObject();
        o->setProperty ("paced", paced);
        o->setProperty ("clock", "thread cpu (wall alongside)");
        o->setProperty ("runs", runs);
        std::printf ("%s\n", JSON::toString (var (o)).toRawUTF8());
    }
    return complete ? 0 : 1;
}
